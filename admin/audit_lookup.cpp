/*
 * Answers two questions from accessarchive.records and prints the answers in Korean. lookupRow
 * asks who touched one row of a table: it walks month by month, and first takes the gateway's
 * records (file_id 0, source "gateway@...") whose table list names the table and whose keys name
 * the row. It then takes the server audit QUERY records that mention the table, may touch rows,
 * and are not copies of what the gateway sent. lookupEmployee reads one employee's gateway records
 * for a month and tallies them. rowText and employeeText format these results.
 */
#include "admin/audit_lookup.h"

#include <algorithm>
#include <cctype>
#include <map>

#include <fmt/format.h>

#include "admin/admin_error.h"
#include "admin/audit_archive.h"
#include "admin/audit_report.h"
#include "gateway/own_statements.h"
#include "gateway/sql_tokenizer.h"
#include "signin/signin.h"

namespace deviv_admin::audit {

namespace {

using db::literal;

char lowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// ASCII letters compared as the code columns compare them (case ignored); other bytes exactly.
bool containsFolded(std::string_view hay, std::string_view needle) {
    // An empty needle matches any non-empty hay, but not an empty one.
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return lowerAscii(a) == lowerAscii(b); }) != hay.end();
}

bool sameFolded(std::string_view a, std::string_view b) {
    // Because of the size check, this is a case-folded equality test. Two empty strings compare
    // unequal, so an empty list entry never matches.
    return a.size() == b.size() && containsFolded(a, b);
}

