/*
 * Builds the monthly inspection of the access archive and renders it as terminal text, CSV or
 * HTML. buildReport reads the month's seal, the gateway's records, and the statements and connects
 * the servers logged under the daily logins. It matches each server statement against the
 * gateway's statements on the same host and connection to find bypasses, re-judges each gateway
 * read or write against the program's registration and the gateway's checks to find forged
 * records, and flags daily-login connects from workstations no site rule admits. It also tallies
 * per-employee counts, rows read, records outside working hours, per-day totals and mass reads.
 * The three renderers take the finished Report; records come flagged first (bypass, forged, then
 * the rest), each group in time order, followed by the plain records.
 */
#include "admin/audit_report.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "admin/admin_error.h"
#include "admin/audit_archive.h"
#include "gateway/access_records.h"
#include "site/credentials.h"
#include "gateway/initiate_parts.h"
#include "gateway/own_statements.h"
#include "site/site.h"
#include "gateway/statement_scan.h"

namespace deviv_admin::audit {

using db::literal;
namespace gw = vela_sql_deviv;

// The order of every counts array: index 0 is the read that feeds rowsRead and mass reads, 0 to 3
// are judged for forgery, 4 is the file export and 5 the refusal.
const char* const kActions[6] = {"조회", "입력", "수정", "삭제", "출력", "거부"};

// Returns -1 for any name outside the six, so such a record enters no count and is never judged.
int actionIndex(std::string_view a) {
    for (int i = 0; i < 6; ++i)
        if (a == kActions[i]) return i;
    return -1;
}

// Drops everything after the last colon, so "db1:3306" and "db1" key the same host; a name without
// a colon comes back whole.
std::string hostOf(std::string_view server) {
    const auto colon = server.rfind(':');
    return std::string(colon == std::string_view::npos ? server : server.substr(0, colon));
}

// The daily logins of every selector for the days of the month and the days around it, each
// with the name the report shows: the logins are secrets, their names too.
std::map<std::string, std::string> dailyUsers(unsigned month) {
    std::map<std::string, std::string> users;
    // month is yyyymm, split as month / 100 for the year and month % 100 for the month, starting
    // at noon on the first.
    platform::LocalTime day{static_cast<int>(month / 100), static_cast<int>(month % 100), 1, 12, 0, 0};
    day = day.plusSeconds(-3 * 86400);
    // Starting three days back, 37 steps reach 33 days after the first, so a 31-day month gets
    // three days of margin on each side.
    for (int d = 0; d < 37; ++d, day = day.plusSeconds(86400)) {
        // emplace keeps the first label when two days or selectors yield the same login.
        users.emplace(gw::dailyLoginPair("", 1, day).user, "daily general " + day.format("%Y-%m-%d"));
        for (const char* sel : {"mrp", "scm_pda"})
            for (int rule = 1; rule <= 4; ++rule) {
                try {
                    users.emplace(gw::dailyLoginPair(sel, rule, day).user,
                                  fmt::format("daily {} {} {}", sel, rule, day.format("%Y-%m-%d")));
                } catch (const std::exception&) {   // a selector the site does not use
                }
            }
    }
    // The gateway's records name the login by its digest, never by itself.
    std::map<std::string, std::string> digests;
    for (const auto& [user, label] : users) digests.emplace(gw::loginDigest(user), label);
    // merge moves each digest entry into users, so one map labels both the plain login the servers
    // log and the digest the gateway records; a digest equal to an existing key stays behind and
    // the existing label wins.
    users.merge(digests);
    return users;
}

bool outsideHours(std::string_view at) {
    // Reads the fixed positions of a "YYYY-MM-DD HH" timestamp; stoi throws on a malformed one.
    const int y = std::stoi(std::string(at.substr(0, 4))), m = std::stoi(std::string(at.substr(5, 2))),
              d = std::stoi(std::string(at.substr(8, 2))), h = std::stoi(std::string(at.substr(11, 2)));
    const std::chrono::weekday wd{std::chrono::sys_days{std::chrono::year{y} / m / d}};
    // Saturdays and Sundays count as outside all day; on weekdays the hour must lie in
    // [auditWorkStart, auditWorkEnd), so with 9 and 18 an 08:59 or 18:00 record is outside and
    // 09:00 is not.
    if (wd == std::chrono::Saturday || wd == std::chrono::Sunday) return true;
    const auto& s = gw::site();
    return h < static_cast<int>(s.auditWorkStart) || h >= static_cast<int>(s.auditWorkEnd);
}

std::string thousands(std::int64_t n) {
    const std::string digits = std::to_string(n);
    const std::size_t sign = n < 0 ? 1 : 0;
    std::string s = digits.substr(0, sign);
    for (std::size_t i = sign; i < digits.size(); ++i) {
        // A comma goes before each digit whose remaining count is a multiple of three, skipping
        // the first: -1234567 has size 8, so commas fall before indexes 2 and 5, giving
        // "-1,234,567".
        if (i > sign && (digits.size() - i) % 3 == 0) s += ',';
        s += digits[i];
    }
    return s;
}

std::string oneLine(std::string text, std::size_t max) {
    // Line breaks become blanks; any other control character is shown as \xHH, so that a
    // statement cannot move the inspector's cursor or hide a line on the terminal.
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r' || c == '\t') s += ' ';
        else if (u < 0x20 || u == 0x7F) s += fmt::format("\\x{:02x}", u);
        else s += c;
    }
    // The limit applies after escaping, so a \xHH counts four bytes. The cut steps back over UTF-8
    // continuation bytes: with max 100 and a three-byte character on bytes 99 to 101, byte 100 is
    // a continuation, so the cut moves to 99 and the whole character is dropped.
    if (s.size() > max) {
        std::size_t cut = max;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s = s.substr(0, cut) + "…";
    }
    return s;
}

