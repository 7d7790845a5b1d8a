#include "admin/accounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>

#include "db/error.h"
#include "admin/admin_error.h"
#include "admin/control.h"
#include "admin/permissions.h"
#include "site/credentials.h"
#include "site/site.h"
#include "gateway/statement_scan.h"
#include "platform/settings.h"

namespace deviv_admin {

namespace {

constexpr long long kDay = 86400;

struct Login {
    std::string user, pass;
};

// Keeps every daily login and the admin's secrets out of messages.
class Redactor {
public:
    void add(const std::string& secret) {
        if (!secret.empty()) secrets_.insert(secret);
    }
    std::string operator()(std::string text) const {
        // Longest first, so that a secret inside another never leaves a piece behind.
        std::vector<std::string> all(secrets_.begin(), secrets_.end());
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        for (const auto& s : all)
            for (auto pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos))
                text.replace(pos, s.size(), "<login>");
        return text;
    }

private:
    std::set<std::string> secrets_;
};

std::string account(const std::string& user, const std::string& host) {
    return identifier(user) + "@" + identifier(host);
}

// One account entry per workstation: wrong passwords block only the entry of the address they
// came from, and an address the site does not list matches no entry at all.
std::vector<std::string> accountHosts() {
    std::vector<std::string> hosts = vela_sql_deviv::site().dailyAccountHosts();
    if (hosts.empty()) throw AdminError("the site lists no workstation (site.workstations)");
    return hosts;
}

bool listed(const std::vector<std::string>& hosts, const std::string& host) {
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

std::vector<std::string> selectorsWanted(const AccountOptions& o) {
    std::vector<std::string> s{""};
    if (o.mrp) s.push_back("mrp");
    if (o.scmPda) s.push_back("scm_pda");
    return s;
}

std::vector<Login> loginsOf(const std::string& selector, const platform::LocalTime& day) {
    std::vector<Login> out;
    const int rules = selector.empty() ? 1 : 4;
    for (int rule = 1; rule <= rules; ++rule) {
        const auto pair = vela_sql_deviv::dailyLoginPair(selector, rule, day);
        out.push_back({pair.user, pair.pass});
    }
    return out;
}

// What SHOW GRANTS tells about an account, against what it should hold.
struct GrantState {
    bool exact = true;
    std::vector<std::string> roles;   // "`role`" texts granted to it
    bool defaultRole = false;
    std::vector<std::string> foreign;   // grants it should not hold, without the account
    std::vector<bool> grantOption;      // of each foreign line: given WITH GRANT OPTION
    std::vector<std::string> missing;   // expected lines it does not hold
};

GrantState grantState(db::Connection& c, const std::string& acct, const std::set<std::string>& expected) {
    GrantState st;
    std::set<std::string> seen;
    const db::RowSet rows = c.select("SHOW GRANTS FOR " + acct);
    const std::string usage = "GRANT USAGE ON *.* TO " + acct;
    const std::string to = " TO " + acct;
    for (std::size_t i = 0; i < rows.rowCount(); ++i) {
        const std::string line(rows.cell(i, 0));
        if (line.rfind(usage, 0) == 0 && line.find("GRANT OPTION") == std::string::npos) continue;
        if (expected.count(line)) {
            seen.insert(line);
            continue;
        }
        st.exact = false;
        const auto toPos = line.rfind(to);
        const std::string head =
            toPos == std::string::npos ? line.substr(0, line.find(" FOR ")) : line.substr(0, toPos);
        if (line.rfind("SET DEFAULT ROLE", 0) == 0)
            st.defaultRole = true;
        else if (head.rfind("GRANT ", 0) == 0 && head.find(" ON ") == std::string::npos)
            st.roles.push_back(head.substr(6));
        st.foreign.push_back(head);
        st.grantOption.push_back(line.find("WITH GRANT OPTION") != std::string::npos);
    }
    for (const auto& e : expected)
        if (!seen.count(e)) st.missing.push_back(e);
    if (!st.missing.empty()) st.exact = false;
    return st;
}

void grantAll(db::Connection& c, const std::string& acct, const std::vector<std::string>& grants) {
    for (const auto& g : grants) c.execute("GRANT " + g + " TO " + acct);
}

std::vector<std::string> missingTables(db::Connection& c,
                                       const std::vector<std::pair<std::string, std::string>>& tables) {
    std::vector<std::string> missing;
    for (const auto& [schema, table] : tables) {
        const db::RowSet r = c.select("SELECT 1 FROM information_schema.tables WHERE table_schema = " + literal(schema) +
                                      " AND table_name = " + literal(table));
        if (r.rowCount() == 0) missing.push_back(schema + "." + table);
    }
    return missing;
}

std::string firstCell(db::Connection& c, const std::string& sql) {
    const db::RowSet r = c.select(sql);
    return r.rowCount() && r.columnCount() ? std::string(r.cell(0, 0)) : std::string();
}

}  // namespace

// The server's native password hash ("*" and the upper-case hexadecimal SHA1 of the SHA1 of the
// password), so that the statements that replicate (and stay in the binary logs) never carry the
// password itself. Made here: asking the server for it would put the password in its query log.
std::string passwordHash(const std::string& password) {
    unsigned char once[EVP_MAX_MD_SIZE], twice[EVP_MAX_MD_SIZE];
    unsigned n = 0, m = 0;
    if (EVP_Digest(password.data(), password.size(), once, &n, EVP_sha1(), nullptr) != 1 ||
        EVP_Digest(once, n, twice, &m, EVP_sha1(), nullptr) != 1 || m != 20)
        throw AdminError("cannot make a password hash");
    OPENSSL_cleanse(once, sizeof once);
    std::string hash = "*";
    for (unsigned i = 0; i < m; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", twice[i]);
        hash += pair;
    }
    return literal(hash);
}

namespace {

// SHOW GRANTS writes a table's privileges in this order.
constexpr const char* kVerbKinds[4] = {"sel", "ins", "upd", "del"};
constexpr const char* kVerbNames[4] = {"SELECT", "INSERT", "UPDATE", "DELETE"};

struct TableRights {
    std::array<bool, 4> verbs{};
    std::vector<std::string> updateColumns;   // column rights, when the table's UPDATE is not granted
};
using RightsMap = std::map<std::pair<std::string, std::string>, TableRights>;

std::string grantLine(const std::string& database, const std::string& table, const TableRights& r) {
    std::string privs;
    for (int i = 0; i < 4; ++i)
        if (r.verbs[static_cast<std::size_t>(i)]) privs += std::string(privs.empty() ? "" : ", ") + kVerbNames[i];
    if (!r.verbs[2] && !r.updateColumns.empty()) {
        std::string cols;
        for (const auto& c : r.updateColumns) cols += (cols.empty() ? "" : ", ") + identifier(c);
        privs += std::string(privs.empty() ? "" : ", ") + "UPDATE (" + cols + ")";
    }
    return privs + " ON " + identifier(database) + "." + identifier(table);
}

// The tables a token's table name stands for: itself, and every table whose date suffix
// reads as it (names compared as the server compares them, letter case included).
std::vector<std::string> coveredTables(const std::string& tokenTable, const std::vector<std::string>& tables) {
    std::vector<std::string> out;
    for (const auto& t : tables)
        if (t == tokenTable || vela_sql_deviv::dateNormalised(t) == tokenTable) out.push_back(t);
    return out;
}

TableLister serverTables(db::Connection& c) {
    return [&c, cache = std::make_shared<std::map<std::string, std::vector<std::string>>>()](
               const std::string& database) {
        auto [it, fresh] = cache->try_emplace(database);
        if (!fresh) return it->second;
        // information_schema compares names without letter case; the server's tables do not.
        const db::RowSet rows = c.select("SELECT table_schema, table_name FROM information_schema.tables "
                                         "WHERE table_schema = " + literal(database));
        for (std::size_t i = 0; i < rows.rowCount(); ++i)
            if (rows.cell(i, 0) == database) it->second.emplace_back(rows.cell(i, 1));
        return it->second;
    };
}

// Every readable token of every registered program.
std::vector<std::string> registeredTokens(db::Connection& c) {
    std::vector<std::string> tokens;
    const db::RowSet rows = c.select("SELECT ins_tbl, upd_tbl, del_tbl, sel_tbl FROM velabase.update_engine");
    for (std::size_t i = 0; i < rows.rowCount(); ++i)
        for (std::size_t col = 0; col < 4; ++col)
            for (auto& t : PermissionColumn::parse(std::string(rows.cell(i, col))).tokens())
                tokens.push_back(std::move(t));
    return tokens;
}

// ---- The steps of the daily run ----

// The logins to make, and every login to keep: the run's days and the day before, for every
// selector the settings know (an unrequested one may serve a session right now).
struct LoginPlan {
    std::vector<Login> make;
    std::set<std::string> keep;
};

LoginPlan planLogins(const AccountOptions& o, const platform::LocalTime& from, Redactor& redact) {
    LoginPlan plan;
    std::map<std::string, std::string> passOf;
    const auto wanted = selectorsWanted(o);
    for (const std::string selector : {"", "mrp", "scm_pda"}) {
        const bool want = std::find(wanted.begin(), wanted.end(), selector) != wanted.end();
        for (long long k = -1; k <= o.days; ++k) {
            std::vector<Login> logins;
            try {
                logins = loginsOf(selector, from.plusSeconds(kDay * k));
            } catch (const platform::SettingsError&) {
                if (want) throw;
                break;   // this site has no logins of that selector
            }
            for (const auto& l : logins) {
                redact.add(l.user);
                redact.add(l.pass);
                const auto [it, fresh] = passOf.emplace(l.user, l.pass);
                if (!fresh && it->second != l.pass)
                    throw AdminError(
                        "two daily logins share a user name with different passwords: change the base logins");
                plan.keep.insert(l.user);
                const bool planned = std::any_of(plan.make.begin(), plan.make.end(),
                                                 [&](const Login& m) { return m.user == l.user; });
                if (want && k >= 0 && !planned) plan.make.push_back(l);
            }
        }
    }
    return plan;
}

// What an earlier version left behind that nobody should keep.
void noteLeftovers(db::Connection& c, AccountReport& rep) {
    if (missingTables(c, {{"velabase", "launcher_users"}}).empty())
        rep.notes.push_back("velabase.launcher_users still holds the password hashes of the former sign-in: "
                            "re-enrol the employees with set-password, then DROP TABLE velabase.launcher_users");
}

void requireControlTables(db::Connection& c) {
    if (const auto missing = missingTables(c, {{"velabase", "update_engine"}, {"pointsdb", "deviv_db_list"}, {kRecordsDatabase, kRecordsTable}});
        !missing.empty())
        throw AdminError("table " + missing.front() + " does not exist on " + c.hostName +
                         ": load schema/*.sql first");
}

struct ExistingAccounts {
    std::set<std::pair<std::string, std::string>> entries;     // (user, host) of every account
    std::vector<std::pair<std::string, std::string>> marked;   // (user, host) named with the marker
};

ExistingAccounts readAccounts(db::Connection& c, Redactor& redact) {
    const std::string marker = vela_sql_deviv::scrambleRule().marker;
    ExistingAccounts existing;
    const db::RowSet rows = c.select("SELECT User, Host, is_role FROM mysql.user");
    for (std::size_t i = 0; i < rows.rowCount(); ++i) {
        const std::string user(rows.cell(i, 0)), host(rows.cell(i, 1));
        if (rows.cell(i, 2) == "Y") continue;
        existing.entries.emplace(user, host);
        if (user.rfind(marker, 0) == 0) {
            redact.add(user);
            existing.marked.emplace_back(user, host);
        }
    }
    return existing;
}

// The statements that take back what a SHOW GRANTS line gives; none for what they cannot
// name (roles, default roles).
std::vector<std::string> revokesOf(const std::string& head, const std::string& acct, bool grantOption) {
    std::vector<std::string> out;
    const auto on = head.find(" ON ");
    if (head.rfind("GRANT ", 0) != 0 || on == std::string::npos) return out;
    const std::string privs = head.substr(6, on - 6), target = head.substr(on + 4);
    if (privs != "USAGE") out.push_back("REVOKE " + privs + " ON " + target + " FROM " + acct);
    if (grantOption) out.push_back("REVOKE GRANT OPTION ON " + target + " FROM " + acct);
    return out;
}

enum class Fix { Exact, Repaired };

// Gives the account exactly `grants`: what it lacks is added, what it holds beyond them is taken
// back (grant by grant, so that its sessions keep their rights meanwhile). Problems: what
// cannot be taken back.
Fix repairGrants(db::Connection& c, const std::string& acct, const std::vector<std::string>& grants,
                 std::vector<std::string>& problems, std::set<std::string>& drift, const std::string& whose) {
    std::set<std::string> expected;
    for (const auto& g : grants) expected.insert("GRANT " + g + " TO " + acct);
    GrantState st = grantState(c, acct, expected);
    if (st.exact) return Fix::Exact;
    // What drifted, without the account: grants it lacked, grants it held beyond its own.
    for (const auto& m : st.missing) drift.insert("added " + m.substr(0, m.size() - (" TO " + acct).size()));
    for (const auto& f : st.foreign) drift.insert("took back " + f);
    // Adding first keeps a session of this login working while the account is repaired.
    grantAll(c, acct, grants);
    st = grantState(c, acct, expected);
    if (st.exact) return Fix::Repaired;
    for (std::size_t i = 0; i < st.foreign.size(); ++i)
        for (const auto& revoke : revokesOf(st.foreign[i], acct, st.grantOption[i])) {
            try {
                c.execute(revoke);
            } catch (const db::Error&) {
                // What this cannot take back goes below, with everything else.
            }
        }
    grantAll(c, acct, grants);   // a combined line took some wanted privileges with it
    st = grantState(c, acct, expected);
    if (st.exact) return Fix::Repaired;
    c.execute("REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + acct);
    for (const auto& role : st.roles) c.execute("REVOKE " + role + " FROM " + acct);
    if (st.defaultRole) c.execute("SET DEFAULT ROLE NONE FOR " + acct);
    grantAll(c, acct, grants);
    st = grantState(c, acct, expected);
    if (!st.exact)
        for (const auto& f : st.foreign)
            problems.push_back("an account of " + whose + " keeps a grant this tool cannot remove: " + f);
    return Fix::Repaired;
}

void createLogins(db::Connection& c, const LoginPlan& plan, const ExistingAccounts& existing,
                  const std::vector<std::string>& hosts, const GrantPlan& grants, AccountReport& rep) {
    for (const auto& l : plan.make)
        for (const auto& host : hosts) {
            if (existing.entries.count({l.user, host})) continue;
            const std::string acct = account(l.user, host);
            c.execute("CREATE USER " + acct + " IDENTIFIED BY PASSWORD " + passwordHash(l.pass));
            grantAll(c, acct, grants.grants);
            ++rep.created;
        }
}

void refreshLogins(db::Connection& c, const LoginPlan& plan, const ExistingAccounts& existing,
                   const std::vector<std::string>& hosts, const GrantPlan& grants, AccountReport& rep) {
    for (const auto& l : plan.make)
        for (const auto& host : hosts) {
            if (!existing.entries.count({l.user, host})) continue;
            const std::string acct = account(l.user, host);
            // The day's password again: this also lifts a block by wrong passwords.
            c.execute("ALTER USER " + acct + " IDENTIFIED BY PASSWORD " + passwordHash(l.pass));
            std::set<std::string> drift;
            const Fix fix =
                repairGrants(c, acct, grants.grants, rep.problems, drift, rep.firstDay + ".." + rep.lastDay);
            for (const auto& d : drift)
                if (std::find(rep.drift.begin(), rep.drift.end(), d) == rep.drift.end()) rep.drift.push_back(d);
            ++(fix == Fix::Exact ? rep.refreshed : rep.repaired);
        }
}

// Drops the marked accounts that are no login to keep; answers them as "(user, host)" items.
std::string dropExpired(db::Connection& c, const LoginPlan& plan, const ExistingAccounts& existing,
                        const std::vector<std::string>& hosts, AccountReport& rep) {
    const std::string self = firstCell(c, "SELECT CURRENT_USER()");
    std::string gone;
    for (const auto& [user, host] : existing.marked) {
        // A workstation no longer listed loses its entries, as an expired day does.
        if (plan.keep.count(user) && listed(hosts, host)) continue;
        if (self == user + "@" + host) continue;
        c.execute("DROP USER " + identifier(user) + "@" + identifier(host));
        gone += (gone.empty() ? "(" : ", (") + literal(user) + ", " + literal(host) + ")";
        ++rep.dropped;
    }
    return gone;
}

// CREATE USER, GRANT and DROP USER replicate: checks that the replicas have them.
void checkReplicas(db::Connection& primary, const LoginPlan& plan, const std::vector<std::string>& hosts,
                   const std::string& gone, const AccountOptions& o, const Connector& connect,
                   const Redactor& redact, AccountReport& rep) {
    const std::string position = firstCell(primary, "SELECT @@global.gtid_binlog_pos");
    std::string made;
    for (const auto& l : plan.make) made += (made.empty() ? "" : ", ") + literal(l.user);
    std::string hostList;
    for (const auto& h : hosts) hostList += (hostList.empty() ? "" : ", ") + literal(h);
    for (const auto& replica : o.replicas) {
        if (replica.empty() || replica == primary.hostName) continue;
        try {
            auto r = connect(replica);
            const std::string waited = firstCell(*r, "SELECT MASTER_GTID_WAIT(" + literal(position) + ", " +
                                                          std::to_string(o.replicaWaitSeconds) + ")");
            if (waited != "0") {
                rep.problems.push_back("replica " + replica + " has not caught up within " +
                                       std::to_string(o.replicaWaitSeconds) + " s");
                continue;
            }
            const std::string present =
                made.empty() ? "0"
                             : firstCell(*r, "SELECT COUNT(*) FROM mysql.user WHERE Host IN (" + hostList +
                                                 ") AND User IN (" + made + ")");
            const std::string left =
                gone.empty() ? "0"
                             : firstCell(*r, "SELECT COUNT(*) FROM mysql.user WHERE (User, Host) IN (" + gone + ")");
            if (present != std::to_string(plan.make.size() * hosts.size()) || left != "0")
                rep.problems.push_back("replica " + replica + " does not have the accounts the primary has");
            else
                rep.replicasOk.push_back(replica);
        } catch (const std::exception& e) {
            rep.problems.push_back("replica " + replica + " cannot be checked: " + redact(e.what()));
        }
    }
}

}  // namespace

platform::LocalTime parseDay(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || text[4] != '-' ||
        text[7] != '-')
        throw AdminError("day '" + text + "' must read YYYY-MM-DD");
    const platform::LocalTime day{y, m, d, 12, 0, 0};
    const platform::LocalTime same = day.plusSeconds(0);
    if (m < 1 || m > 12 || d < 1 || same.month != m || same.day != d || same.year != y)
        throw AdminError("day '" + text + "' is not a calendar date");
    return day;
}

std::string dayText(const platform::LocalTime& day) { return day.format("%Y-%m-%d"); }

std::optional<TokenRight> parseToken(const std::string& token) {
    if (token.size() < 9 || token.front() != '[' || token.compare(token.size() - 2, 2, ")]") != 0 ||
        token[4] != '(' || !isKind(token.substr(1, 3)))
        return std::nullopt;
    const std::string body = token.substr(5, token.size() - 7);
    const auto dash = body.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == body.size()) return std::nullopt;
    return TokenRight{token.substr(1, 3), body.substr(0, dash), body.substr(dash + 1)};
}