// Whether a record's table list ("zevidi.hr_position,zevidi.hr_duty") names the table asked
// for, by its bare name or with its database.
bool namesTable(std::string_view list, std::string_view table) {
    // An unqualified table is compared with each entry's bare name, and a qualified one with the
    // whole entry. For example, for the list "zevidi.hr_position, zevidi.hr_duty", the table
    // "hr_duty" matches the second entry after its space and database are removed.
    const bool qualified = table.find('.') != std::string_view::npos;
    for (std::size_t start = 0; start <= list.size();) {
        const auto comma = list.find(',', start);
        std::string_view t = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        if (!qualified && t.find('.') != std::string_view::npos) t = t.substr(t.find('.') + 1);
        if (sameFolded(t, table)) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

enum class KeyIn { No, Named, Maybe };

// A read's keys are "col:[A01][A02] +N"; a write's are the text of its WHERE or its first value.
KeyIn keyIn(std::string_view keys, const std::string& key) {
    // The key counts as named only with a delimiter on both sides, so A01 matches "[a01]" or
    // "'A01'" but not "[A011]".
    for (const std::string& form : {"[" + key + "]", "'" + key + "'", "\"" + key + "\""})
        if (containsFolded(keys, form)) return KeyIn::Named;
    const auto plus = keys.rfind(" +");
    // Maybe applies only to a read's key list that was cut short. For example, "code:[A02][A03]
    // +17" leaves 17 keys unlisted, so A01 could be among them.
    if (keys.find(":[") != std::string_view::npos && plus != std::string_view::npos && plus + 2 < keys.size() &&
        std::all_of(keys.begin() + static_cast<std::ptrdiff_t>(plus) + 2, keys.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return KeyIn::Maybe;
    return KeyIn::No;
}

std::string gatewayHow(std::string_view action, KeyIn k) {
    // Maybe is tested before the action, so a truncated read list gets its own wording whatever
    // the action. Any action other than the three named here gets the write wording.
    if (k == KeyIn::Maybe) return "키 목록이 잘려 이 행을 읽었는지 알 수 없는 조회";
    if (action == "조회") return "읽은 행";
    if (action == "출력") return "파일로 내보낸 행";
    if (action == "거부") return "거부된 문장이 지정한 행";
    return "쓰기가 지정한 행";
}

// Statements that can neither show nor change a row: grants and the server's own inspection.
// Anything else may, and so does any text the tokenizer cannot read plainly: an executable
// comment (/*! ... */) runs what it hides.
bool mayTouchRows(std::string_view statement) {
    namespace gw = vela_sql_deviv;
    const gw::TokenizedStatement ts = gw::tokenizeStatement(statement);
    // When the tokenizer reports a problem, or the statement is empty, or it does not begin with a
    // word (for example, an opening parenthesis), the statement is assumed to touch rows.
    if (ts.problem != gw::ReadProblem::None || ts.tokens.empty() || ts.tokens.front().kind != gw::TokenKind::Word)
        return true;
    static const char* const kNoRows[] = {"grant",   "revoke",  "show",  "describe", "desc",
                                          "explain", "analyze", "check", "repair",   "flush"};
    std::string w(ts.tokens.front().text);
    std::transform(w.begin(), w.end(), w.begin(), lowerAscii);
    // Only the first word decides, compared in lower case. For example, "SHOW GRANTS" returns
    // false, while "select ..." returns true.
    return std::none_of(std::begin(kNoRows), std::end(kNoRows), [&](const char* v) { return w == v; });
}

bool validTable(std::string_view t) {
    // The name is 1 to 129 characters of ASCII letters, digits, '_', '$' and at most one dot, with
    // the dot not at either end. lookupRow relies on that single dot to cut out the bare name.
    if (t.empty() || t.size() > 129 || t.front() == '.' || t.back() == '.' || std::count(t.begin(), t.end(), '.') > 1)
        return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.';
    });
}

}  // namespace

RowAccesses lookupRow(db::Connection& a, const std::string& table, const std::string& key, unsigned from,
                      unsigned to) {
    if (!validTable(table))
        throw AdminError("unknown table name \"" + table + "\": give it as hr_position or zevidi.hr_position");
    // The key must be 1 to 100 bytes, with no byte below 0x20.
    if (key.empty() || key.size() > 100 ||
        std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        throw AdminError("give the row's key as stored, e.g. --key A01 (1 to 100 characters, no control characters)");
    RowAccesses r;
    r.table = table;
    r.key = key;
    if (!from || !to) {
        // Only months above 200000 count, so rows with a zero or small month value do not set the
        // span. MIN and MAX over no rows give one NULL row, which the next check turns into an
        // error.
        const db::RowSet span = a.select("SELECT MIN(month), MAX(month) FROM accessarchive.records WHERE month > 200000");
        if (!span.rowCount() || span.isNull(0, 0)) throw AdminError("the archive holds no records");
        if (!from) from = static_cast<unsigned>(std::stoul(std::string(span.cell(0, 0))));
        if (!to) to = static_cast<unsigned>(std::stoul(std::string(span.cell(0, 1))));
    }
    // For example, --from 2026-11 with --to 2026-09 stops here before any query runs.
    if (from > to) throw AdminError("--from " + monthText(from) + " is after --to " + monthText(to));
    r.from = from;
    r.to = to;
    // LOCATE on the bare name is only a coarse filter; "hr_pos" would also find "hr_position".
    // namesTable then makes the exact check.
    const std::string bare = table.find('.') == std::string::npos ? table : table.substr(table.find('.') + 1);

    // A month at a time: each reads one partition.
    for (unsigned m = from; m <= to; m = nextMonth(m)) {
        const auto users = dailyUsers(m);
        const auto shown = [&](std::string_view user) { return shownUser(users, user); };
        // Columns, by index: 0 at, 1 employee, 2 program, 3 address, 4 server, 5 db_user, 6
        // connection_id, 7 operation, 8 tables_used, 9 row_count, 10 subject_keys, 11 object.
        const db::RowSet g = a.select(fmt::format(
            "SELECT at, employee, program, address, server, db_user, connection_id, operation, tables_used, "
            "row_count, subject_keys, object FROM accessarchive.records WHERE month = {} AND file_id = 0 AND "
            "source LIKE 'gateway@%' AND LOCATE({}, tables_used) > 0",
            m, literal(bare)));
        // What the gateway sent: the servers' copies are not told twice.
        GatewayStatements sent;
        for (std::size_t i = 0; i < g.rowCount(); ++i) {
            if (!namesTable(g.cell(i, 8), table)) continue;
            // Every gateway record naming the table is added, even one that does not name the key.
            // This lets the server's copy of that statement be skipped below instead of being
            // shown as outside the gateway.
            if (!g.isNull(i, 6)) sent.add(g.cell(i, 4), g.cell(i, 6), g.cell(i, 11));
            const KeyIn k = keyIn(g.cell(i, 10), key);
            if (k == KeyIn::No) continue;
            Access x;
            // The first 19 characters are "YYYY-MM-DD hh:mm:ss"; anything after them is dropped.
            x.at = std::string(g.cell(i, 0)).substr(0, 19);
            x.employee = g.cell(i, 1);
            x.program = g.cell(i, 2);
            x.workstation = g.cell(i, 3);
            x.server = g.cell(i, 4);
            x.dbUser = shown(g.cell(i, 5));
            x.action = g.cell(i, 7);
            x.tables = g.cell(i, 8);
            x.rows = std::stoll(std::string(g.cell(i, 9)));
            x.keys = g.cell(i, 10);
            x.statement = g.cell(i, 11);
            x.how = gatewayHow(x.action, k);
            r.accesses.push_back(std::move(x));
        }
        // Server records are matched on the table alone; whether the key appears is decided per
        // statement below.
        const db::RowSet s = a.select(fmt::format(
            "SELECT at, source, db_user, address, connection_id, object FROM accessarchive.records WHERE month = {} "
            "AND file_id > 0 AND operation = 'QUERY' AND LOCATE({}, object) > 0",
            m, literal(bare)));
        for (std::size_t i = 0; i < s.rowCount(); ++i) {
            const std::string_view text = s.cell(i, 5);
            if (!mayTouchRows(text) || vela_sql_deviv::own::isOwnStatement(text)) continue;
            // A statement is skipped when the gateway sent it: same server, connection id and
            // text.
            if (sent.carries(s.cell(i, 1), s.cell(i, 4), text)) continue;
            Access x;
            x.gateway = false;
            x.at = std::string(s.cell(i, 0)).substr(0, 19);
            x.server = s.cell(i, 1);
            x.dbUser = shown(s.cell(i, 2));
            x.workstation = s.cell(i, 3);
            x.statement = text;
            // Only a named key gives the row wording; Maybe and No both fall to the table-only
            // wording.
            x.how = keyIn(text, key) == KeyIn::Named ? "게이트웨이 밖의 문장이 이 행을 지정함"
                                                     : "게이트웨이 밖의 문장이 이 테이블을 다룸 (행을 특정할 수 없음)";
            r.accesses.push_back(std::move(x));
        }
    }
    // The timestamp text sorts in time order. The sort is stable, so at equal times a month's
    // gateway records stay ahead of its server records.
    std::stable_sort(r.accesses.begin(), r.accesses.end(), [](const Access& x, const Access& y) { return x.at < y.at; });
    return r;
}

std::string rowText(const RowAccesses& r) {
    std::size_t gateway = 0;
    // Gateway records are counted here; every other access is a server statement.
    for (const auto& x : r.accesses) gateway += x.gateway;
    std::string o = fmt::format("[{}] 행 {}의 접근 기록: {} ~ {}\n", r.table, r.key, monthText(r.from), monthText(r.to));
    o += fmt::format("게이트웨이 기록 {}건, 게이트웨이 밖에서 서버가 실행한 문장 {}건\n", gateway, r.accesses.size() - gateway);
    if (r.accesses.empty()) return o + "이 기간에 이 행을 읽거나 바꾼 기록이 없습니다.\n";
    for (const auto& x : r.accesses) {
        if (x.gateway)
            o +=
                fmt::format("  {}  사번 {}  {}  {}행  단말 {}  서버 {}  {}\n    근거: {}\n    대상: {}\n    문장: {}\n",
                            x.at, shownField(x.employee), shownField(x.action), x.rows, shownField(x.workstation),
                            shownField(x.server), shownField(x.program), x.how, oneLine(x.keys), oneLine(x.statement));
        else
            o +=
                fmt::format("  {}  계정 {}  주소 {}  서버 {}\n    근거: {}\n    문장: {}\n", x.at, shownField(x.dbUser),
                            shownField(x.workstation), shownField(x.server), x.how, oneLine(x.statement));
    }
    return o;
}

EmployeeMonth lookupEmployee(db::Connection& a, const std::string& employee, unsigned month) {
    // A non-empty answer from accountNameProblem is the reason the code is refused, and it is
    // thrown as the error.
    if (const std::string why = vela::accountNameProblem(employee); !why.empty()) throw AdminError(why);
    EmployeeMonth e;
    e.employee = employee;
    e.month = month;
    const db::RowSet g = a.select(fmt::format(
        "SELECT at, program, address, server, operation, refusal, tables_used, row_count, subject_keys, detail, object "
        "FROM accessarchive.records WHERE month = {} AND file_id = 0 AND source LIKE 'gateway@%' AND employee = {} "
        "ORDER BY at, line",
        month, literal(employee)));
    // A month with no records is reported as an error rather than as an empty listing.
    if (!g.rowCount())
        throw AdminError("employee " + employee + " has no gateway records in " + monthText(month) + " in the archive");
    for (std::size_t i = 0; i < g.rowCount(); ++i) {
        Access x;
        x.at = std::string(g.cell(i, 0)).substr(0, 19);
        x.employee = employee;
        x.program = g.cell(i, 1);
        x.workstation = g.cell(i, 2);
        x.server = g.cell(i, 3);
        x.action = g.cell(i, 4);
        if (!g.isNull(i, 5)) x.how = std::string(g.cell(i, 5));   // the refusal's number
        x.tables = g.cell(i, 6);
        x.rows = std::stoll(std::string(g.cell(i, 7)));
        x.keys = g.cell(i, 8);
        // For an export (출력), the record's detail column is put in front of its keys.
        if (x.action == "출력") x.keys = std::string(g.cell(i, 9)) + " " + x.keys;
        x.statement = g.cell(i, 10);
        // An action that actionIndex does not know is still listed but is not counted. Rows read
        // add up only for reads (조회).
        if (const int k = actionIndex(x.action); k >= 0) e.counts[k]++;
        if (x.action == "조회") e.rowsRead += x.rows;
        if (outsideHours(x.at)) e.outsideHours++;
        e.accesses.push_back(std::move(x));
    }
    return e;
}

std::string employeeText(const EmployeeMonth& e) {
    std::string o = fmt::format("사번 {}의 {} 접근 기록 (게이트웨이): {}건\n", e.employee, monthText(e.month),
                                thousands(static_cast<std::int64_t>(e.accesses.size())));
    // Prints the six counts in kActions order, comma-separated, on one line.
    for (int k = 0; k < 6; ++k) o += fmt::format("{}{} {}건", k ? ", " : "", kActions[k], e.counts[k]);
    o += fmt::format("; 읽은 행 {}행, 시간외 {}건\n", thousands(e.rowsRead), e.outsideHours);
    for (const auto& x : e.accesses)
        o += fmt::format("  {}  {}{}  {}행  단말 {}  서버 {}  {}  {}\n    대상: {}\n    문장: {}\n", x.at,
                         shownField(x.action), x.how.empty() ? "" : " " + x.how, x.rows, shownField(x.workstation),
                         shownField(x.server), shownField(x.program), shownField(x.tables), oneLine(x.keys),
                         oneLine(x.statement));
    return o;
}

}  // namespace deviv_admin::audit
