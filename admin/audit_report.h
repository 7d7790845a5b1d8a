#pragma once
// The monthly check of the access archive: the gateway's records matched to the servers' own,
// what went around the gateway, and per employee what was done.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/connection.h"

namespace deviv_admin::audit {

struct ReportRecord {
    std::string kind;        // gateway, bypass, forged, unknown workstation
    std::string at, employee, program, workstation, server, dbUser, connectionId, action, refusal, tables;
    std::int64_t rows = 0;
    std::string subjects, detail, statement, why;
};

struct EmployeeLine {
    std::string employee;
    std::int64_t counts[6] = {};   // 조회 입력 수정 삭제 출력 거부
    std::int64_t rowsRead = 0, outsideHours = 0;
};

struct MassRead {
    std::string employee, day;
    std::int64_t rows = 0;
};

struct Report {
    unsigned month = 0;
    bool closed = false;
    std::string digest;
    std::int64_t gatewayRecords = 0, serverStatements = 0;
    std::vector<ReportRecord> records;   // flagged first, then the gateway's, in time order
    std::vector<EmployeeLine> employees;
    std::vector<MassRead> massReads;
    std::vector<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>> days;   // day -> all, flagged
};

// Throws AdminError naming the problem (a month without records among them).
Report buildReport(db::Connection& archive, unsigned month);

std::string reportText(const Report& r);
std::string reportCsv(const Report& r);
std::string reportHtml(const Report& r);

// Shared with the lookups of one row and one employee.

// The statements the gateway recorded, by server and connection. A server's own record of one
// of them is carried by it, once; any other statement went around the gateway.
class GatewayStatements {
public:
    // `statement` must outlive this (a cell of a row set).
    void add(std::string_view server, std::string_view connectionId, std::string_view statement);
    bool carries(std::string_view serverSource, std::string_view connectionId, std::string_view text);

private:
    std::unordered_map<std::string, std::vector<std::pair<std::string_view, bool>>> sent_;
};
// The name a report shows for a login: a daily one by its selector and day, others as they are.
std::string shownUser(const std::map<std::string, std::string>& dailyNames, std::string_view user);

extern const char* const kActions[6];   // 조회 입력 수정 삭제 출력 거부
int actionIndex(std::string_view action);
std::string hostOf(std::string_view server);
// The daily logins (and their digests) of the days around a month, each with the name shown.
std::map<std::string, std::string> dailyUsers(unsigned month);
bool outsideHours(std::string_view at);
std::string thousands(std::int64_t n);
// One line of at most `max` bytes, cut at a character boundary.
std::string oneLine(std::string s, std::size_t max = 200);
// A short field of a record (an employee, a program, an address), shown as oneLine shows.
std::string shownField(const std::string& v);

}  // namespace deviv_admin::audit