GrantPlan dailyGrants(const std::vector<std::string>& tokens, const TableLister& tables) {
    GrantPlan plan;
    RightsMap rights;
    // The gateway's start: its registration, the admitted databases and the version stamp.
    rights[{"velabase", "update_engine"}].verbs[0] = true;
    rights[{"velabase", "update_engine"}].updateColumns = {"deviv_ver_real"};
    rights[{"pointsdb", "deviv_db_list"}].verbs[0] = true;
    for (const auto& token : tokens) {
        const auto r = parseToken(token);
        if (!r) continue;
        const auto covered = coveredTables(r->table, tables(r->database));
        if (covered.empty() &&
            std::find(plan.uncovered.begin(), plan.uncovered.end(), token) == plan.uncovered.end())
            plan.uncovered.push_back(token);
        const auto verb = static_cast<std::size_t>(
            std::find(std::begin(kVerbKinds), std::end(kVerbKinds), r->kind) - std::begin(kVerbKinds));
        for (const auto& t : covered) rights[{r->database, t}].verbs[verb] = true;
    }
    // The access records: the daily logins add rows and nothing else, whatever a token names.
    std::erase_if(rights, [](const auto& entry) { return entry.first.first == kRecordsDatabase; });
    rights[{kRecordsDatabase, kRecordsTable}].verbs[1] = true;
    for (const auto& [target, r] : rights) plan.grants.push_back(grantLine(target.first, target.second, r));
    return plan;
}