// Caps an archived field at 100 bytes for the terminal report.
std::string shownField(const std::string& v) { return oneLine(v, 100); }

void GatewayStatements::add(std::string_view server, std::string_view connectionId, std::string_view statement) {
    // Entries are kept in the order added, each with an unused flag, so identical statements on
    // one connection stay separate entries.
    sent_[hostOf(server) + "#" + std::string(connectionId)].emplace_back(statement, false);
}

// Consumes the first unused match, so each gateway record accounts for one server statement: two
// identical server statements on a connection need two gateway records, and the second finds none
// without them.
bool GatewayStatements::carries(std::string_view serverSource, std::string_view connectionId, std::string_view text) {
    const auto it = sent_.find(hostOf(serverSource) + "#" + std::string(connectionId));
    if (it == sent_.end()) return false;
    for (auto& [stmt, used] : it->second) {
        // The plugin cuts long statements at its query limit.
        const bool same = stmt == text || (text.size() >= 1024 && stmt.substr(0, text.size()) == text);
        if (!used && same) return used = true;
    }
    return false;
}

// Shows the label of a daily login or its digest; any other user is shown as it is.
std::string shownUser(const std::map<std::string, std::string>& dailyNames, std::string_view user) {
    const auto it = dailyNames.find(std::string(user));
    return it == dailyNames.end() ? std::string(user) : it->second;
}

