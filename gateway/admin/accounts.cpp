/*
 * Keeps the primary's accounts of the daily logins in step with a run of days. maintainAccounts
 * works out every selector's logins from the day before through the last day. It creates the
 * accounts to make, or gives existing ones a new password hash and grants, and rebuilds any whose
 * SHOW GRANTS differ from dailyGrants. It then drops marker-named accounts outside the kept set
 * and, on each replica, waits for the primary's GTID position before counting the accounts there.
 * Every login and admin secret is fed to a Redactor, and any exception leaves as an AdminError
 * with those secrets replaced by "<login>".
 */
#include "gateway/admin/accounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "db/error.h"
#include "gateway/admin/admin_error.h"
#include "gateway/admin/control.h"
#include "gateway/admin/permissions.h"
#include "gateway/credentials.h"
#include "gateway/site.h"
#include "platform/settings.h"

namespace deviv_admin {

namespace {

// Days are stepped by adding multiples of this to a time of 12:00, which keeps each sum on the
// intended date even on a day an hour longer or shorter.
constexpr long long kDay = 86400;

// A daily login's user name and password, as dailyLoginPair gives them.
struct Login {
    std::string user, pass;
};

// Keeps every daily login and the admin's secrets out of messages.
class Redactor {
public:
    // Empty texts are skipped: find would match an empty string at the same position on every
    // pass, and the replace loop would never end.
    void add(const std::string& secret) {
        if (!secret.empty()) secrets_.insert(secret);
    }
    // Takes the text by value and answers it with each occurrence of each noted secret replaced by
    // "<login>".
    std::string operator()(std::string text) const {
        // Longest first, so that a secret inside another never leaves a piece behind.
        std::vector<std::string> all(secrets_.begin(), secrets_.end());
        // With secrets "ab" and "abcd", "abcd" is replaced first and "abcd!" becomes "<login>!";
        // taking "ab" first would leave "<login>cd!" and show the rest of the longer secret.
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        for (const auto& s : all)
            for (auto pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos))
                text.replace(pos, s.size(), "<login>");
        return text;
    }

private:
    // A set, so a login noted for several days or selectors is searched for once.
    std::set<std::string> secrets_;
};

// Every daily account is named with the host part kAccountHost; the drop step and the replica
// counts compare against that same host.
std::string account(const std::string& user) { return identifier(user) + "@" + identifier(kAccountHost); }

// Database names in a db-level grant are patterns: "_" and "%" must be taken literally.
std::string databasePattern(const std::string& name) {
    std::string out;
    for (char c : name) {
        // Example: a database named shop_1 becomes shop\_1, so the grant matches that database
        // only and not shopx1.
        if (c == '_' || c == '%') out += '\\';
        out += c;
    }
    return identifier(out);
}

// The empty selector is always wanted; mrp and scm_pda are added only when the options ask for
// them.
std::vector<std::string> selectorsWanted(const AccountOptions& o) {
    std::vector<std::string> s{""};
    if (o.mrp) s.push_back("mrp");
    if (o.scmPda) s.push_back("scm_pda");
    return s;
}

std::vector<Login> loginsOf(const std::string& selector, const platform::LocalTime& day) {
    std::vector<Login> out;
    // The empty selector has one rule and the other selectors four, so a day yields one or four
    // logins per selector; dailyLoginPair may throw a SettingsError, which the caller handles.
    const int rules = selector.empty() ? 1 : 4;
    for (int rule = 1; rule <= rules; ++rule) {
        const auto pair = vela_sql_deviv::dailyLoginPair(selector, rule, day);
        out.push_back({pair.user, pair.pass});
    }
    return out;
}

// What SHOW GRANTS tells about an account, against what it should hold.
struct GrantState {
    // Stays true only when every line shown is expected (apart from the bare USAGE line) and every
    // expected line is shown.
    bool exact = true;
    std::vector<std::string> roles;   // "`role`" texts granted to it
    // Set when a SET DEFAULT ROLE line is seen, so the repair can reset the default role.
    bool defaultRole = false;
    std::vector<std::string> foreign;   // grants it should not hold, without the account
};

// Compares each SHOW GRANTS line with the exact texts in `expected`, so any difference in wording
// counts as a mismatch.
GrantState grantState(db::Connection& c, const std::string& acct, const std::set<std::string>& expected) {
    GrantState st;
    std::set<std::string> seen;
    const db::RowSet rows = c.select("SHOW GRANTS FOR " + acct);
    const std::string usage = "GRANT USAGE ON *.* TO " + acct;
    const std::string to = " TO " + acct;
    for (std::size_t i = 0; i < rows.rowCount(); ++i) {
        const std::string line(rows.cell(i, 0));
        // The bare USAGE line that every account shows is not compared; USAGE WITH GRANT OPTION
        // is.
        if (line.rfind(usage, 0) == 0 && line.find("GRANT OPTION") == std::string::npos) continue;
        if (expected.count(line)) {
            seen.insert(line);
            continue;
        }
        st.exact = false;
        const auto toPos = line.rfind(to);
        // The head is the line up to its last " TO account"; a line without that part (SET DEFAULT
        // ROLE ... FOR account) is cut at " FOR ". Example: "GRANT `r1` TO `u`@`127.%`" gives
        // "GRANT `r1`".
        const std::string head =
            toPos == std::string::npos ? line.substr(0, line.find(" FOR ")) : line.substr(0, toPos);
        if (line.rfind("SET DEFAULT ROLE", 0) == 0)
            st.defaultRole = true;
        else if (head.rfind("GRANT ", 0) == 0 && head.find(" ON ") == std::string::npos)
            st.roles.push_back(head.substr(6));
        // Every unexpected line goes to foreign, role and default-role lines included, so that a
        // line still left after the repair can be reported.
        st.foreign.push_back(head);
    }
    // A missing expected grant makes the state inexact even when no foreign line was seen.
    if (seen.size() != expected.size()) st.exact = false;
    return st;
}

// Each grant is a separate statement; GRANT only adds privileges, so nothing the account holds is
// taken away here.
void grantAll(db::Connection& c, const std::string& acct, const std::vector<std::string>& grants) {
    for (const auto& g : grants) c.execute("GRANT " + g + " TO " + acct);
}

// Looks up each schema.table in information_schema, one query per pair, and answers the absent
// ones in the order given.
std::vector<std::string> missingTables(db::Connection& c,
                                       const std::vector<std::pair<std::string, std::string>>& tables) {
    std::vector<std::string> missing;
    for (const auto& [schema, table] : tables) {
        const db::RowSet r = c.select("SELECT 1 FROM information_schema.tables WHERE table_schema = " + quoted(schema) +
                                      " AND table_name = " + quoted(table));
        if (r.rowCount() == 0) missing.push_back(schema + "." + table);
    }
    return missing;
}

std::string firstCell(db::Connection& c, const std::string& sql) {
    const db::RowSet r = c.select(sql);
    // Answers empty when the result has no row or no column.
    return r.rowCount() && r.columnCount() ? std::string(r.cell(0, 0)) : std::string();
}

// The server's native password hash ("*" and the upper-case hexadecimal SHA1 of the SHA1 of the
// password), so that the statements that replicate (and stay in the binary logs) never carry the
// password itself. Made here: asking the server for it would put the password in its query log.
std::string passwordHash(const std::string& password) {
    unsigned char once[EVP_MAX_MD_SIZE], twice[EVP_MAX_MD_SIZE];
    unsigned n = 0, m = 0;
    // Requiring m == 20 makes the hash exactly 40 hexadecimal digits after the "*".
    if (EVP_Digest(password.data(), password.size(), once, &n, EVP_sha1(), nullptr) != 1 ||
        EVP_Digest(once, n, twice, &m, EVP_sha1(), nullptr) != 1 || m != 20)
        throw AdminError("cannot make a password hash");
    // The single digest is wiped before it goes out of scope.
    OPENSSL_cleanse(once, sizeof once);
    std::string hash = "*";
    for (unsigned i = 0; i < m; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", twice[i]);
        hash += pair;
    }
    // Answered already quoted, ready to follow IDENTIFIED BY PASSWORD.
    return quoted(hash);
}

}  // namespace

