/*
 * Manages employees across the site's HR databases and their server sign-in accounts (user and
 * fixed host from the signin layer, ed25519 plugin). Adding writes hr_members in every HR database
 * inside one transaction. Retiring drops the account before marking the rows. Setting a password
 * gives the account a random one-time password and then signs in as the employee, so the server
 * itself judges the real password. A failure there undoes the account change, and success ends
 * with vela::enrol. The block scan probes each account with a password-less connection and sorts
 * the server's refusals.
 */
#include "admin/employees.h"

#include <openssl/rand.h>

#include <fmt/format.h>

#include "db/error.h"
#include "admin/admin_error.h"
#include "signin/signin.h"

namespace deviv_admin {

namespace {

using db::literal;

// Server error codes compared against db::Error::code(): 1819 is a password refused by the policy,
// 1062 a duplicate key.
constexpr unsigned kPolicyRefused = 1819, kBlocked = 4150, kPluginNotAllowed = 5010, kDuplicate = 1062;
// Counted in characters through utf8Length, not in bytes.
constexpr std::size_t kMaxName = 50;   // hr_members.hr_m_name

// The name is spliced into SQL unquoted, so only ASCII letters, digits and "_" pass. An empty name
// passes the loop, hence the check after it.
std::string plainDatabase(const std::string& name) {
    for (char ch : name)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'))
            throw AdminError("database name \"" + name + "\" is not a plain name");
    if (name.empty()) throw AdminError("empty database name");
    return name;
}

// accountNameProblem answers an empty string for an acceptable code, otherwise the reason, which
// becomes the error text.
std::string requireCode(const std::string& code) {
    if (const std::string why = vela::accountNameProblem(code); !why.empty()) throw AdminError(why);
    return code;
}

// Counts every byte that is not a continuation byte (10xxxxxx). "Zoë" has 4 bytes and counts 3.
std::size_t utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

// Takes each sequence's length from its lead byte (1 to 4) and refuses a stray continuation byte,
// a truncated tail or a continuation byte of the wrong form.
bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (!len || i + len > s.size()) return false;
        for (int k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Employees' retirement needs the column of schema version 5.
void requireRetiredColumn(db::Connection& admin, const std::string& hrDatabase) {
    // Looks for the hr_m_retired column in information_schema rather than trusting a recorded
    // schema version.
    const db::RowSet r = admin.select(
        "SELECT 1 FROM information_schema.columns WHERE table_schema = " + literal(hrDatabase) +
        " AND table_name = 'hr_members' AND column_name = 'hr_m_retired'");
    if (r.rowCount() == 0)
        throw AdminError(hrDatabase + ".hr_members has no retirement column (an older schema): run "
                                      "`deviv-admin schema upgrade` first");
}

// Each of the 24 random bytes picks one of the 62 characters by b % 62, after a fixed "Tmp-9"
// prefix, giving 29 characters. A RAND_bytes failure refuses rather than falling back.
std::string randomPassword() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw AdminError("no random bytes for a one-time password");
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out = "Tmp-9";   // every character class, should a policy judge it
    for (unsigned char b : bytes) out += digits[b % 62];
    return out;
}

struct AccountRow {
    std::string authentication;
    bool expired = false;
};
// Anything but exactly one row counts as no account. The expired flag is true only for "Y".
std::optional<AccountRow> accountRow(db::Connection& admin, const std::string& user) {
    const db::RowSet r = admin.select("SELECT authentication_string, password_expired FROM mysql.user WHERE User = " +
                                      literal(user) + " AND Host = " + literal(vela::kEmployeeHost));
    if (r.rowCount() != 1) return std::nullopt;
    return AccountRow{std::string(r.cell(0, 0)), r.cell(0, 1) == "Y"};
}

// A code that passes requireCode but has no account user is still refused, with the same problem
// text.
std::string userOf(const std::string& code) {
    const auto user = vela::accountUser(requireCode(code));
    if (!user) throw AdminError(vela::accountNameProblem(code));
    return *user;
}

}  // namespace

// Both parts are quoted literals, giving the 'user'@'host' form that CREATE, ALTER and DROP USER
// take.
std::string employeeAccount(const std::string& code) {
    return literal(userOf(code)) + "@" + literal(vela::kEmployeeHost);
}

bool hasAccount(db::Connection& admin, const std::string& code) {
    return accountRow(admin, userOf(code)).has_value();
}

// The name must not be blank or whitespace only, must be valid UTF-8, must have at most 50
// characters and no byte below 0x20. On a db::Error the transaction is rolled back, and a
// duplicate key is reported by code; other errors go on unchanged.
void addEmployee(db::Connection& admin, const std::vector<std::string>& hrDatabases, const std::string& code,
                 const std::string& name) {
    requireCode(code);
    if (name.empty() || name.find_first_not_of(" \t") == std::string::npos)
        throw AdminError("the employee's name is empty");
    if (!validUtf8(name)) throw AdminError("the employee's name is not valid UTF-8 text");
    if (utf8Length(name) > kMaxName)
        throw AdminError(fmt::format("the employee's name has {} characters; at most {} fit", utf8Length(name),
                                     kMaxName));
    for (char ch : name)
        if (static_cast<unsigned char>(ch) < 0x20) throw AdminError("the employee's name holds a control character");
    admin.execute("START TRANSACTION");
    try {
        for (const auto& d : hrDatabases)
            admin.execute("INSERT INTO " + plainDatabase(d) + ".hr_members (hr_m_code, hr_m_name) VALUES (" +
                          literal(code) + ", " + literal(name) + ")");
        admin.execute("COMMIT");
    } catch (const db::Error& e) {
        admin.execute("ROLLBACK");
        if (e.code() == kDuplicate) throw AdminError("employee " + code + " is already in hr_members");
        throw;
    }
}

// The join compares BINARY, so account names match case by case. An employee without an account
// gets User NULL, reading as false, and password_expired 'N'. An unset retirement day reads as "".
std::vector<Employee> listEmployees(db::Connection& admin, const std::string& hrDatabase) {
    const std::string d = plainDatabase(hrDatabase);
    requireRetiredColumn(admin, d);
    const db::RowSet rows = admin.select(
        "SELECT m.hr_m_code, COALESCE(m.hr_m_name, ''), COALESCE(DATE_FORMAT(m.hr_m_retired, '%Y-%m-%d'), ''), "
        "u.User IS NOT NULL, COALESCE(u.password_expired, 'N') FROM " + d + ".hr_members m LEFT JOIN mysql.user u "
        "ON BINARY u.User = BINARY CONCAT(" + literal(vela::kEmployeePrefix) + ", m.hr_m_code) AND u.Host = " +
        literal(vela::kEmployeeHost) + " ORDER BY m.hr_m_code");
    std::vector<Employee> out;
    for (std::size_t i = 0; i < rows.rowCount(); ++i)
        out.push_back({std::string(rows.cell(i, 0)), std::string(rows.cell(i, 1)), std::string(rows.cell(i, 2)),
                       rows.cell(i, 3) == "1", rows.cell(i, 4) == "Y"});
    return out;
}

// hrDatabases must not be empty, since front() is the database read for the check and the reported
// day. The UPDATE touches only rows whose day is NULL, so a second retirement keeps the first day,
// and rep.already tells the caller so.
RetireReport retireEmployee(db::Connection& admin, const std::vector<std::string>& hrDatabases,
                            const std::string& code) {
    requireCode(code);
    const std::string first = plainDatabase(hrDatabases.front());
    requireRetiredColumn(admin, first);
    const db::RowSet r = admin.select("SELECT COALESCE(DATE_FORMAT(hr_m_retired, '%Y-%m-%d'), '') FROM " + first +
                                      ".hr_members WHERE hr_m_code = " + literal(code));
    if (r.rowCount() != 1) throw AdminError("employee " + code + " is not in " + first + ".hr_members");
    RetireReport rep;
    rep.already = !r.cell(0, 0).empty();
    // His sign-in goes first: were the row marked and the drop then refused, he could still sign in.
    if (hasAccount(admin, code)) {
        admin.execute("DROP USER " + employeeAccount(code));
        rep.accountDropped = true;
    }
    for (const auto& d : hrDatabases)
        admin.execute("UPDATE " + plainDatabase(d) + ".hr_members SET hr_m_retired = CURDATE() WHERE hr_m_code = " +
                      literal(code) + " AND hr_m_retired IS NULL");
    // Read again from the first database, so the day reported is the one stored, old or new.
    const db::RowSet day = admin.select("SELECT DATE_FORMAT(hr_m_retired, '%Y-%m-%d') FROM " + first +
                                        ".hr_members WHERE hr_m_code = " + literal(code));
    rep.day = std::string(day.cell(0, 0));
    return rep;
}

// `before` snapshots the account (hash and expiry) so that undo can restore it exactly, or drop an
// account this call created.
void setEmployeePassword(db::Connection& admin, const std::vector<std::string>& hrDatabases,
                         const std::string& code, const std::string& password, bool expire) {
    const std::string user = userOf(code);
    const std::string acct = employeeAccount(code);
    const auto before = accountRow(admin, user);
    vela::Secret once(randomPassword());
    const std::string onceHash = literal(vela::ed25519Hash(once.text));

    // A one-time password he never learns, so that the account can set the real one itself.
    if (before)
        admin.execute("ALTER USER " + acct + " IDENTIFIED VIA ed25519 USING " + onceHash);
    else
        admin.execute("CREATE USER " + acct + " IDENTIFIED VIA ed25519 USING " + onceHash);

    auto undo = [&] {
        if (!before) {
            admin.execute("DROP USER IF EXISTS " + acct);
            return;
        }
        admin.execute("ALTER USER " + acct + " IDENTIFIED VIA ed25519 USING " + literal(before->authentication));
        if (before->expired) admin.execute("ALTER USER " + acct + " PASSWORD EXPIRE");
    };

    try {
        // A separate session signed in as the employee with the one-time password, so the SET
        // PASSWORD below runs as that account.
        db::Connection self("deviv_admin_password");
        self.hostName = admin.hostName;
        self.port = admin.port;
        self.user = user;
        self.password = once.text;
        self.properties = {"codepage=utf8mb4", "connect_timeout=10"};
        self.connect();
        try {
            // The server judges the clear password (its password policy plugins) and logs only
            // the hash.
            self.execute("SET PASSWORD = PASSWORD(" + literal(password) + ")");
        } catch (const db::Error& e) {
            // The error keeps the statement, which holds the password: only its text goes on.
            if (e.code() != kPolicyRefused) throw AdminError(std::string("setting the password failed: ") + e.what());
            // Collects the other warnings' messages (column 2), leaving out the 1819 warning,
            // whose text the error already carries. A failure to read them is ignored so the
            // policy error still reaches the admin.
            std::string reasons;
            try {
                const db::RowSet w = self.select("SHOW WARNINGS");
                for (std::size_t i = 0; i < w.rowCount(); ++i) {
                    const std::string text(w.cell(i, 2));
                    if (w.cell(i, 1) != std::to_string(kPolicyRefused)) reasons += "\n  " + text;
                }
            } catch (const db::Error&) {
            }
            throw AdminError("the server's password policy refuses this password: " + std::string(e.what()) +
                             reasons + "\nnothing was changed; choose a longer password with capital and small "
                                       "letters, digits and a sign, not one he used before");
        }
    } catch (...) {
        // Any failure after the account change, including a failed sign-in or a policy refusal,
        // puts the account back before rethrowing.
        undo();
        throw;
    }
    // His account holds one right, reading his own row; the same password again, as its hash,
    // which also lifts a block on every server.
    vela::enrol(admin, hrDatabases, code, password);
    // Expiry comes after enrol, so the final state is the new password, marked expired.
    if (expire) admin.execute("ALTER USER " + acct + " PASSWORD EXPIRE");
}

// The server statement needs an existing account, so a missing one is refused with a hint instead.
void unblockEmployee(db::Connection& admin, const std::string& code) {
    if (!hasAccount(admin, code)) throw AdminError("employee " + code + " has no sign-in (set-password enrols him)");
    admin.execute("ALTER USER " + employeeAccount(code) + " ACCOUNT UNLOCK");
}

void expireEmployee(db::Connection& admin, const std::string& code) {
    if (!hasAccount(admin, code)) throw AdminError("employee " + code + " has no sign-in (set-password enrols him)");
    admin.execute("ALTER USER " + employeeAccount(code) + " PASSWORD EXPIRE");
}

// Probes every account on every host with no password and restricted_auth limited to
// mysql_native_password. A refusal with kBlocked records the employee (code without the prefix) as
// blocked. kPluginNotAllowed is the ordinary outcome and is passed over. A successful sign-in, or
// any other error, is listed as unknown; client-side codes 2000..2999 keep their text and others
// only their number. accounts counts accounts, not probes.
BlockScan scanBlocked(db::Connection& admin, const std::string& hrDatabase, const std::vector<std::string>& hosts,
                      unsigned port) {
    const std::string d = plainDatabase(hrDatabase);
    // Only ed25519 accounts: a probe is a failed password attempt for any other kind.
    const db::RowSet rows = admin.select(
        "SELECT u.User, COALESCE(m.hr_m_name, '') FROM mysql.user u LEFT JOIN " + d + ".hr_members m ON BINARY CONCAT(" +
        literal(vela::kEmployeePrefix) + ", m.hr_m_code) = BINARY u.User WHERE u.User LIKE 'emp\\_%' "
        "AND u.Host = " + literal(vela::kEmployeeHost) + " AND u.plugin = 'ed25519' ORDER BY u.User");
    BlockScan scan;
    scan.accounts = static_cast<int>(rows.rowCount());
    const std::size_t prefix = std::string(vela::kEmployeePrefix).size();
    for (const auto& host : hosts) {
        for (std::size_t i = 0; i < rows.rowCount(); ++i) {
            db::Connection probe("deviv_admin_probe");
            probe.hostName = host;
            probe.port = port;
            probe.user = std::string(rows.cell(i, 0));
            probe.properties = {"codepage=utf8mb4", "connect_timeout=5", "restricted_auth=mysql_native_password"};
            try {
                probe.connect();
                scan.unknown.push_back(host + ": " + probe.user + " signed in without a password");
            } catch (const db::Error& e) {
                if (e.code() == kBlocked)
                    scan.blocked.push_back({probe.user.substr(prefix), std::string(rows.cell(i, 1)), host});
                else if (e.code() != kPluginNotAllowed)
                    scan.unknown.push_back(fmt::format("{}: {}", host, e.code() >= 2000 && e.code() < 3000
                                                                          ? std::string(e.what())
                                                                          : "error " + std::to_string(e.code())));
            }
            // Stops probing this host once its latest unknown entry is an error rather than a
            // password-less sign-in.
            if (!scan.unknown.empty() && scan.unknown.back().rfind(host + ":", 0) == 0 &&
                scan.unknown.back().find("signed in") == std::string::npos)
                break;   // the server does not answer: the other accounts would say the same
        }
    }
    return scan;
}

}  // namespace deviv_admin