namespace {

// Gathers every address rule the site settings give, then tests the address against them: a rule
// ending in '.' is a prefix, any other must equal the address.
bool admittedWorkstation(const std::string& address) {
    const auto& s = gw::site();
    std::vector<std::string> rules;
    std::string prefix = s.privatePrefix;
    // The private prefix may be written in the bracket form; only its leading bracket is dropped,
    // so a closing one would stay.
    if (!prefix.empty() && prefix.front() == '[') prefix.erase(0, 1);
    rules.push_back(prefix);
    for (const auto& g : s.groups) {
        rules.push_back(g.workPc);
        for (const auto& o : g.overrides) rules.push_back(o.address);
    }
    // The workstations the daily accounts are made for: "[10.1.2.31]", or "[10.1.3.%]" for a range.
    for (std::size_t open = s.workstations.find('['); open != std::string::npos;
         open = s.workstations.find('[', open + 1)) {
        const auto close = s.workstations.find(']', open);
        // An unclosed bracket ends the scan; the items found before it still count.
        if (close == std::string::npos) break;
        std::string item = s.workstations.substr(open + 1, close - open - 1);
        if (!item.empty() && item.back() == '%') item.pop_back();
        rules.push_back(item);
    }
    std::string list = s.auditWorkstations;
    // An empty list or empty item yields an empty rule, which the loop below skips; an all-blank
    // item trims to empty the same way.
    for (std::size_t pos = 0; pos <= list.size();) {
        auto comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        std::string item = list.substr(pos, comma - pos);
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        rules.push_back(item);
        pos = comma + 1;
    }
    for (const auto& r : rules) {
        if (r.empty()) continue;
        if (r.back() == '.' ? address.rfind(r, 0) == 0 : address == r) return true;
    }
    return false;
}

// A registration looked up by program name; known stays false for a program with no registration,
// which forgedBecause refuses before any other check.
struct Program {
    bool known = false;
    std::string permissions, manager;
};

// Why the program's rights and the gateway's own checks would have refused the statement;
// empty when they would have let it through.
std::string forgedBecause(const ReportRecord& r, const Program& p, const std::string& accessDbs,
                          const std::string& database) {
    if (!p.known) return "등록되지 않은 프로그램입니다";
    // The statement must end with the tag built from the record's own program and employee; a
    // statement tagged for another program or employee is refused here.
    const std::string tag = gw::auditTag("mysql-5", r.program, r.employee);
    if (r.statement.size() < tag.size() || r.statement.compare(r.statement.size() - tag.size(), tag.size(), tag) != 0)
        return "문장의 태그가 기록의 프로그램과 사번을 가리키지 않습니다";
    // Judging continues on the text before the tag.
    std::string stmt = r.statement.substr(0, r.statement.size() - tag.size());
    const gw::ScanContext ctx{database, p.permissions, accessDbs, r.employee, gw::site().administratorCode,
                              gw::NameRule::Folded};
    if (r.action == "조회") {
        // A read passes only if the read right allows it and the statement check finds no refusal;
        // the first non-empty refusal is returned.
        if (auto refusal = gw::readRightRefusal(ctx); !refusal.empty()) return refusal;
        return gw::checkReadStatement(stmt, ctx).refusal;
    }
    const std::string host = hostOf(r.server);
    const gw::WriteSite site{host, gw::site().publicPrefix, r.program, gw::site().testWriteRoster, p.manager};
    // The gateway adds " Limit 1" to updates and deletes, and to nothing else.
    const std::string limit = " Limit 1";
    const bool limited = stmt.size() > limit.size() && stmt.compare(stmt.size() - limit.size(), limit.size(), limit) == 0;
    auto verdict = gw::checkWriteStatement(limited ? stmt.substr(0, stmt.size() - limit.size()) : stmt, ctx, site);
    const auto upDel = [](const gw::WriteVerdict& v) {
        return v.verb == gw::WriteVerb::Update || v.verb == gw::WriteVerb::Delete;
    };
    // An allowed statement that ended in " Limit 1" but is no update or delete carried its own
    // limit, so it is judged again whole; if the whole text then passes as an update or delete,
    // the gateway's limit is missing.
    if (limited && verdict.allowed() && !upDel(verdict)) {
        verdict = gw::checkWriteStatement(stmt, ctx, site);   // the limit was the caller's own
        if (verdict.allowed() && upDel(verdict)) return "게이트웨이가 붙이는 행 제한(Limit 1)이 없는 수정·삭제입니다";
    } else if (!limited && verdict.allowed() && upDel(verdict)) {
        return "게이트웨이가 붙이는 행 제한(Limit 1)이 없는 수정·삭제입니다";
    }
    if (verdict.allowed()) {
        // A procedure call fits any of the three write actions; otherwise the verb must match the
        // action the record names.
        const bool fits = (r.action == "입력" && (verdict.verb == gw::WriteVerb::Insert ||
                                                  verdict.verb == gw::WriteVerb::ProcedureCall)) ||
                          (r.action == "수정" && (verdict.verb == gw::WriteVerb::Update ||
                                                  verdict.verb == gw::WriteVerb::ProcedureCall)) ||
                          (r.action == "삭제" && (verdict.verb == gw::WriteVerb::Delete ||
                                                  verdict.verb == gw::WriteVerb::ProcedureCall));
        if (!fits) return "문장이 기록된 작업(" + r.action + ")과 맞지 않습니다";
    }
    // Empty when the statement is allowed and fits its action; otherwise the write check's own
    // refusal.
    return verdict.refusal;
}



}  // namespace

