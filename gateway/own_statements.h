#pragma once
// The statements the gateway sends on its own, untagged: to start a connection, check a replica,
// bracket a write and record a statement. They are built from this one list, and the audit's
// reconciliation asks `isOwnStatement` rather than keeping a copy that could drift.
#include <string>
#include <string_view>

namespace vela_sql_deviv::own {

inline constexpr std::string_view kControlLookup = "Select db_list, chk_vers From pointsdb.deviv_db_list Limit 1";
inline constexpr std::string_view kClientAddress = "Select User()";
inline constexpr std::string_view kNameRule = "Select @@lower_case_table_names";
inline constexpr std::string_view kLastInsertId = "Select LAST_INSERT_ID()";
inline constexpr std::string_view kBegin = "START TRANSACTION";
inline constexpr std::string_view kCommit = "COMMIT";
inline constexpr std::string_view kRollback = "ROLLBACK";
inline constexpr std::string_view kLastGtid = "SELECT @@last_gtid";
inline constexpr std::string_view kBinlogPosition = "SELECT @@gtid_binlog_pos";
inline constexpr std::string_view kWsrepOn = "SHOW GLOBAL VARIABLES LIKE 'wsrep_on'";
inline constexpr std::string_view kWsrepReady = "SHOW GLOBAL STATUS LIKE 'wsrep_ready'";
inline constexpr std::string_view kSlaveRunning = "SHOW GLOBAL STATUS LIKE 'Slave_running'";
// The start of every record the gateway writes; the values follow.
inline constexpr std::string_view kRecordInsert = "INSERT INTO accesslog.gateway_events ";

// The program's registration, by its executable name (escaped for a double-quoted literal).
std::string registrationLookup(std::string_view escapedExeName);
// The gateway's version stamped on the program's registration.
std::string versionStamp(std::string_view version, std::string_view escapedExeName);
// Waits until the server has applied `position` (a GTID list), for at most `seconds` ("1.500").
std::string gtidWait(std::string_view position, std::string_view seconds);

// Whether `statement`, as a server recorded it, is one the gateway sends on its own.
bool isOwnStatement(std::string_view statement);

}  // namespace vela_sql_deviv::own