platform::LocalTime parseDay(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // Ten characters, exactly three fields read and dashes at positions 4 and 7 together require
    // the YYYY-MM-DD layout.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || text[4] != '-' ||
        text[7] != '-')
        throw AdminError("day '" + text + "' must read YYYY-MM-DD");
    const platform::LocalTime day{y, m, d, 12, 0, 0};
    const platform::LocalTime same = day.plusSeconds(0);
    // A date that plusSeconds(0) does not hand back with the same year, month and day does not
    // exist in the calendar and is refused.
    if (m < 1 || m > 12 || d < 1 || same.month != m || same.day != d || same.year != y)
        throw AdminError("day '" + text + "' is not a calendar date");
    return day;
}

std::string dayText(const platform::LocalTime& day) { return day.format("%Y-%m-%d"); }

// Builds the grants in the form SHOW GRANTS prints between "GRANT " and " TO ", because grantState
// compares the two texts character for character.
std::vector<std::string> dailyGrants(const std::vector<std::string>& admitted,
                                     const std::vector<std::string>& launcherDatabases, bool launcherPasswords) {
    std::vector<std::string> g;
    for (const auto& d : admitted) g.push_back("SELECT, INSERT, UPDATE, DELETE ON " + databasePattern(d) + ".*");
    // The gateway reads its registration and stamps the version it runs with; nothing else.
    g.push_back("SELECT, UPDATE (`deviv_ver_real`) ON `velabase`.`update_engine`");
    g.push_back("SELECT ON `pointsdb`.`deviv_db_list`");
    // The launcher signs in with the general login.
    g.push_back(std::string(launcherPasswords ? "SELECT, INSERT, UPDATE" : "SELECT") +
                " ON `velabase`.`launcher_users`");
    // Each launcher database gets read access to its hr_members table only.
    for (const auto& d : launcherDatabases) g.push_back("SELECT ON " + identifier(d) + ".`hr_members`");
    return g;
}