Report buildReport(db::Connection& a, unsigned month) {
    Report rep;
    rep.month = month;
    const std::string M = monthText(month);
    // A seal row marks the month closed and gives its digest; without one the report shows the
    // month as still open.
    const db::RowSet seal = a.select(fmt::format("SELECT digest FROM accessarchive.seals WHERE month = {}", month));
    if (seal.rowCount()) {
        rep.closed = true;
        rep.digest = seal.cell(0, 0);
    }

    // The gateway's records.
    const db::RowSet g = a.select(fmt::format(
        "SELECT at, employee, program, address, server, db_user, connection_id, operation, refusal, tables_used, "
        "row_count, subject_keys, detail, object FROM accessarchive.records WHERE month = {} AND file_id = 0 AND "
        "source LIKE 'gateway@%'",
        month));
    // The servers' statements and connects of the daily logins.
    const auto users = dailyUsers(month);
    std::string in;
    // Holds both the logins and their digests, each quoted by literal; it is never empty, since
    // every day adds the general login.
    for (const auto& u : users) in += (in.empty() ? "" : ",") + literal(u.first);
    const auto shown = [&](std::string_view user) { return shownUser(users, user); };
    const db::RowSet s = a.select(fmt::format(
        "SELECT at, source, db_user, address, connection_id, operation, database_name, object, retcode FROM "
        "accessarchive.records WHERE month = {} AND file_id > 0 AND operation IN ('QUERY','CONNECT','FAILED_CONNECT') "
        "AND db_user IN ({})",
        month, in));
    // The extra query separates a month that holds only other sources from a month the archive
    // lacks entirely.
    if (!g.rowCount() && !s.rowCount()) {
        const bool any = a.select(fmt::format("SELECT 1 FROM accessarchive.records WHERE month = {} LIMIT 1", month))
                             .rowCount() > 0;
        throw AdminError(any ? "month " + M + " has no records of the gateway or of the daily logins in the archive"
                             : "month " + M + " has no records in the archive");
    }
    rep.gatewayRecords = static_cast<std::int64_t>(g.rowCount());

    GatewayStatements sent;
    // Only gateway records with a connection id can match a server statement; columns 4, 6 and 13
    // are server, connection id and statement.
    for (std::size_t i = 0; i < g.rowCount(); ++i)
        if (!g.isNull(i, 6)) sent.add(g.cell(i, 4), g.cell(i, 6), g.cell(i, 13));

    // In time order (the archive's own order within a second); sorted here, the server would
    // sort a whole month on disk.
    const auto inTimeOrder = [](const db::RowSet& rows) {
        std::vector<std::size_t> order(rows.rowCount());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Timestamps compare as strings, which orders fixed-width timestamps by time; the stable
        // sort keeps the archive's order for equal ones.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t x, std::size_t y) { return rows.cell(x, 0) < rows.cell(y, 0); });
        return order;
    };
    std::vector<ReportRecord> flagged, plain;
    // Per date, first counts gateway records and second counts flagged items plus file exports;
    // both feed the HTML chart.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> days;
    for (const std::size_t i : inTimeOrder(s)) {
        const std::string_view op = s.cell(i, 5), text = s.cell(i, 7);
        auto server = [&](const char* kind, std::string why) {
            ReportRecord r;
            r.kind = kind;
            r.at = std::string(s.cell(i, 0)).substr(0, 19);
            r.server = s.cell(i, 1);
            r.dbUser = shown(s.cell(i, 2));
            r.workstation = s.cell(i, 3);
            r.connectionId = s.cell(i, 4);
            // A CONNECT or FAILED_CONNECT is shown as the operation followed by the database name.
            r.statement = op == "QUERY" ? std::string(text) : std::string(op) + " " + std::string(s.cell(i, 6));
            r.why = std::move(why);
            days[r.at.substr(0, 10)].second++;
            flagged.push_back(std::move(r));
        };
        // Connects are only checked for their workstation; they neither count as statements nor
        // need a gateway record.
        if (op != "QUERY") {
            if (!admittedWorkstation(std::string(s.cell(i, 3))))
                server("unknown workstation", "어떤 단말 규칙도 허용하지 않는 주소에서 일일 계정이 접속했습니다");
            continue;
        }
        ++rep.serverStatements;
        // The gateway's own statements have no gateway record, so they are skipped rather than
        // flagged as bypasses.
        if (gw::own::isOwnStatement(text)) continue;
        if (!sent.carries(s.cell(i, 1), s.cell(i, 4), text))
            server("bypass", "서버가 일일 계정으로 실행했으나 게이트웨이 기록이 없습니다");
    }

    // Registrations and the admitted databases, to judge the gateway's records.
    std::map<std::string, Program> programs;
    const db::RowSet regs = a.select(
        "SELECT exe_name, mngm_code, ins_tbl, upd_tbl, del_tbl, sel_tbl FROM velabase.update_engine");
    for (std::size_t i = 0; i < regs.rowCount(); ++i) {
        gw::Registration reg;
        reg.mngm_code = regs.cell(i, 1);
        reg.ins_tbl = regs.cell(i, 2);
        reg.upd_tbl = regs.cell(i, 3);
        reg.del_tbl = regs.cell(i, 4);
        reg.sel_tbl = regs.cell(i, 5);
        // A repeated exe_name keeps the last row's permissions and manager code.
        programs[std::string(regs.cell(i, 0))] = Program{true, gw::permissionList(reg), reg.mngm_code};
    }
    const db::RowSet dbs = a.select("SELECT db_list FROM pointsdb.deviv_db_list LIMIT 1");
    // With no row, the admitted database list is empty.
    const std::string accessDbs = dbs.rowCount() ? std::string(dbs.cell(0, 0)) : std::string();

    // The same statement comes back all month: judged once.
    std::unordered_map<std::string, std::string> judged;
    std::map<std::string, EmployeeLine> employees;
    std::map<std::pair<std::string, std::string>, std::int64_t> readsPerDay;
    for (const std::size_t i : inTimeOrder(g)) {
        ReportRecord r;
        r.kind = "gateway";
        r.at = std::string(g.cell(i, 0)).substr(0, 19);
        r.employee = g.cell(i, 1);
        r.program = g.cell(i, 2);
        r.workstation = g.cell(i, 3);
        r.server = g.cell(i, 4);
        r.dbUser = shown(g.cell(i, 5));
        r.connectionId = g.cell(i, 6);
        r.action = g.cell(i, 7);
        r.refusal = g.cell(i, 8);
        r.tables = g.cell(i, 9);
        // row_count must be numeric; stoll throws otherwise and the whole report fails.
        r.rows = std::stoll(std::string(g.cell(i, 10)));
        r.subjects = g.cell(i, 11);
        r.detail = g.cell(i, 12);
        r.statement = g.cell(i, 13);
        // Employee totals count every record, forged ones included.
        auto& e = employees[r.employee];
        e.employee = r.employee;
        const int k = actionIndex(r.action);
        if (k >= 0) e.counts[k]++;
        if (k == 0) {
            e.rowsRead += r.rows;
            readsPerDay[{r.employee, r.at.substr(0, 10)}] += r.rows;
        }
        if (outsideHours(r.at)) e.outsideHours++;
        auto& day = days[r.at.substr(0, 10)];
        day.first++;
        // Only the first four actions are judged; exports, refusals and unknown actions go to the
        // plain list unjudged.
        if (k >= 0 && k <= 3) {
            std::string database;
            // The database is the part of the table list before its first dot, empty when the list
            // names none.
            if (const auto dot = r.tables.find('.'); dot != std::string::npos) database = r.tables.substr(0, dot);
            // Program, employee, action, database, server and statement are joined with NUL
            // separators, so "ab"+"c" and "a"+"bc" give different keys; equal inputs reuse one
            // verdict.
            std::string key = r.program;
            for (const std::string* part : {&r.employee, &r.action, &database, &r.server, &r.statement})
                (key += '\0') += *part;
            auto hit = judged.find(key);
            if (hit == judged.end()) {
                const auto p = programs.find(r.program);
                hit = judged.emplace(std::move(key), forgedBecause(r, p == programs.end() ? Program{} : p->second,
                                                                   accessDbs, database))
                          .first;
            }
            const std::string& why = hit->second;
            // A forged record is counted in the day's flagged total and kept out of the plain
            // list.
            if (!why.empty()) {
                r.kind = "forged";
                r.why = why;
                day.second++;
                flagged.push_back(r);
                continue;
            }
        }
        // Exports add to the day's flagged total, though they stay plain records.
        if (k == 4) day.second++;
        plain.push_back(std::move(r));
    }
    const std::int64_t massRows = static_cast<std::int64_t>(gw::site().auditMassRows);
    // Strictly more than auditMassRows: with a threshold of 10,000, a day of exactly 10,000 rows
    // read is not listed.
    for (const auto& [key, rows] : readsPerDay)
        if (rows > massRows) rep.massReads.push_back({key.first, key.second, rows});

    auto rank = [](const std::string& kind) { return kind == "bypass" ? 0 : kind == "forged" ? 1 : 2; };
    // Stable, so records of one kind keep their time order: bypasses, then forged records, then
    // unknown workstations.
    std::stable_sort(flagged.begin(), flagged.end(),
                     [&](const ReportRecord& x, const ReportRecord& y) { return rank(x.kind) < rank(y.kind); });
    rep.records = std::move(flagged);
    rep.records.insert(rep.records.end(), std::make_move_iterator(plain.begin()), std::make_move_iterator(plain.end()));
    // Employees come out ordered by employee code and days by date, since std::map sorts its keys.
    for (auto& [_, e] : employees) rep.employees.push_back(e);
    for (auto& d : days) rep.days.push_back(d);
    return rep;
}

