// The only place that touches the client library: handles, options, results and errors.
#include "db/connection.h"

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "db/error.h"
#include "db/query.h"

namespace db {

namespace {

// Lets HandlePtr close a handle on every exit, including when connect throws before the handle is
// stored.
struct HandleCloser {
    void operator()(MYSQL* m) const noexcept { mysql_close(m); }
};
// Frees a result even when a fetch error is raised halfway through the rows.
struct ResultFreer {
    void operator()(MYSQL_RES* r) const noexcept { mysql_free_result(r); }
};
using HandlePtr = std::unique_ptr<MYSQL, HandleCloser>;
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFreer>;

// Counts handles from a successful connect until disconnect; openCount reads it.
std::atomic<int> openConnections{0};

// Falls back to 3306 when the variable is unset, empty, not a number, has trailing characters, or
// is 0 or above 65535. For "3307x", from_chars stops at 'x', so p is not end and the answer is
// 3306.
unsigned portFromEnvironment() {
    const char* env = std::getenv("CODEKEEP_DB_PORT");
    if (!env || !*env) return 3306;
    unsigned value = 0;
    const char* end = env + std::char_traits<char>::length(env);
    auto [p, ec] = std::from_chars(env, end, value);
    if (ec != std::errc() || p != end || value == 0 || value > 65535) return 3306;
    return value;
}

// The environment is read once, at first use; later setDefaultPort calls overwrite the value, and
// later changes to the variable are not seen.
std::atomic<unsigned>& defaultPortValue() {
    static std::atomic<unsigned> port{portFromEnvironment()};
    return port;
}

// call_once makes concurrent first connects initialise the client library exactly once.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Builds the error from the handle's current message, number and SQLSTATE, so it must run right
// after the failing call on that handle.
[[noreturn]] void raise(MYSQL* m, std::string_view statement = {}) {
    throw Error(mysql_error(m), mysql_errno(m), mysql_sqlstate(m), std::string(statement));
}

// Lowers ASCII letters only, whatever the locale; bytes of UTF-8 sequences pass unchanged.
std::string lower(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return r;
}

// Strips spaces, tabs and carriage returns at both ends. The result is a view into s, so the text
// must outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// These defaults hold for every key that is absent from the properties.
struct Options {
    std::string bind, restrictedAuth;
    unsigned connectTimeout = 5, readTimeout = 30, writeTimeout = 30;
    unsigned lockWait = 0;   // 0: the server's own limits
};

// The whole value must be digits in 1..86400: "30s", "0" and "90000" all throw, naming the key and
// the value.
unsigned parseSeconds(std::string_view key, std::string_view value) {
    unsigned n = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || p != value.data() + value.size() || n == 0 || n > 86400)
        throw Error("Invalid connection property " + std::string(key) + "=" + std::string(value) +
                    " (whole seconds from 1 to 86400)");
    return n;
}

// Blank lines are skipped, keys are trimmed and case-insensitive, and values are trimmed. A later
// line with the same key wins, and a line without '=' throws. " Read_Timeout = 10 " gives key
// "read_timeout" and value "10".
Options parseProperties(const std::vector<std::string>& lines) {
    Options o;
    for (const auto& line : lines) {
        std::string_view l = trimmed(line);
        if (l.empty()) continue;
        const auto eq = l.find('=');
        if (eq == std::string_view::npos)
            throw Error("Invalid connection property '" + std::string(l) + "' (expected key=value)");
        const std::string key = lower(trimmed(l.substr(0, eq)));
        const std::string_view value = trimmed(l.substr(eq + 1));
        // The codepage is only checked here: connect sets utf8mb4 whatever this says.
        if (key == "codepage") {
            // Both map to utf8mb4, so that every character is stored as typed.
            const std::string v = lower(value);
            if (v != "utf8" && v != "utf8mb4")
                throw Error("Unsupported codepage '" + std::string(value) + "' (use utf8 or utf8mb4)");
        } else if (key == "bind") {
            o.bind = std::string(value);
        } else if (key == "restricted_auth") {
            o.restrictedAuth = std::string(value);
        } else if (key == "connect_timeout") {
            o.connectTimeout = parseSeconds(key, value);
        } else if (key == "read_timeout") {
            o.readTimeout = parseSeconds(key, value);
        } else if (key == "write_timeout") {
            o.writeTimeout = parseSeconds(key, value);
        } else if (key == "lock_wait_timeout") {
            o.lockWait = parseSeconds(key, value);
        }
        // Other keys are settings of other drivers; they do not apply here.
    }
    return o;
}

// Reduces the server's column types to five kinds. Strings, enums and other unlisted types become
// Text, or Blob when their character set number is 63.
FieldType fieldType(const MYSQL_FIELD& f) {
    switch (f.type) {
        case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR:
            return FieldType::Integer;
        case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL: case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE:
            return FieldType::Float;
        case MYSQL_TYPE_DATE: case MYSQL_TYPE_TIME: case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_NEWDATE:
            return FieldType::DateTime;
        case MYSQL_TYPE_BIT: case MYSQL_TYPE_GEOMETRY:
            return FieldType::Blob;
        default:
            return f.charsetnr == 63 ? FieldType::Blob : FieldType::Text;   // 63: binary
    }
}

// Builds one definition per result column, in column order, for RowSet::setFields.
std::vector<FieldDef> fieldDefs(MYSQL_RES* r) {
    const unsigned n = mysql_num_fields(r);
    const MYSQL_FIELD* fields = mysql_fetch_fields(r);
    std::vector<FieldDef> defs;
    defs.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        const MYSQL_FIELD& f = fields[i];
        FieldDef d;
        d.name.assign(f.name, f.name_length);
        d.type = fieldType(f);
        unsigned long size = f.length;
        if (d.type == FieldType::Text) {
            // The server gives the length in bytes of the result character set.
            const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(f.charsetnr);
            // Turns bytes into characters: VARCHAR(20) in utf8mb4 arrives as 80 bytes, and with
            // char_maxlen 4 the size becomes 20.
            if (cs && cs->char_maxlen > 1) size /= cs->char_maxlen;
        }
        // f.length can exceed 32 bits where unsigned long is 64-bit (long text columns), so it is
        // capped.
        d.size = static_cast<unsigned>(std::min<unsigned long>(size, 0xFFFFFFFFul));
        d.required = (f.flags & NOT_NULL_FLAG) != 0;
        d.readOnly = f.org_table_length == 0;   // an expression, not a table column
        d.primaryKey = !d.readOnly && (f.flags & PRI_KEY_FLAG) != 0;
        defs.push_back(std::move(d));
    }
    return defs;
}