GrantPlan dailyGrantsOn(db::Connection& c) { return dailyGrants(registeredTokens(c), serverTables(c)); }

AccountReport maintainAccounts(db::Connection& primary, const AccountOptions& o, const Connector& connect) {
    if (o.days < 0) throw AdminError("the number of days must not be negative");
    AccountReport rep;
    Redactor redact;
    redact.add(primary.user);
    redact.add(primary.password);

    const platform::LocalTime from{o.from.year, o.from.month, o.from.day, 12, 0, 0};
    rep.firstDay = dayText(from);
    rep.lastDay = dayText(from.plusSeconds(kDay * o.days));
    rep.keptFrom = dayText(from.plusSeconds(-kDay));
    const LoginPlan plan = planLogins(o, from, redact);

    try {
        requireWritable(primary);
        requireControlTables(primary);
        noteLeftovers(primary, rep);
        const GrantPlan grants = dailyGrantsOn(primary);
        rep.grants = grants.grants.size();
        rep.uncovered = grants.uncovered;
        const std::vector<std::string> hosts = accountHosts();
        rep.hosts = hosts;
        const ExistingAccounts existing = readAccounts(primary, redact);
        createLogins(primary, plan, existing, hosts, grants, rep);
        refreshLogins(primary, plan, existing, hosts, grants, rep);
        const std::string gone = dropExpired(primary, plan, existing, hosts, rep);
        checkReplicas(primary, plan, hosts, gone, o, connect, redact, rep);
    } catch (const std::exception& e) {
        throw AdminError(redact(e.what()));
    }
    return rep;
}

StepReport bringAccountsInStep(db::Connection& primary) {
    StepReport rep;
    Redactor redact;
    try {
        const GrantPlan grants = dailyGrantsOn(primary);
        rep.uncovered = grants.uncovered;
        const std::vector<std::string> hosts = accountHosts();
        const ExistingAccounts existing = readAccounts(primary, redact);
        for (const auto& [user, host] : existing.marked) {
            if (!listed(hosts, host)) continue;
            ++rep.accounts;
            std::set<std::string> drift;
            if (repairGrants(primary, account(user, host), grants.grants, rep.problems, drift, "an earlier day") ==
                Fix::Repaired)
                ++rep.changed;
        }
    } catch (const std::exception& e) {
        throw AdminError(redact(e.what()));
    }
    return rep;
}

}  // namespace deviv_admin