namespace {

std::int64_t countKind(const Report& r, const std::string& kind) {
    return std::count_if(r.records.begin(), r.records.end(), [&](const ReportRecord& x) { return x.kind == kind; });
}

std::string hoursText() {
    const auto& s = gw::site();
    return fmt::format("{:02}:00-{:02}:00", s.auditWorkStart, s.auditWorkEnd);
}

struct Section {
    const char* kind;
    const char* title;
};
// Both the text and HTML reports print the flagged kinds in this order.
const Section kSections[] = {{"bypass", "게이트웨이 우회 (bypass)"},
                             {"forged", "위조 의심 기록 (forged)"},
                             {"unknown workstation", "허용되지 않은 단말의 접속 (unknown workstation)"}};


}  // namespace

std::string reportText(const Report& r) {
    std::string o;
    o += fmt::format("개인정보 접속기록 월간 점검: {}\n", monthText(r.month));
    o += r.closed ? fmt::format("마감된 달입니다. 다이제스트 {}\n", r.digest)
                  : std::string("아직 마감되지 않은 달입니다 (수집이 이 달의 끝을 지나지 않음).\n");
    o += fmt::format("게이트웨이 기록 {}건, 일일 계정이 서버에 보낸 문장 {}건. 근무시간 {} (주말과 그 밖의 시간은 시간외)\n\n",
                     thousands(r.gatewayRecords), thousands(r.serverStatements), hoursText());
    o += "[주의 항목]\n";
    for (const auto& sec : kSections) {
        o += fmt::format("{}: {}건\n", sec.title, countKind(r, sec.kind));
        // Each section walks all records, so every flagged record appears once, under its own
        // kind.
        for (const auto& x : r.records)
            if (x.kind == sec.kind)
                o += fmt::format("  {}  서버 {}  주소 {}  계정 {}  연결 {}{}\n    문장: {}\n    사유: {}\n", x.at,
                                 shownField(x.server), shownField(x.workstation), shownField(x.dbUser), x.connectionId,
                                 x.employee.empty() ? "" : "  사번 " + shownField(x.employee), oneLine(x.statement),
                                 x.why);
    }
    o += fmt::format("대량 조회 (하루 {}행 초과): {}건\n",
                     thousands(static_cast<std::int64_t>(gw::site().auditMassRows)), r.massReads.size());
    for (const auto& m : r.massReads)
        o += fmt::format("  {}  사번 {}  {}행\n", m.day, shownField(m.employee), thousands(m.rows));
    std::int64_t exports = 0;
    // Exports are never judged, so they sit among the plain records and are found by action.
    for (const auto& x : r.records) exports += x.action == "출력";
    o += fmt::format("파일 출력: {}건\n", exports);
    for (const auto& x : r.records)
        if (x.action == "출력")
            o += fmt::format("  {}  사번 {}  {}  파일 {}  {}행\n", x.at, shownField(x.employee), shownField(x.program),
                             shownField(x.detail), x.rows);
    o += "\n[직원별 집계]\n";
    o += fmt::format("{:<12} {:>7} {:>7} {:>7} {:>7} {:>7} {:>7} {:>10} {:>7}\n", "사번", "조회", "입력", "수정",
                     "삭제", "출력", "거부", "조회행수", "시간외");
    // The six count columns follow the kActions order of the header.
    for (const auto& e : r.employees)
        o += fmt::format("{:<12} {:>7} {:>7} {:>7} {:>7} {:>7} {:>7} {:>10} {:>7}\n", shownField(e.employee),
                         e.counts[0], e.counts[1], e.counts[2], e.counts[3], e.counts[4], e.counts[5],
                         thousands(e.rowsRead), e.outsideHours);
    return o;
}

