#pragma once
// The gateway state: what the connection start fills and every statement reads, for the whole
// run. One instance; touched only on the main thread, one gateway call at a time.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vela_sql_deviv {

// Logins of connections to databases that the gateway does not manage: entry k of the first
// list is the key (component name + database name), entry k of the others its user and password.
struct LoginCache {
    std::vector<std::string> Deviv0521_db_list;
    std::vector<std::string> Deviv0521_user_list;
    std::vector<std::string> Deviv0521_pass_list;

    // Index of a key, compared without regard to ASCII letter case.
    std::optional<std::size_t> indexOf(const std::string& key) const;
    // Appends a new entry and answers its index.
    std::size_t append(const std::string& key, const std::string& user, const std::string& pass);
};

// What the process knows about reading its own writes back from replicas.
struct ReplicaReads {
    std::string position;          // GTID position of the last write ("" when none is pending)
    bool positionUnknown = false;  // a write whose position could not be read: replicas wait out
    std::string reached;           // bracketed replicas that have applied the position
    std::string behind;            // bracketed replicas that did not within the wait
    std::string aside;             // bracketed replicas passed over at their start (behind or stopped)
    bool unknownTold = false;      // the clerk has heard that the unknown write cannot be checked yet
    // Figures of the run: waits made, the time they took, reads of replicas sent to the write host.
    long long waits = 0, waitMicros = 0, writeHostReads = 0;
};

struct DevivState {
    std::string Pro_Exe_Name;
    std::string deviv_reg_svr_list;
    std::string deviv_bundle_exe;
    std::string LocalAddr;
    // Run-time logins: never shown or logged.
    std::string Private_Local_User, Private_Local_Pass;
    std::string MRP_Local_User, MRP_Local_Pass;
    std::string SCMPDA_Local_User, SCMPDA_Local_Pass;
    std::string deviv_NowDayStr;
    std::string deviv_AccessDBStr;
    std::string deviv_chk_versions;
    int deviv_chk_version_24680 = 0;
    std::string DeViv_mngm_code;
    std::string Tbl_SelDeViv_list;   // 8-bit text
    std::string DeViv_myconn_host;
    // The server's @@lower_case_table_names as the start read it (empty: not read); the statement
    // checks compare table names by it.
    std::string DeViv_name_rule;
    // Absent until the database admission first needs it.
    std::optional<LoginCache> Deviv0521;
    ReplicaReads replicaReads;

    LoginCache& loginCache();   // creates it when absent
    void reset() { *this = DevivState{}; }
};

DevivState& state();

// The text with every login the gateway holds replaced by "<login>": the run-time logins, the
// cached launcher logins and the forms they are presented in. Server messages name the account
// of a failed log-in, and the gateway's answers and messages may be shown or logged.
std::string withoutLogins(std::string text);

// The running program's file name without directory, in lower case, with ".exe" appended when
// the name does not contain ".exe" ("C:\\Apps\\CodeKeep.EXE" -> "codekeep.exe").
std::string ProExeNameOf(const std::string& path);

// "[" + a + "]" for each address in order, skipping "0.0.0.0" and "127.0.0.1".
std::string LocalAddrOf(const std::vector<std::string>& addresses);

}  // namespace vela_sql_deviv
