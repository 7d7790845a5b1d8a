#pragma once
// The server accounts of the daily database logins (site/credentials.h): made on the
// primary for a run of days and dropped once their day is past. Replication carries them to
// the replicas.
//
// What they may do is what the registered programs may do, and no more: the union of every
// program's permission tokens, per table and verb (sel, ins, upd, del become SELECT, INSERT,
// UPDATE, DELETE), granted table by table on the tables that exist (a token under the
// date-suffix rule on every existing table it covers), plus what the gateway's own start
// reads and writes, and INSERT (only) on the gateway's access records. No database-wide grant,
// no global privilege, no GRANT OPTION, no EXECUTE (no token names a routine); read_only stops their writes on a replica.
//
// Host part: one account entry per workstation address or range the site lists
// (site.workstations, and the test gateway), so that a login works from those only and wrong
// passwords from one workstation block that workstation's entry alone.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "platform/clock.h"

namespace deviv_admin {

// The gateway's access records (schema/04_accesslog.sql): the daily logins may only add to it.
inline constexpr const char* kRecordsDatabase = "accesslog";
inline constexpr const char* kRecordsTable = "gateway_events";

// A day "YYYY-MM-DD" (AdminError when it is not a calendar date), and back.
platform::LocalTime parseDay(const std::string& text);
std::string dayText(const platform::LocalTime& day);

// The parts of a permission token "[kind(database-table)]"; nullopt when it is none.
struct TokenRight {
    std::string kind, database, table;
};
std::optional<TokenRight> parseToken(const std::string& token);

// The tables of a database as the server names them (none when it does not exist).
using TableLister = std::function<std::vector<std::string>(const std::string& database)>;

struct GrantPlan {
    std::vector<std::string> grants;      // "PRIVILEGES ON target", as SHOW GRANTS writes them
    std::vector<std::string> uncovered;   // tokens that name no existing table
};
// The grants of a daily login for the given tokens (the union of the registered programs'),
// over the tables `tables` lists, and the gateway's start.
GrantPlan dailyGrants(const std::vector<std::string>& tokens, const TableLister& tables);
// The same for the programs registered on the server.
GrantPlan dailyGrantsOn(db::Connection& c);

struct AccountOptions {
    platform::LocalTime from;        // the first day (today by default)
    int days = 2;                    // and this many days after it
    bool mrp = false, scmPda = false;   // also the logins of these selectors (all four rules)
    std::vector<std::string> replicas;            // checked after the changes
    int replicaWaitSeconds = 30;
};

struct AccountReport {
    std::string firstDay, lastDay, keptFrom;
    std::vector<std::string> hosts;          // the workstations the accounts are made for
    int created = 0, refreshed = 0, repaired = 0, dropped = 0;
    std::size_t grants = 0;                  // grant lines each login holds
    std::vector<std::string> uncovered;      // tokens that name no existing table (not a failure)
    std::vector<std::string> drift;          // what the repairs added and took back, without accounts
    std::vector<std::string> notes;          // worth the administrator's look (not a failure)
    std::vector<std::string> replicasOk;
    std::vector<std::string> problems;       // each makes the run fail; never holds a login
};

using Connector = std::function<std::unique_ptr<db::Connection>(const std::string& host)>;

// Creates or refreshes the accounts of every day from `from` through `days` days ahead, repairs
// their grants, drops every account named with the scramble marker that is not a login of
// those days or of the day before, then checks the replicas. `primary` is an admin connection
// to a writable server; `connect` opens admin connections to the replicas. Errors carry no
// login (AdminError).
AccountReport maintainAccounts(db::Connection& primary, const AccountOptions& options, const Connector& connect);

struct StepReport {
    int accounts = 0, changed = 0;
    std::vector<std::string> uncovered;
    std::vector<std::string> problems;
};
// Brings the grants of every existing daily account in step with the registered programs'
// rights (after register, grant and revoke); passwords and days stay as they are.
StepReport bringAccountsInStep(db::Connection& primary);

// The server's native password hash of a password, as an SQL literal.
std::string passwordHash(const std::string& password);

}  // namespace deviv_admin
