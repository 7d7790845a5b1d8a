#pragma once
// Site data of the gateway: built-in defaults (all on loopback) that the site settings may
// override, and the names of the secret settings that are never built in.
//
// Site settings file (platform/settings.h; written by scripts/write-settings, mode 0600).
//
// Secrets, required, no defaults:
//   cipher.multiplier        1..65535   key update multiplier of the text cipher
//   cipher.addend            0..65535   key update addend
//   cipher.day_key_digit     1..6       leading digit of the day key (digit, then "mmdd")
//   cipher.permission_key    0..65535   key of the stored permission lists
//   logins.general_user      logins.general_pass        base login of the general selector ""
//   logins.mrp_user_N        logins.mrp_pass_N          N = 1..4, base logins of "mrp":
//   logins.scm_pda_user_N    logins.scm_pda_pass_N        1 default, 2 on the server itself,
//                                                         3 to its public address, 4 to its
//                                                         private address from the server
//                            base logins: lower-case letters, digits and "_"
//   scramble.marker          "@" + three capital letters + "@"
//   scramble.period          2..16      filler period of the scrambled login form
//   scramble.offset          0..period-1  filler position within each period
//   developer.code           employee code that may be offered the debugging prompt
//   developer.prompt         the launcher's prompt marker that offers it (one letter)
//
// Servers, optional:
//   servers.port                         database port; 0 or absent: the client's default
//   servers.host_1..3, servers.database_1..3   the launcher's three servers
//   servers.control_primary, servers.control_replica_1, servers.control_replica_2
//
// Overrides of built-in site data, optional (an unknown "site." key is refused):
//   site.scheduler_programs, site.server_list, site.server_list_ext_a, site.server_list_ext_b,
//   site.manager_list_a, site.manager_list_b, site.test_gateway, site.erp_hosts,
//   site.erp_hosts_alternate, site.private_prefix, site.host_prefixes, site.privileged_staff,
//   site.check_alphabet, site.administrator_list, site.two_code_staff, site.administrator_code,
//   site.test_write_roster, site.public_prefix, site.id_tables,
//   site.mrp.private, site.mrp.public, site.scm_pda.private, site.scm_pda.public,
//   site.group_N.programs, site.group_N.work_pc (N = 1..5),
//   site.group_N.overrides   "code=address,code=address"
//   site.group_N.servers     "private/public" or "private/public,private/public"
//   site.write_host_N.sources, site.write_host_N.target (N = 1..4)
//   site.read_wait_ms          0..60000   how long a read on a replica waits for the process's
//                              last write to arrive there before it goes to the write host (2000)
//   site.replica_max_delay_ms  0..600000  a replica further behind than this, or with its
//                              replication stopped, is passed over at a start (3000)
//   site.workstations          the site's workstations, each bracketed: an address
//                              ("[10.1.2.31]") or, for a range, a server host pattern
//                              ("[10.1.3.%]"); the daily accounts exist for these and for the
//                              test gateway only ("[127.0.0.1]")
//   site.write_lock_wait_s     1..3600    how long the server lets a write wait for a row or
//                              table lock held by another session before it refuses it (10)
//   site.audit_keep_months     12..1200   months the access archive keeps (24)
//   site.audit_mass_rows       1..        rows one employee may read in a day before the monthly
//                              report flags it (1000)
//   site.audit_work_hours      "HH-HH"    working hours; access outside them is counted (08-19)
//   site.audit_workstations    addresses and prefixes ending in "." (comma separated) from which
//                              the daily logins may connect, besides site.workstations, the
//                              private prefix and the groups' work PCs
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings.h"

