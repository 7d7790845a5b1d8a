#pragma once
// The site's employees (hr_members of the HR databases) and their own server accounts: add,
// list, retire, passwords judged by the server's own policy, blocks and expiry.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"

namespace deviv_admin {

struct Employee {
    std::string code, name;
    std::string retired;          // the day he left, or ""
    bool account = false;         // has a sign-in (server account)
    bool expired = false;         // must change his password at the next sign-in
};

// Adds him to every HR database, all or nothing. AdminError: bad code or name, already there.
void addEmployee(db::Connection& admin, const std::vector<std::string>& hrDatabases, const std::string& code,
                 const std::string& name);

// Every employee of the first HR database, by code, with his sign-in's state.
std::vector<Employee> listEmployees(db::Connection& admin, const std::string& hrDatabase);

struct RetireReport {
    std::string day;              // the day recorded (the earlier one when he had left already)
    bool already = false;
    bool accountDropped = false;
};
// Marks him retired in every HR database and drops his sign-in; his row stays (the history of
// the code tables names him).
RetireReport retireEmployee(db::Connection& admin, const std::vector<std::string>& hrDatabases,
                            const std::string& code);

// The server account name of an employee ('emp_CODE'@'127.%'); AdminError when the code
// cannot be one.
std::string employeeAccount(const std::string& code);
// Whether the employee has a sign-in on the server of `admin`.
bool hasAccount(db::Connection& admin, const std::string& code);

// Sets (or enrols with) a new password, judged by the server's own password policy: the
// password reaches the server once, in the statement by which an account sets its own password
// (written to the binary log as a hash). A refused password changes nothing (AdminError with
// the server's reasons). With `expire` he must change it at his next sign-in.
void setEmployeePassword(db::Connection& admin, const std::vector<std::string>& hrDatabases,
                         const std::string& code, const std::string& password, bool expire);

// Lifts a block by wrong passwords (every server: the change replicates); keeps the password.
void unblockEmployee(db::Connection& admin, const std::string& code);
// He must choose a new password at his next sign-in.
void expireEmployee(db::Connection& admin, const std::string& code);

struct BlockedEntry {
    std::string code, name, host;
};
struct BlockScan {
    std::vector<BlockedEntry> blocked;
    std::vector<std::string> unknown;   // "host: why" where the state could not be read
    int accounts = 0;
};
// Asks each server whether each employee's account is blocked, without a password attempt: the
// client refuses to answer the server's ed25519 request, which a blocked account never reaches.
BlockScan scanBlocked(db::Connection& admin, const std::string& hrDatabase, const std::vector<std::string>& hosts,
                      unsigned port);

}  // namespace deviv_admin
