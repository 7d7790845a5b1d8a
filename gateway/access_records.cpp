/*
 * Writes one access record per statement into the records table and works out its parts: the
 * tables used, the keys of the rows read or written, the workstation, the server and a digest of
 * the database login. recordStatement turns an AccessRecord into an insert, with most values cut
 * to their column size. writeRecord sends it on a given connection, and writeRecordKept sends it
 * on a separate connection kept between calls. A failed kept write comes back as a message, not an
 * exception.
 */
#include "gateway/access_records.h"
#include "gateway/own_statements.h"

#include <sodium.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "db/error.h"
#include "gateway/deviv.h"
#include "gateway/sql_tokenizer.h"
#include "gateway/statement_messages.h"
#include "gateway/statement_scan.h"
#include "site/site.h"
#include "site/state.h"

namespace vela_sql_deviv {

namespace {

// Set only by recordsOffForBenchmark and read by recordsOn; false means records are written.
bool g_recordsOff = false;

// The column sizes of the table, so that an over-long value is cut, never refused.
constexpr std::size_t kTablesMax = 1024, kDetailMax = 255, kKeysMax = 60000;

// At most `max` bytes, cut on a UTF-8 character boundary.
std::string cut(std::string text, std::size_t max) {
    // Example: max 4 on "가나" (two three-byte characters) finds that byte 4 is a continuation byte,
    // steps back to 3 and keeps "가".
    if (text.size() <= max) return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text;
}

std::string lit(std::string_view text) { return db::literal(text); }

// The address the servers see this workstation by: the bind address the connection is given,
// else its first address, else loopback.
std::string workstation(const std::vector<std::string>& properties) {
    // A bind= property with a value wins; otherwise LocalAddr is used only when it opens with a
    // bracket and holds something before the first ].
    for (const auto& p : properties)
        if (p.rfind("bind=", 0) == 0 && p.size() > 5) return p.substr(5);
    const std::string& list = state().LocalAddr;
    if (list.size() > 2 && list.front() == '[') {
        const auto end = list.find(']');
        if (end != std::string::npos && end > 1) return list.substr(1, end - 1);
    }
    return "127.0.0.1";
}

bool lowerIs(std::string_view word, std::string_view lower) { return lowerAscii(word) == lower; }

// The text from the start of token `from` to the end of token `to` (both included).
std::string_view span(const Token& from, const Token& to) {
    // Relies on both tokens being views into the same statement text, with from not after to.
    return std::string_view(from.text.data(), static_cast<std::size_t>(to.text.data() + to.text.size() - from.text.data()));
}

std::string insertKey(const std::vector<Token>& t) {
    std::size_t i = 0;
    // The column list: the first "(" at depth 0 that follows the table name.
    while (i < t.size() && !(t[i].depth == 0 && t[i].kind == TokenKind::Symbol && t[i].text == "(") &&
           !(t[i].depth == 0 && t[i].keyword && lowerIs(t[i].text, "set")))
        ++i;
    if (i >= t.size()) return {};
    // A Word token here is the SET keyword, and the key is the first assignment; e.g. INSERT INTO
    // t SET a=1, b=2 gives a=1.
    if (t[i].kind == TokenKind::Word) {   // INSERT ... SET col = value, ...
        std::size_t end = i + 1;
        while (end < t.size() && !(t[end].depth == 0 && t[end].text == ",")) ++end;
        return end > i + 1 ? std::string(span(t[i + 1], t[end - 1])) : std::string();
    }
    if (t[i].opensSubquery || i + 1 >= t.size()) return {};
    const std::string column(t[i + 1].text);
    std::size_t v = i + 1;
    while (v < t.size() && !(t[v].depth == 0 && t[v].keyword && (lowerIs(t[v].text, "values") || lowerIs(t[v].text, "value"))))
        ++v;
    if (v + 2 >= t.size() || t[v + 1].text != "(") return {};
    // The first value sits one level deeper than its opening parenthesis and ends at a comma at
    // that depth or at the closing parenthesis; e.g. INSERT INTO t (id, nm) VALUES (7, 'x') gives
    // id=7.
    const int depth = t[v + 1].depth + 1;
    std::size_t end = v + 2;
    while (end < t.size() && !(t[end].depth == depth && t[end].kind == TokenKind::Symbol && t[end].text == ",") &&
           !(t[end].depth == depth - 1 && t[end].text == ")"))
        ++end;
    if (end == v + 2) return {};
    return column + "=" + std::string(span(t[v + 2], t[end - 1]));
}

db::Connection& keptConnection() {
    // Allocated once and never deleted, so no destructor runs at exit; only disconnect calls drop
    // the session.
    static db::Connection* kept = new db::Connection("deviv_records");   // closed by closeRecordConnection
    return *kept;
}

}  // namespace

std::string loginDigest(std::string_view login) {
    // An empty login is stored empty, not as a digest of nothing; otherwise the result is
    // "sha256:" and 64 hex digits.
    if (login.empty()) return {};
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(login.data()), login.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return std::string("sha256:") + hex;
}

std::string serverOf(const std::string& host, unsigned port) {
    return host + ":" + std::to_string(port ? port : db::Connection::defaultPort());
}
std::string serverOf(const db::Connection& c) { return serverOf(c.hostName, c.port); }

std::optional<int> answerNumber(std::string_view answer) {
    // Only an answer that starts with "X:" can carry a number. It is read after the failure prefix
    // when the answer opens with it, or else after the last refusal marker.
    if (answer.rfind("X:", 0) != 0) return std::nullopt;
    static constexpr std::string_view kFailure = "X:20180426a: ", kRefusal = "(20180426a: ";
    std::size_t pos;
    if (answer.rfind(kFailure, 0) == 0)
        pos = kFailure.size();
    else if (const auto at = answer.rfind(kRefusal); at != std::string_view::npos)
        pos = at + kRefusal.size();
    else if (const auto at2 = answer.find("(20180426a: "); at2 != std::string_view::npos)
        pos = at2 + kRefusal.size();
    else
        return std::nullopt;
    int n = 0;
    std::size_t digits = 0;
    // At most nine digits are read, so n stays within int; no digit there means no number.
    while (pos < answer.size() && answer[pos] >= '0' && answer[pos] <= '9' && digits < 9) {
        n = n * 10 + (answer[pos++] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return n;
}

std::string tablesOf(std::string_view statement, std::string_view database) {
    std::string out;
    for (const auto& use : findTables(tokenizeStatement(statement))) {
        // An unqualified name gets the current database in front; e.g. t read in db1 is listed as
        // db1.t.
        const std::string name = use.name.find('.') == std::string::npos ? std::string(database) + "." + use.name : use.name;
        out += (out.empty() ? "" : ",") + name;
    }
    return cut(std::move(out), kTablesMax);
}

std::string readKeys(const db::RowSet& rows, std::string_view statement) {
    std::vector<std::size_t> cols;
    for (std::size_t c = 0; c < rows.columnCount(); ++c)
        if (rows.fields()[c].primaryKey) cols.push_back(c);
    // No key in the result (a count, a column of one row): the rows its WHERE names.
    if (cols.empty()) return writeKeys(statement, WriteVerb::Update);
    std::string out;
    // The key names are joined by /, then a colon, then one [value/value] per row; e.g. id over
    // three rows gives id:[1][2][3].
    for (std::size_t c : cols) out += (out.empty() ? "" : "/") + rows.fields()[c].name;
    out += ":";
    const std::size_t n = rows.rowCount();
    std::size_t kept = 0;
    for (; kept < n && kept < kReadKeysCap; ++kept) {
        std::string key = "[";
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (i) key += "/";
            key += rows.isNull(kept, cols[i]) ? std::string_view("NULL") : rows.cell(kept, cols[i]);
        }
        key += "]";
        // Stops short of the column size, leaving 24 bytes for the suffix; any row left out, here
        // or by kReadKeysCap, is counted in " +n".
        if (out.size() + key.size() > kKeysMax - 24) break;
        out += key;
    }
    if (kept < n) out += " +" + std::to_string(n - kept);
    return out;
}

std::string writeKeys(std::string_view statement, WriteVerb verb) {
    const TokenizedStatement ts = tokenizeStatement(statement);
    const auto& t = ts.tokens;
    if (verb == WriteVerb::Insert) return cut(insertKey(t), kKeysMax);
    std::size_t i = 0;
    while (i < t.size() && !(t[i].depth == 0 && t[i].keyword && lowerIs(t[i].text, "where"))) ++i;
    if (i + 1 >= t.size()) return {};
    std::size_t end = i + 1;
    while (end < t.size() &&
           !(t[end].depth == 0 && t[end].keyword && (lowerIs(t[end].text, "order") || lowerIs(t[end].text, "limit"))))
        ++end;
    if (end == i + 1) return {};
    // The depth-0 WHERE clause up to ORDER or LIMIT; e.g. UPDATE t SET a=1 WHERE id=5 ORDER BY x
    // gives id=5. No WHERE, or nothing after it, gives empty.
    return cut(std::string(span(t[i + 1], t[end - 1])), kKeysMax);
}

std::string recordStatement(const AccessRecord& r) {
    const DevivState& st = state();
    std::string sql;
    sql.reserve(400 + r.statement.size() * 11 / 10 + r.subjectKeys.size());
    sql += own::kRecordInsert;
    sql += "(employee, program, workstation, server, db_user, connection_id, "
           "action, refusal, tables_used, row_count, subject_keys, statement, detail) VALUES (";
    // Text values are cut to their column sizes before quoting; the login goes in only as its
    // digest, and the statement is stored whole.
    sql += lit(cut(employeeCode(), 20));
    sql += ",";
    sql += lit(cut(st.Pro_Exe_Name, 64));
    sql += ",";
    sql += lit(cut(r.workstation, 45));
    sql += ",";
    sql += lit(cut(r.server, 64));
    sql += ",";
    sql += lit(loginDigest(r.dbUser));
    sql += ",";
    sql += r.connectionId ? std::to_string(*r.connectionId) : "NULL";
    sql += ",";
    sql += lit(r.action);
    sql += ",";
    sql += r.refusal ? std::to_string(*r.refusal) : "NULL";
    sql += ",";
    sql += lit(cut(r.tables, kTablesMax));
    sql += ",";
    sql += std::to_string(r.rows);
    sql += ",";
    sql += lit(cut(r.subjectKeys, kKeysMax));
    sql += ",";
    sql += lit(r.statement);
    sql += ",";
    sql += lit(cut(r.detail, kDetailMax));
    sql += ")";
    return sql;
}

void writeRecord(db::Connection& on, AccessRecord r) {
    if (r.workstation.empty()) r.workstation = workstation(on.properties);
    on.execute(recordStatement(r));
}

std::string writeRecordKept(const std::string& host, const std::string& user, const std::string& password,
                            const std::vector<std::string>& properties, AccessRecord r, bool keep) {
    db::Connection& c = keptConnection();
    try {
        // Any change of host, login, password or properties drops the old session and clears the
        // database, so the record goes out under the account given.
        if (c.hostName != host || c.user != user || c.password != password || c.properties != properties) {
            c.disconnect();
            c.hostName = host;
            c.user = user;
            c.password = password;
            c.properties = properties;
            c.database.clear();
        }
        if (r.server.empty()) r.server = serverOf(c);
        if (r.dbUser.empty()) r.dbUser = user;
        if (r.workstation.empty()) r.workstation = workstation(properties);
        const bool wasConnected = c.connected();
        auto send = [&] {
            c.connect();
            c.execute(recordStatement(r));
            // A session opened only for this record is closed again unless keep asks to hold it.
            if (!keep && !wasConnected) c.disconnect();
            return std::string();
        };
        try {
            return send();
        } catch (const db::Error& e) {
            // A kept connection the server has closed while idle: the record never reached it.
            if (!wasConnected || (e.code() != 2006 && e.code() != 2013)) throw;
        }
        // One retry on a fresh session; a second failure goes to the outer handler.
        c.disconnect();
        return send();
    } catch (const std::exception& e) {
        // Every failure leaves the connection closed and comes back as text with logins removed;
        // an empty answer means the record was written.
        c.disconnect();
        return withoutLogins(e.what());
    }
}

void closeRecordConnection() noexcept { keptConnection().disconnect(); }

std::string recordRefusal(std::string_view problem) {
    return answers::refusal(joinText({"접근 기록을 남길 수 없어 실행하지 않았습니다[", problem, "]"}), kRecordUnwritten);
}

void recordsOffForBenchmark(bool off) {
    // Logs only when records turn off, not on repeated calls.
    if (off && !g_recordsOff) host().logLine("access records are OFF for a benchmark: statements run unrecorded");
    g_recordsOff = off;
}

bool recordsOn() noexcept { return !g_recordsOff; }

}  // namespace vela_sql_deviv
