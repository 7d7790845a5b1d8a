#pragma once
// The SQL gateway "DeViv": checked connection start, reads into memory tables, writes.
// Every answer is a text: success ("Success: 20180426a" or a decimal count) or a refusal.
#include <string>

#include "db/connection.h"
#include "db/memtable.h"
#include "db/query.h"

namespace vela_sql_deviv {

inline constexpr const char* kModuleName = "DeViv";
inline constexpr const char* kVersion = "20180426a";
inline constexpr const char* kSuccess = "Success: 20180426a";

// What the gateway needs from the program that hosts it: message boxes, the application's
// title and the way to end the application. The app installs its own; tests install a recorder.
class Host {
public:
    virtual ~Host() = default;
    virtual void showMessage(const std::string& text) = 0;
    // Ask the main window to close and the application to terminate (the stop procedure).
    virtual void requestTerminate() = 0;
    virtual std::string applicationTitle() const = 0;
    // Full path of the running executable (its file name becomes Pro_Exe_Name).
    virtual std::string executablePath() const = 0;
    // One line of the program's log (standard error unless the host keeps its own); never
    // shown to the clerk.
    virtual void logLine(const std::string& line);
};
void setHost(Host* host);
Host& host();

// The signed-in employee's code as the window unit keeps it; read by every statement.
void setEmployeeCode(const std::string* mpst_code);
const std::string& employeeCode();

// On a stop the answer is empty (the stop procedure has run).
std::string MySQL_Initiate(db::Connection& my_conn, db::Query& my_dataset);
std::string MySQL_Assign(db::Connection& my_conn, db::Query& my_dataset, const std::string& my_sql,
                         db::MemTable& my_virtual);
std::string MySQL_DeViv(db::Connection& my_conn, db::Query& my_dataset, const std::string& my_sql);
// An export of rows the program has read (a file it writes): recorded as 출력 with the file's
// name, the tables, the rows written and their keys. Answers kSuccess, or a refusal when the
// record cannot be written: the file must then not be written.
std::string MySQL_Export(db::Connection& my_conn, const std::string& fileName, const std::string& tables,
                         long long rows, const std::string& subjectKeys);

}  // namespace vela_sql_deviv