namespace vela_sql_deviv {

// An employee code that the demo and the tests can use as a program's manager: it is in the
// privileged staff (manager roster) and in the test-write roster.
inline constexpr const char* kDemoManagerCode = "2018000001";

struct ServerPair {
    std::string privateAddr, publicAddr;
};

struct ManagerOverride {
    std::string code, address;
};

struct SchedulerGroup {
    std::string programs;                    // bracketed program names of its families
    std::string workPc;                      // default work PC address
    std::vector<ManagerOverride> overrides;  // tested in order, the last equal one wins
    std::vector<ServerPair> servers;         // one or two pairs, tried in order
};

struct WriteHostRow {
    std::string sources;   // bracketed addresses
    std::string target;
};

struct LauncherServer {
    std::string host, database;
};

struct SiteData {
    // Control servers.
    std::string controlPrimary, controlReplica1, controlReplica2;
    // Scheduler programs and the workstation and server rules.
    std::string schedulerPrograms;
    std::array<SchedulerGroup, 5> groups;
    std::string serverList, serverListExtA, serverListExtB;
    std::string managerListA, managerListB;
    std::string testGateway, erpHosts, erpHostsAlternate;
    std::string privatePrefix;               // "[" + three dotted parts + "."
    std::string hostPrefixes;                // bracketed three-character prefixes
    std::string privilegedStaff;             // also the manager roster of the statements
    // Registration.
    std::string checkAlphabet;               // 26 distinct capital letters
    // Version notice.
    std::string administratorList, twoCodeStaff;
    // Statements.
    std::string administratorCode, testWriteRoster;
    std::string publicPrefix;                // two octets, each followed by "."
    std::array<WriteHostRow, 4> writeHosts;
    std::string idTables;
    // Reads on replicas.
    unsigned readWaitMs = 2000;
    unsigned replicaMaxDelayMs = 3000;
    // Writes: how long the server lets a write wait for another session's lock (kept below the
    // connection's read timeout, 30 s unless its properties say otherwise).
    unsigned writeLockWaitSeconds = 10;
    // Access records.
    unsigned auditKeepMonths = 24;
    unsigned long long auditMassRows = 1000;
    unsigned auditWorkStart = 8, auditWorkEnd = 19;   // hours, [start, end)
    std::string auditWorkstations;
    // Run-time logins.
    ServerPair mrpServer, scmPdaServer;
    // Bracketed workstation addresses or host patterns the daily accounts are made for.
    std::string workstations;
    // Every host part of the daily accounts: the workstations and the test gateway, each once.
    std::vector<std::string> dailyAccountHosts() const;
    // Connections.
    unsigned port = 0;
    std::array<LauncherServer, 3> servers;

    static SiteData defaults();
    // Applies the "site." and "servers." keys; SettingsError names a bad or unknown key.
    void applyOverrides(const platform::SiteSettings& settings);

    const std::string& managerRoster() const { return privilegedStaff; }
    // The write host of a host: the target of the first row listing it, else the host itself.
    std::string writeHostFor(const std::string& host) const;
    // The check letter of a program name ("x.exe"): its length in UTF-16 code units less 4,
    // counted from 1.
    std::optional<char> checkLetter(const std::string& proExeName) const;
    // A group's work PC address for the program's manager.
    static std::string workPcFor(const SchedulerGroup& group, const std::string& mngmCode);
    // The server list with the extensions the manager is entitled to.
    std::string serverListFor(const std::string& mngmCode) const;
};

// The site data of this run: defaults plus the overrides of platform::siteSettings(), read on
// first use and again whenever the settings are replaced. Tests may change it through the
// reference; a later setSiteSettings() starts again from the defaults.
SiteData& site();

// "[" + item + "]" occurs in list.
bool listHas(std::string_view list, std::string_view item);
// The length of UTF-8 text in UTF-16 code units (a stray byte counts as one).
std::size_t utf16Length(std::string_view utf8);

// The scramble rule of the login form, from the settings.
struct ScrambleRule {
    std::string marker;
    int period = 0;
    int offset = 0;
};
ScrambleRule scrambleRule();

std::string developerCode();
std::string developerPrompt();

// Fresh random values for every secret key above, in their ranges (tests and tools).
platform::SiteSettings generateSecrets();

}  // namespace vela_sql_deviv
