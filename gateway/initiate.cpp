// The checked connection start: launcher hand-over, workstation, daily logins, control lookup,
// database admission, registration, workstation rules, permission list and version notice.
#include <exception>
#include <memory>
#include <string>

#include "gateway/cipher.h"
#include "gateway/credentials.h"
#include "gateway/deviv.h"
#include "gateway/initiate_parts.h"
#include "gateway/replica_reads.h"
#include "gateway/site.h"
#include "gateway/state.h"
#include "platform/addresses.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace vela_sql_deviv {

namespace {

const char* const kHandOverKey = "\\\xE2\x93\x94vela\\Handle";   // "\ⓔvela\Handle"
const char* const kStopTail = ": 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A hand-over list counts as read once it looks like a bracketed list of hosts.
bool handOverValid(const std::string& list) {
    return list.size() >= 13 && contains(list, "[") && contains(list, "]");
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
    q.addSql("Select db_list, chk_vers From pointsdb.deviv_db_list Limit 1");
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
    try {
        host().requestTerminate();
    } catch (...) {
    }
}

std::string stopMessage(int number, const std::string& tail) {
    return std::string(kVersion) + "[" + std::to_string(number) + "]" + tail;
}

std::string MySQL_Initiate(db::Connection& my_conn, db::Query& my_dataset) {
    DevivState& st = state();

    // 1. Program name.
    st.Pro_Exe_Name = ProExeNameOf(host().executablePath());

    // 2. Launcher hand-over, read once and deleted.
    if (listHas(site().schedulerPrograms, st.Pro_Exe_Name)) {
        st.deviv_bundle_exe = "ok";
    } else if (!handOverValid(st.deviv_reg_svr_list)) {
        platform::Registry reg;
        bool opened = false;
        try {
            opened = reg.openKey(kHandOverKey, true);
        } catch (const std::exception&) {
            opened = false;
        }
        if (opened) {
            if (!reg.valueExists(kHandOverKey, st.Pro_Exe_Name)) {
                stopProcedure(my_conn, stopMessage(1303, kStopTail));
                return {};
            }
            st.deviv_reg_svr_list = reg.readString(kHandOverKey, st.Pro_Exe_Name).value_or("");
            reg.deleteValue(kHandOverKey, st.Pro_Exe_Name);
            if (!listHas(st.deviv_reg_svr_list, my_conn.hostName)) {
                stopProcedure(my_conn, stopMessage(1320, kStopTail));
                return {};
            }
        }
    }

    // 3. Workstation addresses.
    const std::string dbName = my_conn.database;
    std::string result;
    st.LocalAddr = LocalAddrOf(cuGetLocalIP());

    std::unique_ptr<db::Connection> control;
    db::Connection* prior = nullptr;
    std::string devivVer;

    // 4. Any error that no later step handles ends the start with 1750.
    try {
        // 5. Run-time logins.
        for (const char* selector : {"", "mrp", "scm_pda"})
            Get_Encrypt_UserPass("", "", selector, my_conn.hostName);

        // 6. Control connection, owned by the caller's connection.
        my_dataset.close();
        prior = my_dataset.connection();
        my_dataset.setConnection(nullptr);
        control.reset(new db::Connection("", &my_conn));
        const std::string chosenHost = controlHostForNow();
        control->hostName = chosenHost;
        control->user = st.Private_Local_User;
        control->password = st.Private_Local_Pass;
        control->database = "velabase";
        control->protocol = "mysql-5";
        control->properties = my_conn.properties;
        my_dataset.setConnection(control.get());
        control->hostName = site().controlPrimary;

        // 7. Version stamp on the primary; a failure is of no consequence.
        try {
            my_dataset.close();
            my_dataset.clearSql();
            my_dataset.addSql("Update update_engine Set deviv_ver_real=\"" + std::string(kVersion) +
                              "\" Where exe_name=\"" + db::Connection::escape(st.Pro_Exe_Name) + "\"");
            my_dataset.execSql();
        } catch (const std::exception&) {
        }

        // 8. Control lookup on the chosen server, once more on the primary. A replica that is
        // behind or stopped is passed over, for the lookup and for the reads of this connection.
        control->disconnect();
        judgeStartHost(*control, my_conn.hostName);
        control->hostName = lookupHostFor(*control, chosenHost, site().controlPrimary, my_conn.hostName);
        try {
            runLookup(my_dataset);
        } catch (const std::exception&) {
            try {
                my_dataset.close();
                control->disconnect();
                control->hostName = site().controlPrimary;
                runLookup(my_dataset);
            } catch (const std::exception& e) {
                if (listHas(site().privilegedStaff, employeeCode()))
                    host().showMessage(std::string(kVersion) + "[1421]: " + withoutLogins(e.what()));
                stopProcedure(my_conn, stopMessage(1422, kStopTail));
                control.release();   // stays with the query while the application ends; its owner frees it
                return {};
            }
        }

        // 9. Inner stage.
        try {
            my_dataset.close();
            my_dataset.clearSql();
            my_dataset.addSql("Select User()");
            my_dataset.open();
            std::string client = my_dataset.field(0).asString();
            my_dataset.close();
            for (auto at = client.find('@'); at != std::string::npos; at = client.find('@'))
                client.erase(0, at + 1);
            const std::string clientAddress = trimBlanks(client);

            databaseAdmission(my_conn, dbName, result);
            my_conn.disconnect();
            if (result.empty()) {
                Registration reg = readRegistration(my_dataset, result);
                if (result.empty()) {
                    result = workstationRules(my_conn, clientAddress, reg.svr_id);
                    if (result.empty()) st.Tbl_SelDeViv_list = permissionList(reg);
                    devivVer = reg.deviv_ver;
                }
            }
        } catch (const std::exception& e) {
            result = std::string("X:") + kVersion + ": 1734:" + withoutLogins(e.what());
        }

        // 10. Success: the connection's token joins the started connections.
        if (result.empty()) {
            const std::string token = "[" + my_conn.name() + ":" + my_conn.hostName + "]";
            if (!contains(st.DeViv_myconn_host, token)) st.DeViv_myconn_host += token;
            result = kSuccess;
        }
    } catch (const std::exception& e) {
        st.DeViv_mngm_code = "ERRORRAID";
        st.Tbl_SelDeViv_list.clear();
        result = std::string("X:") + kVersion + ": 1750:" + withoutLogins(e.what());
    }

    // 12. Restore the caller's query, once, as far as the control connection got.
    my_dataset.close();
    if (control) {
        try {
            control->disconnect();
            my_dataset.setConnection(prior);
            control.reset();
        } catch (...) {
        }
    }
    my_dataset.close();

    // 13. Version notice, once per run.
    if (!versionNotice(my_conn, result, devivVer)) return {};
    return result;
}

}  // namespace vela_sql_deviv
