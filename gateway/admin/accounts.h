#pragma once
// The server accounts of the daily database logins (gateway/credentials.h): made on the
// primary for a run of days, with the grants the gateway and the launcher need, and dropped
// once their day is past. Replication carries them to the replicas.
//
// Host part: every account is made for '127.%' only, so a login can be used from the loopback
// range and from nowhere else. The accounts are ordinary: no global privilege, no GRANT
// OPTION, so read_only stops their writes on a replica.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "platform/clock.h"

namespace deviv_admin {

inline constexpr const char* kAccountHost = "127.%";

// A day "YYYY-MM-DD" (AdminError when it is not a calendar date), and back.
platform::LocalTime parseDay(const std::string& text);
std::string dayText(const platform::LocalTime& day);

struct AccountOptions {
    platform::LocalTime from;        // the first day (today by default)
    int days = 2;                    // and this many days after it
    bool mrp = false, scmPda = false;   // also the logins of these selectors (all four rules)
    bool launcherPasswords = false;  // INSERT and UPDATE on velabase.launcher_users (launcher's passwd)
    std::vector<std::string> launcherDatabases;   // their hr_members is read at sign-in
    std::vector<std::string> replicas;            // checked after the changes
    int replicaWaitSeconds = 30;
};

struct AccountReport {
    std::string firstDay, lastDay, keptFrom;
    int created = 0, refreshed = 0, repaired = 0, dropped = 0;
    std::vector<std::string> databases;      // admitted databases granted
    std::vector<std::string> replicasOk;
    std::vector<std::string> problems;       // each makes the run fail; never holds a login
};

// The grants of a daily login, as the server shows them ("PRIVILEGES ON target").
std::vector<std::string> dailyGrants(const std::vector<std::string>& admitted,
                                     const std::vector<std::string>& launcherDatabases, bool launcherPasswords);

using Connector = std::function<std::unique_ptr<db::Connection>(const std::string& host)>;

// Creates or refreshes the accounts of every day from `from` through `days` days ahead, drops
// every account named with the scramble marker that is not a login of those days or of the day
// before, then checks the replicas. `primary` is an admin connection to a writable server;
// `connect` opens admin connections to the replicas. Errors carry no login (AdminError).
AccountReport maintainAccounts(db::Connection& primary, const AccountOptions& options, const Connector& connect);

}  // namespace deviv_admin
