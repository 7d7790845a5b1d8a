#pragma once
// Access records: one row in accesslog.gateway_events (schema/04_accesslog.sql) for every
// statement the gateway is asked to run, accepted or refused, and for every export. The daily
// logins may only add rows there. A statement whose record cannot be written does not run.
//
// Where a record goes:
//   a write      in one transaction with the write, on the write's own connection;
//   a read       on the read's connection when it read the write host, else on the gateway's
//                kept record connection to the write host (a replica is read-only);
//   a refusal    on the kept record connection (nothing else may be connected);
//   an export    on the kept record connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/rowset.h"
#include "gateway/statement_scan.h"

namespace vela_sql_deviv {

inline constexpr const char* kActionRead = "조회";
inline constexpr const char* kActionInsert = "입력";
inline constexpr const char* kActionUpdate = "수정";
inline constexpr const char* kActionDelete = "삭제";
inline constexpr const char* kActionExport = "출력";
inline constexpr const char* kActionRefused = "거부";

// A read records the keys of at most this many of the rows it returned.
inline constexpr std::size_t kReadKeysCap = 100;

// The refusal of a statement (or an export) whose record cannot be written.
inline constexpr int kRecordUnwritten = 2701;

// What a record holds besides the employee, the program and the workstation (the gateway's).
struct AccessRecord {
    std::string action;
    std::optional<int> refusal;
    std::string server;                          // host:port
    std::string dbUser;                          // stored as loginDigest(dbUser)
    std::optional<std::uint64_t> connectionId;   // none when nothing was connected
    std::string tables;                          // db.table, comma separated
    long long rows = 0;
    std::string subjectKeys;
    std::string statement;                       // as sent (tag included); as asked when refused
    std::string detail;
    std::string workstation;                     // filled from the connection when empty
};

// How a record names the login a statement ran as: "sha256:" and the hex SHA-256 of the user
// name. The day's logins are secrets and the record's INSERT passes through the servers' logs;
// the digest still ties the record to the user of the server's audit line (SHA2(user, 256)).
std::string loginDigest(std::string_view login);

// The INSERT that stores a record, with the employee code, program and workstation of this run.
std::string recordStatement(const AccessRecord& r);
// "host:port" of a connection's server.
std::string serverOf(const db::Connection& c);
std::string serverOf(const std::string& host, unsigned port);
// The number of a refusal or failure answer ("X:...(20180426a: N)!", "X:20180426a: N:...").
std::optional<int> answerNumber(std::string_view answer);

// The tables a statement names, qualified with `database` where it names none.
std::string tablesOf(std::string_view statement, std::string_view database);
// Whose data a read returned: "col:[key][key]..." with the primary-key columns the result
// carries, at most kReadKeysCap keys, then " +N" for the rest; a result without them (a count,
// a column of one row) is named by the text after the statement's WHERE, as a write is.
std::string readKeys(const db::RowSet& rows, std::string_view statement);
// Whose data a write names: the text after its WHERE (up to ORDER BY or LIMIT); for an insert,
// its first column and value.
std::string writeKeys(std::string_view statement, WriteVerb verb);

// Writes a record on `on` (connected). Throws db::Error.
void writeRecord(db::Connection& on, AccessRecord r);
// Writes a record on the record connection to `host` with `user`/`password`, connecting when
// needed; `keep`: left open for the next (the reads of a replica), else closed again unless it
// was open. Answers the problem (logins removed), empty when written.
std::string writeRecordKept(const std::string& host, const std::string& user, const std::string& password,
                            const std::vector<std::string>& properties, AccessRecord r, bool keep);
// Closes the kept record connection (the stop procedure, tests).
void closeRecordConnection() noexcept;

// The answer to a statement whose record cannot be written.
std::string recordRefusal(std::string_view problem);

// Records off: only for a benchmark's baseline in the same run. No setting, file or variable
// reaches it; turning it on is logged.
void recordsOffForBenchmark(bool off);
bool recordsOn() noexcept;

}  // namespace vela_sql_deviv