AccountReport maintainAccounts(db::Connection& primary, const AccountOptions& o, const Connector& connect) {
    // Zero days means only the first day; the day before is still kept.
    if (o.days < 0) throw AdminError("the number of days must not be negative");
    AccountReport rep;
    Redactor redact;
    // The admin connection's own user and password are secrets too, so they never appear in a
    // problem or an error.
    redact.add(primary.user);
    redact.add(primary.password);

    // Rebuilt at 12:00 whatever time `from` holds. For a first day D and days 2, the last day is
    // D+2 and logins are kept from D−1.
    const platform::LocalTime from{o.from.year, o.from.month, o.from.day, 12, 0, 0};
    const platform::LocalTime last = from.plusSeconds(kDay * o.days);
    const platform::LocalTime before = from.plusSeconds(-kDay);
    rep.firstDay = dayText(from);
    rep.lastDay = dayText(last);
    rep.keptFrom = dayText(before);

    // The logins to make, and every login to keep: the run's days and the day before, for every
    // selector the settings know (an unrequested one may serve a session right now).
    std::vector<Login> make;
    std::map<std::string, std::string> passOf;
    std::set<std::string> keep;
    // Every login is noted whether it is made or not. A user name met again must carry the same
    // password, since one account holds one, and a clash stops the run before any change.
    auto note = [&](const Login& l) {
        redact.add(l.user);
        redact.add(l.pass);
        const auto [it, fresh] = passOf.emplace(l.user, l.pass);
        if (!fresh && it->second != l.pass)
            throw AdminError("two daily logins share a user name with different passwords: change the base logins");
        keep.insert(l.user);
    };
    const auto wanted = selectorsWanted(o);
    // All three selectors are walked so that their logins go into keep; only the wanted selectors
    // add to make.
    for (const std::string selector : {"", "mrp", "scm_pda"}) {
        const bool want = std::find(wanted.begin(), wanted.end(), selector) != wanted.end();
        // k runs from −1 (the day before, which is kept but not made) to days; days 2 gives k =
        // −1, 0, 1, 2.
        for (long long k = -1; k <= o.days; ++k) {
            std::vector<Login> logins;
            try {
                logins = loginsOf(selector, from.plusSeconds(kDay * k));
            } catch (const platform::SettingsError&) {
                // A SettingsError ends the run for a wanted selector; for any other selector, its
                // remaining days are skipped.
                if (want) throw;
                break;   // this site has no logins of that selector
            }
            for (const auto& l : logins) {
                note(l);
                const bool planned =
                    std::any_of(make.begin(), make.end(), [&](const Login& m) { return m.user == l.user; });
                // A user name already planned (the same login on two days) is made only once.
                if (want && k >= 0 && !planned) make.push_back(l);
            }
        }
    }
    // Every account whose user name starts with this marker counts as a daily login and may be
    // dropped.
    const std::string marker = vela_sql_deviv::scrambleRule().marker;

    try {
        requireWritable(primary);
        const auto rows = readDbList(primary);
        for (const auto& d : admittedDatabases(rows)) {
            try {
                checkDatabaseName(d);
                rep.databases.push_back(d);
            } catch (const AdminError& e) {
                // A refused database name is reported and left out of the grants; the other
                // databases still go ahead.
                rep.problems.push_back(std::string("admitted database not granted: ") + e.what());
            }
        }
        if (rows.size() > 1)
            rep.problems.push_back("pointsdb.deviv_db_list holds " + std::to_string(rows.size()) +
                                   " rows; the logins get the databases of all of them, the gateway reads only one");

        std::vector<std::pair<std::string, std::string>> required{
            {"velabase", "update_engine"}, {"pointsdb", "deviv_db_list"}, {"velabase", "launcher_users"}};
        // A missing table stops the run before any account statement has been sent.
        if (const auto missing = missingTables(primary, required); !missing.empty())
            throw AdminError("table " + missing.front() + " does not exist on " + primary.hostName +
                             ": load schema/*.sql first");
        std::vector<std::string> hrDatabases;
        for (const auto& d : o.launcherDatabases) {
            // Empty and repeated names are skipped; a database without hr_members is reported and
            // gets no grant.
            if (d.empty() || std::find(hrDatabases.begin(), hrDatabases.end(), d) != hrDatabases.end()) continue;
            if (missingTables(primary, {{d, "hr_members"}}).empty())
                hrDatabases.push_back(d);
            else
                rep.problems.push_back("table " + d + ".hr_members does not exist: the launcher cannot sign in there");
        }

        const auto grants = dailyGrants(rep.databases, hrDatabases, o.launcherPasswords);
        std::set<std::string> existing;
        std::vector<std::pair<std::string, std::string>> markerAccounts;
        const db::RowSet accounts = primary.select("SELECT User, Host, is_role FROM mysql.user");
        for (std::size_t i = 0; i < accounts.rowCount(); ++i) {
            const std::string user(accounts.cell(i, 0)), host(accounts.cell(i, 1));
            // Roles share mysql.user with accounts and are skipped.
            if (accounts.cell(i, 2) == "Y") continue;
            // existing holds only users on kAccountHost, while markerAccounts takes marker users
            // on any host, so that such a user on another host can be dropped.
            if (host == kAccountHost) existing.insert(user);
            if (user.rfind(marker, 0) == 0) {
                redact.add(user);
                markerAccounts.emplace_back(user, host);
            }
        }

        for (const auto& l : make) {
            const std::string acct = account(l.user);
            std::set<std::string> expected;
            // The exact lines SHOW GRANTS should print for this account.
            for (const auto& g : grants) expected.insert("GRANT " + g + " TO " + acct);
            // A new account gets its hash and its grants, with nothing to compare.
            if (!existing.count(l.user)) {
                primary.execute("CREATE USER " + acct + " IDENTIFIED BY PASSWORD " + passwordHash(l.pass));
                grantAll(primary, acct, grants);
                ++rep.created;
                continue;
            }
            // Adding first keeps a session of this login working while the account is refreshed.
            primary.execute("ALTER USER " + acct + " IDENTIFIED BY PASSWORD " + passwordHash(l.pass));
            grantAll(primary, acct, grants);
            GrantState st = grantState(primary, acct, expected);
            // An account whose grants already match exactly is counted as refreshed.
            if (st.exact) {
                ++rep.refreshed;
                continue;
            }
            // Otherwise every privilege, role and default role is revoked and the grants are made
            // again, and the account is counted as repaired.
            primary.execute("REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + acct);
            for (const auto& role : st.roles) primary.execute("REVOKE " + role + " FROM " + acct);
            if (st.defaultRole) primary.execute("SET DEFAULT ROLE NONE FOR " + acct);
            grantAll(primary, acct, grants);
            ++rep.repaired;
            st = grantState(primary, acct, expected);
            // Whatever still differs after the repair is beyond these statements and is reported
            // line by line.
            if (!st.exact)
                for (const auto& f : st.foreign)
                    rep.problems.push_back("an account of " + rep.firstDay + ".." + rep.lastDay +
                                           " keeps a grant this tool cannot remove: " + f);
        }

        // CURRENT_USER() answers user@host, the form the check below compares, so the admin's own
        // account is never dropped even when it carries the marker.
        const std::string self = firstCell(primary, "SELECT CURRENT_USER()");
        std::string gone;
        for (const auto& [user, host] : markerAccounts) {
            // A kept login survives only on kAccountHost; the same user name on another host is
            // dropped.
            if (keep.count(user) && host == kAccountHost) continue;
            if (self == user + "@" + host) continue;
            primary.execute("DROP USER " + identifier(user) + "@" + identifier(host));
            // gone collects ('user', 'host') pairs for the replica check's (User, Host) IN list.
            gone += (gone.empty() ? "(" : ", (") + quoted(user) + ", " + quoted(host) + ")";
            ++rep.dropped;
        }

        // CREATE USER, GRANT and DROP USER replicate: check that the replicas have them.
        const std::string position = firstCell(primary, "SELECT @@global.gtid_binlog_pos");
        std::string made;
        for (const auto& l : make) made += (made.empty() ? "" : ", ") + quoted(l.user);
        for (const auto& replica : o.replicas) {
            // Empty names and the primary itself are not checked.
            if (replica.empty() || replica == primary.hostName) continue;
            try {
                auto r = connect(replica);
                const std::string waited = firstCell(*r, "SELECT MASTER_GTID_WAIT(" + quoted(position) + ", " +
                                                              std::to_string(o.replicaWaitSeconds) + ")");
                // MASTER_GTID_WAIT answers 0 once the position is reached and -1 on timeout; any
                // answer other than "0" is reported.
                if (waited != "0") {
                    rep.problems.push_back("replica " + replica + " has not caught up within " +
                                           std::to_string(o.replicaWaitSeconds) + " s");
                    continue;
                }
                const std::string present =
                    made.empty() ? "0"
                                 : firstCell(*r, "SELECT COUNT(*) FROM mysql.user WHERE Host = " +
                                                     quoted(kAccountHost) + " AND User IN (" + made + ")");
                const std::string left =
                    gone.empty() ? "0"
                                 : firstCell(*r, "SELECT COUNT(*) FROM mysql.user WHERE (User, Host) IN (" + gone +
                                                     ")");
                // With nothing made, present is "0", which equals make.size(). Every made user
                // must be present and no dropped pair may remain.
                if (present != std::to_string(make.size()) || left != "0")
                    rep.problems.push_back("replica " + replica + " does not have the accounts the primary has");
                else
                    rep.replicasOk.push_back(replica);
            } catch (const std::exception& e) {
                // A replica that fails is reported with its secrets redacted, and the remaining
                // replicas are still checked.
                rep.problems.push_back("replica " + replica + " cannot be checked: " + redact(e.what()));
            }
        }
    } catch (const std::exception& e) {
        // Any failure, including one carrying a statement's text, leaves only as an AdminError
        // with every noted secret replaced.
        throw AdminError(redact(e.what()));
    }
    return rep;
}

}  // namespace deviv_admin