// Reads and drops whatever results follow the first (a procedure call ends with one more).
void drainResults(MYSQL* m, std::string_view statement) {
    // The handle accepts no new statement until every pending result has been read, so each one is
    // fetched to its end. rc > 0 is an error and rc < 0 means no more results.
    while (mysql_more_results(m)) {
        const int rc = mysql_next_result(m);
        if (rc > 0) raise(m, statement);
        if (rc < 0) break;
        if (mysql_field_count(m) > 0) {
            ResultPtr r(mysql_use_result(m));
            if (!r) raise(m, statement);
            while (mysql_fetch_row(r.get())) {}
            if (mysql_errno(m)) raise(m, statement);
        }
    }
}

}  // namespace

// handle is null while disconnected; connect fills it, disconnect empties it.
struct Connection::Impl {
    HandlePtr handle;

    // Connects on first use with the settings as they are now; a failure to connect throws out of
    // the statement call.
    MYSQL* live(Connection& c) {
        if (!handle) c.connect();
        return handle.get();
    }
};

Connection::Connection(std::string name) : impl_(std::make_unique<Impl>()), name_(std::move(name)) {}

// Attached queries hear of the loss before the list is dropped, and owned connections are
// destroyed with this one.
Connection::~Connection() {
    disconnect();
    for (Query* q : queries_) q->connectionGone();
    queries_.clear();
    owned_.clear();
}

// Each owned connection lives in its own unique_ptr, so the returned reference stays valid while
// the vector grows, until freeOwned or this connection's destruction.
Connection& Connection::createOwned(std::string name) {
    owned_.push_back(std::make_unique<Connection>(std::move(name)));
    owned_.back()->owner_ = this;
    return *owned_.back();
}

