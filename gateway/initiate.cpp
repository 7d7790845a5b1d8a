// The checked connection start: launcher hand-over, workstation, daily logins, control lookup,
// database admission, registration, workstation rules, permission list and version notice.
#include <exception>
#include <memory>
#include <string>

#include "gateway/access_records.h"
#include "gateway/own_statements.h"
#include "site/cipher.h"
#include "site/credentials.h"
#include "gateway/deviv.h"
#include "gateway/initiate_parts.h"
#include "gateway/replica_reads.h"
#include "site/site.h"
#include "site/state.h"
#include "gateway/statement_messages.h"
#include "platform/addresses.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace vela_sql_deviv {

namespace {

const char* const kHandOverKey = "\\\xE2\x93\x94vela\\Handle";   // "\ⓔvela\Handle"
const char* const kStopTail = ": 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A hand-over list counts as read once it looks like a bracketed list of hosts. Its length is
// counted in characters (UTF-16 units), as the check letter's is, not in UTF-8 bytes.
bool handOverValid(const std::string& list) {
    return utf16Length(list) >= 13 && contains(list, "[") && contains(list, "]");
}

std::string trimBlanks(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// The control server by time of day: the primary until 09:00:00, then a replica by the second.
std::string controlHostForNow() {
    const SiteData& s = site();
    if (platform::clock().now().hhmmss() <= "090000") return s.controlPrimary;
    return platform::clock().now().second % 2 == 0 ? s.controlReplica1 : s.controlReplica2;
}

void runLookup(db::Query& q) {
    DevivState& st = state();
    q.close();
    q.clearSql();
    q.addSql(std::string(own::kControlLookup));
    q.open();
    if (q.recordCount() > 0) {
        q.first();
        st.deviv_AccessDBStr = q.fieldByName("db_list").asString();
        st.deviv_chk_versions = q.fieldByName("chk_vers").asString();
    } else {
        st.deviv_AccessDBStr.clear();
        st.deviv_chk_versions.clear();
    }
}

}  // namespace

std::vector<std::string> cuGetLocalIP() { return platform::addressSource().addresses(); }

void stopProcedure(db::Connection& my_conn, const std::string& message) {
    try {
        host().showMessage(message);
    } catch (...) {
    }
    my_conn.hostName.clear();
    closeRecordConnection();
    try {
        host().requestTerminate();
    } catch (...) {
    }
}

std::string stopMessage(int number, const std::string& tail) {
    return std::string(kVersion) + "[" + std::to_string(number) + "]" + tail;
}

namespace {

// Step 2: the launcher's hand-over, read once and deleted. False when it stopped the program.
bool takeHandOver(db::Connection& my_conn) {
    DevivState& st = state();
    if (listHas(site().schedulerPrograms, st.Pro_Exe_Name)) {
        st.deviv_bundle_exe = "ok";
        return true;
    }
    if (handOverValid(st.deviv_reg_svr_list)) return true;   // a later start of the same run
    platform::Registry reg;
    bool opened = false;
    try {
        opened = reg.openKey(kHandOverKey, true);
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened) return true;
    if (!reg.valueExists(kHandOverKey, st.Pro_Exe_Name)) {
        stopProcedure(my_conn, stopMessage(1303, kStopTail));
        return false;
    }
    st.deviv_reg_svr_list = reg.readString(kHandOverKey, st.Pro_Exe_Name).value_or("");
    reg.deleteValue(kHandOverKey, st.Pro_Exe_Name);
    if (!listHas(st.deviv_reg_svr_list, my_conn.hostName)) {
        stopProcedure(my_conn, stopMessage(1320, kStopTail));
        return false;
    }
    return true;
}

// The control connection of one start: owned by the caller's connection, carrying the caller's
// query while the start runs.
struct ControlSession {
    db::OwnedConnection conn;
    db::Connection* prior = nullptr;   // the query's connection before the start
    std::string chosenHost;            // the server of the control lookup
};

// Step 6: the control connection, aimed at the primary for the version stamp.
void openControlConnection(db::Connection& my_conn, db::Query& my_dataset, ControlSession& control) {
    const DevivState& st = state();
    my_dataset.close();
    control.prior = my_dataset.connection();
    my_dataset.setConnection(nullptr);
    control.conn = db::OwnedConnection(my_conn);
    control.chosenHost = controlHostForNow();
    db::Connection& c = *control.conn;
    c.hostName = control.chosenHost;
    c.user = st.Private_Local_User;
    c.password = st.Private_Local_Pass;
    c.database = "velabase";
    c.protocol = "mysql-5";
    c.properties = my_conn.properties;
    my_dataset.setConnection(&c);
    c.hostName = site().controlPrimary;
}

// Step 7: the version stamp on the primary; a failure is of no consequence.
void stampVersion(db::Query& my_dataset) {
    try {
        my_dataset.close();
        my_dataset.clearSql();
        my_dataset.addSql(own::versionStamp(kVersion, db::Connection::escape(state().Pro_Exe_Name)));
        my_dataset.execSql();
    } catch (const std::exception&) {
    }
}

// Step 8: the control lookup on the chosen server, once more on the primary. False when it
// stopped the program. A replica that is behind or stopped is passed over, for the lookup and
// for the reads of this connection.
bool controlLookup(db::Connection& my_conn, db::Query& my_dataset, ControlSession& control) {
    control.conn->disconnect();
    judgeStartHost(*control.conn, my_conn.hostName);
    control.conn->hostName = lookupHostFor(*control.conn, control.chosenHost, site().controlPrimary, my_conn.hostName);
    try {
        runLookup(my_dataset);
        return true;
    } catch (const std::exception&) {
    }
    try {
        my_dataset.close();
        control.conn->disconnect();
        control.conn->hostName = site().controlPrimary;
        runLookup(my_dataset);
        return true;
    } catch (const std::exception& e) {
        if (listHas(site().privilegedStaff, employeeCode()))
            host().showMessage(std::string(kVersion) + "[1421]: " + withoutLogins(e.what()));
        stopProcedure(my_conn, stopMessage(1422, kStopTail));
        // The query stays on the control connection while the application ends; the caller's
        // connection frees it.
        control.conn.leaveWithOwner();
        return false;
    }
}

// Step 9.1: the workstation's address as the control server sees it.
std::string clientAddressOf(db::Query& my_dataset) {
    my_dataset.close();
    my_dataset.clearSql();
    my_dataset.addSql(std::string(own::kClientAddress));
    my_dataset.open();
    std::string client = my_dataset.field(0).asString();
    my_dataset.close();
    for (auto at = client.find('@'); at != std::string::npos; at = client.find('@')) client.erase(0, at + 1);
    return trimBlanks(client);
}

// Step 9: admission, registration, workstation rules and permission list. Answers the result
// (empty when every check passed) and the registration's gateway version.
std::string innerStage(db::Connection& my_conn, db::Query& my_dataset, const std::string& dbName,
                       std::string& devivVer) {
    std::string result;
    try {
        const std::string clientAddress = clientAddressOf(my_dataset);
        databaseAdmission(my_conn, dbName, result);
        my_conn.disconnect();
        if (!result.empty()) return result;
        const Registration reg = readRegistration(my_dataset, result);
        if (!result.empty()) return result;
        devivVer = reg.deviv_ver;
        result = workstationRules(my_conn, clientAddress, reg.svr_id);
        if (result.empty()) state().Tbl_SelDeViv_list = permissionList(reg);
    } catch (const std::exception& e) {
        result = answers::failure(1734, withoutLogins(e.what()));
    }
    return result;
}

// Step 10: the connection's token joins the started connections.
void markStarted(const db::Connection& my_conn) {
    DevivState& st = state();
    const std::string token = "[" + my_conn.name() + ":" + my_conn.hostName + "]";
    if (!contains(st.DeViv_myconn_host, token)) st.DeViv_myconn_host += token;
}

// Step 12: the caller's query back on its connection, once, as far as the control connection got.
void restoreQuery(db::Query& my_dataset, ControlSession& control) noexcept {
    my_dataset.close();
    if (control.conn) {
        try {
            control.conn->disconnect();
            my_dataset.setConnection(control.prior);
            control.conn.reset();
        } catch (...) {
        }
    }
    my_dataset.close();
}

}  // namespace

std::string MySQL_Initiate(db::Connection& my_conn, db::Query& my_dataset) {
    DevivState& st = state();
    st.Pro_Exe_Name = ProExeNameOf(host().executablePath());                // 1
    if (!takeHandOver(my_conn)) return {};                                  // 2
    const std::string dbName = my_conn.database;                            // 3
    st.LocalAddr = LocalAddrOf(cuGetLocalIP());

    ControlSession control;
    std::string result, devivVer;
    try {                                                                   // 4
        for (const char* selector : {"", "mrp", "scm_pda"})                 // 5
            Get_Encrypt_UserPass("", "", selector, my_conn.hostName);
        openControlConnection(my_conn, my_dataset, control);                // 6
        stampVersion(my_dataset);                                           // 7
        if (!controlLookup(my_conn, my_dataset, control)) return {};        // 8
        result = innerStage(my_conn, my_dataset, dbName, devivVer);         // 9
        if (result.empty()) {                                               // 10
            markStarted(my_conn);
            result = kSuccess;
        }
    } catch (const std::exception& e) {                                     // 11
        st.DeViv_mngm_code = "ERRORRAID";
        st.Tbl_SelDeViv_list.clear();
        result = answers::failure(1750, withoutLogins(e.what()));
    }
    restoreQuery(my_dataset, control);                                      // 12
    if (!versionNotice(my_conn, result, devivVer)) return {};               // 13
    return result;                                                          // 14
}

}  // namespace vela_sql_deviv