namespace {

// A spreadsheet would run a cell that starts like a formula; the daily logins start with "@".
std::string csvField(std::string v, bool login = false) {
    // A value starting with =, +, -, tab or CR gets a leading apostrophe, and so does one starting
    // with @ outside the login column, where a daily login's @ is kept.
    if (!v.empty() && std::string_view(login ? "=+-\t\r" : "=+-@\t\r").find(v.front()) != std::string_view::npos)
        v = "'" + v;
    // Only a value with a comma, quote, CR or LF is quoted, with inner quotes doubled: a"b becomes
    // "a""b".
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// Escapes the five characters that could open a tag, entity or attribute, both in text and in
// quoted attribute values.
std::string esc(std::string_view v) {
    std::string o;
    for (char c : v) switch (c) {
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '&': o += "&amp;"; break;
            case '"': o += "&quot;"; break;
            case '\'': o += "&#39;"; break;
            default: o += c;
        }
    return o;
}

}  // namespace

std::string reportCsv(const Report& r) {
    std::string o = "\xEF\xBB\xBF";   // spreadsheets read UTF-8 by this mark
    o += "kind,at,employee,program,workstation,server,db_user,connection_id,action,refusal,tables,row_count,"
         "subject_keys,detail,statement,why\r\n";
    for (const auto& x : r.records) {
        const std::string f[] = {x.kind, x.at, x.employee, x.program, x.workstation, x.server,
                                 x.dbUser, x.connectionId, x.action, x.refusal, x.tables, std::to_string(x.rows),
                                 x.subjects, x.detail, x.statement, x.why};
        std::string line;
        // &v == &f[6] picks out the db_user column by its position in the array.
        for (const auto& v : f) line += (line.empty() ? "" : ",") + csvField(v, &v == &f[6]);
        o += line + "\r\n";
    }
    return o;
}

std::string reportHtml(const Report& r) {
    const std::string M = monthText(r.month);
    std::string o = "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>접속기록 월간 점검 " + M +
                    "</title>\n<style>body{font-family:sans-serif;margin:2em;color:#111}h1{font-size:1.5em}"
                    "h2{font-size:1.15em;margin-top:1.6em;border-bottom:1px solid #999}"
                    "table{border-collapse:collapse;width:100%;font-size:.85em}th,td{border:1px solid #bbb;padding:3px "
                    "6px;text-align:left;vertical-align:top}th{background:#eee}td.n{text-align:right}"
                    "td.s{width:42%}td.u{word-break:break-all;max-width:12em}.flag{color:#a00;font-weight:bold}.ok{color:#060}code{word-break:break-all}"
                    "@media print{body{margin:0}h2{page-break-after:avoid}}</style></head><body>\n";
    o += "<h1>개인정보 접속기록 월간 점검 — " + M + "</h1>\n<p>";
    o += r.closed ? "마감된 달입니다. 다이제스트 <code>" + esc(r.digest) + "</code>"
                  : std::string("아직 마감되지 않은 달입니다.");
    o += fmt::format("<br>게이트웨이 기록 {}건, 일일 계정이 서버에 보낸 문장 {}건. 근무시간 {} (주말과 그 밖의 시간은 "
                     "시간외).</p>\n",
                     thousands(r.gatewayRecords), thousands(r.serverStatements), hoursText());

    // Per-day chart: all records and, in red, the flagged ones.
    std::int64_t peak = 1;
    // peak starts at 1, so the scaling below never divides by zero; it is the tallest stacked bar.
    for (const auto& d : r.days) peak = std::max(peak, d.second.first + d.second.second);
    // Each day takes 22 pixels, and the extra 60 leave room for the axis labels.
    const int barW = 18, h = 160, w = static_cast<int>(r.days.size()) * (barW + 4) + 60;
    o += "<h2>일별 접속 기록</h2>\n";
    o += fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" role=\"img\" "
                     "aria-label=\"일별 접속 기록\">\n",
                     w, h + 50);
    o += fmt::format("<line x1=\"40\" y1=\"{0}\" x2=\"{1}\" y2=\"{0}\" stroke=\"#333\"/>\n", h + 10, w);
    o += fmt::format("<text x=\"0\" y=\"20\" font-size=\"10\">{}</text><text x=\"0\" y=\"{}\" font-size=\"10\">0</text>\n",
                     peak, h + 10);
    int x = 44;
    for (const auto& [day, c] : r.days) {
        // Heights scale to 160 pixels: with a peak of 400, a day of 200 records and 20 flagged
        // draws a blue bar of 80 and a red bar of 8 stacked above it.
        const int all = static_cast<int>(c.first * h / peak), bad = static_cast<int>(c.second * h / peak);
        o += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#4a78b0\"><title>{} 기록 {}건</title></rect>\n",
                         x, h + 10 - all, barW, all, day, c.first);
        if (bad)
            o += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#c0392b\"><title>{} 주의 {}건</title></rect>\n",
                             x, h + 10 - all - bad, barW, bad, day, c.second);
        // Labels each bar with the day of the month, characters 8 and 9 of the date.
        o += fmt::format("<text x=\"{}\" y=\"{}\" font-size=\"9\">{}</text>\n", x + 2, h + 24, day.substr(8, 2));
        x += barW + 4;
    }
    o += fmt::format("<text x=\"44\" y=\"{}\" font-size=\"10\">파랑: 기록, 빨강: 주의 항목 (우회, 위조, 허용되지 않은 단말, "
                     "파일 출력)</text></svg>\n",
                     h + 44);

    o += "<h2>주의 항목</h2>\n";
    for (const auto& sec : kSections) {
        const auto n = countKind(r, sec.kind);
        // An empty section still shows its heading and zero count, styled as ok.
        o += fmt::format("<h3 class=\"{}\">{}: {}건</h3>\n", n ? "flag" : "ok", sec.title, n);
        if (!n) continue;
        o += "<table><tr><th>시각</th><th>서버</th><th>주소</th><th>계정</th><th>연결</th><th>문장</th><th>사유</th></tr>\n";
        for (const auto& x : r.records)
            if (x.kind == sec.kind)
                o += "<tr><td>" + esc(x.at) + "</td><td>" + esc(x.server) + "</td><td>" + esc(x.workstation) +
                     "</td><td class=\"u\">" + esc(x.dbUser) + "</td><td>" + esc(x.connectionId) + "</td><td class=\"s\"><code>" +
                     esc(x.statement) + "</code></td><td>" + esc(x.why) + "</td></tr>\n";
        o += "</table>\n";
    }
    o += fmt::format("<h3 class=\"{}\">대량 조회 (하루 {}행 초과): {}건</h3>\n", r.massReads.empty() ? "ok" : "flag",
                     thousands(static_cast<std::int64_t>(gw::site().auditMassRows)), r.massReads.size());
    if (!r.massReads.empty()) {
        o += "<table><tr><th>날짜</th><th>사번</th><th>조회 행수</th></tr>\n";
        for (const auto& m : r.massReads)
            o += "<tr><td>" + esc(m.day) + "</td><td>" + esc(m.employee) + "</td><td class=\"n\">" + thousands(m.rows) +
                 "</td></tr>\n";
        o += "</table>\n";
    }
    std::string exports;
    std::int64_t exportCount = 0;
    // The rows are collected first, so the heading can show the count before the table.
    for (const auto& x : r.records)
        if (x.action == "출력") {
            ++exportCount;
            exports += "<tr><td>" + esc(x.at) + "</td><td>" + esc(x.employee) + "</td><td>" + esc(x.program) +
                       "</td><td>" + esc(x.workstation) + "</td><td>" + esc(x.detail) + "</td><td class=\"n\">" +
                       thousands(x.rows) + "</td></tr>\n";
        }
    o += fmt::format("<h3>파일 출력: {}건</h3>\n", exportCount);
    if (exportCount)
        o += "<table><tr><th>시각</th><th>사번</th><th>프로그램</th><th>단말</th><th>파일</th><th>행수</th></tr>\n" +
             exports + "</table>\n";

    o += "<h2>직원별 집계</h2>\n<table><tr><th>사번</th>";
    for (const char* a : kActions) o += std::string("<th>") + a + "</th>";
    o += "<th>조회 행수</th><th>시간외</th></tr>\n";
    for (const auto& e : r.employees) {
        o += "<tr><td>" + esc(e.employee) + "</td>";
        // The counts print in kActions order, matching the header cells above.
        for (auto c : e.counts) o += "<td class=\"n\">" + thousands(c) + "</td>";
        o += "<td class=\"n\">" + thousands(e.rowsRead) + "</td><td class=\"n\">" + thousands(e.outsideHours) +
             "</td></tr>\n";
    }
    o += "</table>\n<p>점검자 서명: ____________________ &nbsp; 점검일: ____________</p>\n</body></html>\n";
    return o;
}

}  // namespace deviv_admin::audit
