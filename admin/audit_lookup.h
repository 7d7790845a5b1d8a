#pragma once
// An inspector's two narrow questions, each answered from the access archive by one command:
// who read or changed this row, and what this employee did in a month.
#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"

namespace deviv_admin::audit {

struct Access {
    bool gateway = true;   // else a statement a server ran that no gateway record carries
    std::string at, employee, program, workstation, server, dbUser, action, tables;
    std::int64_t rows = 0;
    std::string keys, statement, how;
};

struct RowAccesses {
    std::string table, key;
    unsigned from = 0, to = 0;   // yyyymm
    std::vector<Access> accesses;   // in time order, the gateway's and the servers' together
};

// Every record from `from` to `to` (0: the archive's first and last month) that read, changed,
// exported or tried `key` of `table` ("hr_position" or "zevidi.hr_position"): gateway records
// whose keys name it (or whose capped key list may hold it), and the statements the servers ran
// on the table that no gateway record carries. Throws AdminError on a bad table, key or range.
RowAccesses lookupRow(db::Connection& archive, const std::string& table, const std::string& key, unsigned from,
                      unsigned to);
std::string rowText(const RowAccesses& r);

struct EmployeeMonth {
    std::string employee;
    unsigned month = 0;
    std::vector<Access> accesses;
    std::int64_t counts[6] = {};   // 조회 입력 수정 삭제 출력 거부
    std::int64_t rowsRead = 0, outsideHours = 0;
};

// The gateway's records of one employee in a month, in time order. Throws AdminError when the
// code cannot be one or the month holds none of the employee's records.
EmployeeMonth lookupEmployee(db::Connection& archive, const std::string& employee, unsigned month);
std::string employeeText(const EmployeeMonth& e);

}  // namespace deviv_admin::audit
