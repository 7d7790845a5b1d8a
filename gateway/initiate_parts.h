#pragma once
// The steps of the connection start that live in their own files.
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/query.h"

namespace vela_sql_deviv {

// The workstation's own addresses, in the order the system gives them.
std::vector<std::string> cuGetLocalIP();

// Shows the message, empties the connection's host name and asks the application to end.
void stopProcedure(db::Connection& my_conn, const std::string& message);
// "20180426a[" + number + "]" + tail
std::string stopMessage(int number, const std::string& tail);

// Logs in once to the connection's database with the login the gateway allows for it; sets the
// result (1558, 1589) on failure. Leaves the connection without user name and password.
void databaseAdmission(db::Connection& my_conn, const std::string& database, std::string& result);

struct Registration {
    std::string mngm_code, ins_tbl, upd_tbl, del_tbl, sel_tbl, chk_svr, svr_id, deviv_ver;
};
// Reads the program's row of update_engine; sets the result (1605, 1615) when it is refused,
// otherwise DeViv_mngm_code.
Registration readRegistration(db::Query& my_dataset, std::string& result);
// The joined clear texts of one stored permission column.
std::string sub_siud_tbl_list(const std::string& pf_str1);
std::string permissionList(const Registration& reg);

// The scheduler groups' workstation and server rules; empty when they pass or do not apply.
std::string workstationRules(db::Connection& my_conn, const std::string& clientAddress, const std::string& svr_id);
std::string sub_bundle_exe(db::Connection& my_conn, const std::string& clientAddress, const std::string& svr_id,
                           const std::string& pf_WorkLocalPC_IP, const std::string& pf_WorkSvrPrivate_IP,
                           const std::string& pf_WorkSvrPublic_IP, const std::string& pf_ConnSvrList_IP);

// Once per run: tells administrators and managers of a newer gateway; false when it stopped
// the program (1793).
bool versionNotice(db::Connection& my_conn, const std::string& result, const std::string& deviv_ver);

}  // namespace vela_sql_deviv