// A connection not owned here, or one already freed, is ignored, so a second free does nothing.
void Connection::freeOwned(Connection& owned) noexcept {
    const auto it = std::find_if(owned_.begin(), owned_.end(), [&](const auto& c) { return c.get() == &owned; });
    if (it == owned_.end()) return;
    std::unique_ptr<Connection> gone = std::move(*it);   // out of the list before it is destroyed
    owned_.erase(it);
}

bool Connection::owns(const Connection& c) const noexcept {
    return std::any_of(owned_.begin(), owned_.end(), [&](const auto& o) { return o.get() == &c; });
}

// Every check on the settings runs before a handle exists, so a bad setting fails with nothing to
// close. The protocol test is a case-insensitive substring: "MySQL-5" passes, "sqlite" throws.
void Connection::connect() {
    if (impl_->handle) return;
    if (lower(protocol).find("mysql") == std::string::npos)
        throw Error("Protocol '" + protocol + "' is not supported (only mysql protocols connect)");
    // An emptied host name must never fall back to a local default server.
    if (hostName.empty()) throw Error("Connection '" + name_ + "' has no host name");
    const Options o = parseProperties(properties);

    initLibrary();
    // From here on, any throw closes the half-made handle through HandlePtr.
    HandlePtr m(mysql_init(nullptr));
    if (!m) throw Error("Out of memory for a database connection");
    MYSQL* h = m.get();
    mysql_optionsv(h, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Forcing TCP keeps a host of "localhost" on the network port instead of a local socket.
    unsigned tcp = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(h, MYSQL_OPT_PROTOCOL, &tcp);
    my_bool noReconnect = 0;
    mysql_optionsv(h, MYSQL_OPT_RECONNECT, &noReconnect);
    unsigned noLocalFiles = 0;
    mysql_optionsv(h, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
    mysql_optionsv(h, MYSQL_OPT_CONNECT_TIMEOUT, &o.connectTimeout);
    mysql_optionsv(h, MYSQL_OPT_READ_TIMEOUT, &o.readTimeout);
    mysql_optionsv(h, MYSQL_OPT_WRITE_TIMEOUT, &o.writeTimeout);
    if (!o.bind.empty() && mysql_optionsv(h, MYSQL_OPT_BIND, o.bind.c_str()) != 0)
        throw Error("Invalid bind address '" + o.bind + "'");
    if (o.lockWait) {
        // The server must give up a lock wait before this client gives up waiting for the answer:
        // a statement the client has called failed must not commit later.
        const unsigned limit = std::max(1u, std::min(o.lockWait, o.readTimeout - 1));
        const std::string init = lockWaitCommand(limit);
        mysql_optionsv(h, MYSQL_INIT_COMMAND, init.c_str());
    }
    // The only authentication plugins the client will answer; any other ends the connection
    // before a credential is sent.
    if (!o.restrictedAuth.empty()) mysql_optionsv(h, MARIADB_OPT_RESTRICTED_AUTH, o.restrictedAuth.c_str());

    // A port of 0 takes the process-wide default.
    const unsigned p = port ? port : defaultPort();
    // No CLIENT_MULTI_STATEMENTS: one statement per call, always.
    if (!mysql_real_connect(h, hostName.c_str(), user.c_str(), password.c_str(),
                            database.empty() ? nullptr : database.c_str(), p, nullptr, CLIENT_MULTI_RESULTS))
        raise(h);
    // The handle is stored and counted only after a successful log-in, so a failed connect leaves
    // connected() false and the count unchanged.
    impl_->handle = std::move(m);
    ++openConnections;
}

// Harmless when not connected; the count drops only when a handle is really closed.
void Connection::disconnect() noexcept {
    if (!impl_->handle) return;
    impl_->handle.reset();
    --openConnections;
}

bool Connection::connected() const noexcept { return impl_->handle != nullptr; }

// A statement that returns a result set has its rows read and dropped and answers 0; otherwise the
// answer is the server's affected-row count.
std::uint64_t Connection::execute(std::string_view sql) {
    MYSQL* m = impl_->live(*this);
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) raise(m, sql);
    std::uint64_t affected = 0;
    if (mysql_field_count(m) > 0) {
        ResultPtr r(mysql_use_result(m));
        if (!r) raise(m, sql);
        while (mysql_fetch_row(r.get())) {}
        if (mysql_errno(m)) raise(m, sql);
    } else {
        affected = mysql_affected_rows(m);
    }
    drainResults(m, sql);
    return affected;
}

RowSet Connection::select(std::string_view sql) {
    MYSQL* m = impl_->live(*this);
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) raise(m, sql);
    // A statement without a result set throws, but only after the results are drained, so the
    // handle stays usable.
    if (mysql_field_count(m) == 0) {
        drainResults(m, sql);
        throw Error("The statement returned no rows to read", 0, {}, std::string(sql));
    }
    RowSet rows;
    {
        // Rows stream straight from the socket into the arena; nothing is buffered twice.
        ResultPtr r(mysql_use_result(m));
        if (!r) raise(m, sql);
        rows.setFields(fieldDefs(r.get()));
        const unsigned n = mysql_num_fields(r.get());
        // A NULL cell is stored as an empty view plus the null flag, so '' and NULL stay apart.
        // mysql_fetch_row returns null both at the end and on an error, hence the errno check
        // after the loop.
        while (MYSQL_ROW row = mysql_fetch_row(r.get())) {
            const unsigned long* len = mysql_fetch_lengths(r.get());
            for (unsigned i = 0; i < n; ++i)
                rows.appendCell(row[i] ? std::string_view(row[i], len[i]) : std::string_view(), row[i] == nullptr);
        }
        if (mysql_errno(m)) raise(m, sql);
    }
    drainResults(m, sql);
    return rows;
}

// Throws instead of connecting, unlike execute and select.
std::uint64_t Connection::serverConnectionId() const {
    if (!impl_->handle) throw Error("Connection '" + name_ + "' is not connected");
    return mysql_thread_id(impl_->handle.get());
}

namespace {
constexpr std::string_view kLockWaitHead = "SET SESSION innodb_lock_wait_timeout=";
constexpr std::string_view kLockWaitTail = ", lock_wait_timeout=";
}  // namespace

// For 29 it gives "SET SESSION innodb_lock_wait_timeout=29, lock_wait_timeout=29".
std::string Connection::lockWaitCommand(unsigned seconds) {
    const std::string n = std::to_string(seconds);
    return std::string(kLockWaitHead) + n + std::string(kLockWaitTail) + n;
}

// The match is exact and case-sensitive on the fixed text. Each number must be 1 to 5 digits, and
// the two numbers need not be equal.
bool Connection::isLockWaitCommand(std::string_view s) {
    if (s.substr(0, kLockWaitHead.size()) != kLockWaitHead) return false;
    s.remove_prefix(kLockWaitHead.size());
    const auto comma = s.find(kLockWaitTail);
    if (comma == std::string_view::npos) return false;
    auto digits = [](std::string_view d) {
        return !d.empty() && d.size() < 6 && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return digits(s.substr(0, comma)) && digits(s.substr(comma + kLockWaitTail.size()));
}

// Like serverConnectionId, it throws when not connected instead of connecting.
std::uint64_t Connection::lastInsertId() const {
    if (!impl_->handle) throw Error("Connection '" + name_ + "' is not connected");
    return mysql_insert_id(impl_->handle.get());
}

std::string Connection::escape(std::string_view text) {
    // Safe for utf8mb4: no multi-byte sequence contains a quote or backslash byte.
    std::string out;
    // The reserve is room for about one escape in eight bytes, plus two.
    out.reserve(text.size() + text.size() / 8 + 2);
    for (char c : text) {
        switch (c) {
            case '\0': out += "\\0"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\x1a': out += "\\Z"; break;
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            default: out += c;
        }
    }
    return out;
}

// A port of 0 restores 3306, not the environment value.
void Connection::setDefaultPort(unsigned port) { defaultPortValue() = port ? port : 3306; }
unsigned Connection::defaultPort() { return defaultPortValue(); }
int Connection::openCount() noexcept { return openConnections; }

// Attaching the same query twice keeps a single entry.
void Connection::attach(Query* q) {
    if (std::find(queries_.begin(), queries_.end(), q) == queries_.end()) queries_.push_back(q);
}

// Removes every entry for q; a query that was never attached is ignored.
void Connection::detach(Query* q) noexcept {
    queries_.erase(std::remove(queries_.begin(), queries_.end(), q), queries_.end());
}


}  // namespace db
