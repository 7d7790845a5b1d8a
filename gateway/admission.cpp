// Database admission, the registration row and the permission list of the connection start.
#include <exception>
#include <string>

#include "site/cipher.h"
#include "site/credentials.h"
#include "gateway/deviv.h"
#include "gateway/own_statements.h"
#include "gateway/initiate_parts.h"
#include "site/site.h"
#include "site/state.h"
#include "gateway/statement_messages.h"

namespace vela_sql_deviv {

namespace {

// Builds the refusal for a database that cannot be admitted: the database name, kVersion and the
// given number, then the error text on the next line.
std::string notAdmitted(const std::string& d, int number, const std::string& error) {
    return "[" + d + "]는 등록되지 않은 DB입니다(" + kVersion + ": " + std::to_string(number) + ")!" +
           "㏾\r\n" + error;
}

// Clears the login from the connection so it is not held there after the check.
void clearLogin(db::Connection& c) {
    c.user.clear();
    c.password.clear();
}

// The server's rule for table names, read on the connection's own server, where its statements
// will run (the control lookup's server may be another with another rule). Unknown ("") when
// it cannot be read: the checks then refuse rather than guess.
void readNameRule(db::Connection& c) {
    std::string rule;
    try {
        const db::RowSet rows = c.select(own::kNameRule);
        if (rows.rowCount() == 1 && rows.columnCount() == 1 && !rows.isNull(0, 0)) rule = std::string(rows.cell(0, 0));
    } catch (const std::exception&) {
    }
    // Stored even when empty, so a rule read for an earlier connection never remains in the shared
    // state.
    state().DeViv_name_rule = rule;
}

}  // namespace

// Admits a database by connecting once and reading its name rule. result is set only on failure,
// and the connection's login is cleared on both paths.
void databaseAdmission(db::Connection& my_conn, const std::string& d, std::string& result) {
    DevivState& st = state();
    // A database listed in deviv_AccessDBStr connects with the runtime login for the connection's
    // database, not the launcher's.
    if (listHas(st.deviv_AccessDBStr, d)) {
        try {
            const BaseLogin login = runtimeLoginFor(my_conn.database);
            my_conn.user = login.user;
            my_conn.password = login.pass;
            my_conn.connect();
            readNameRule(my_conn);
            my_conn.disconnect();
            clearLogin(my_conn);
        } catch (const std::exception& e) {
            clearLogin(my_conn);
            result = notAdmitted(d, 1589, withoutLogins(e.what()));
        }
        return;
    }

    // A database the gateway does not manage: the launcher's login, kept per connection.
    LoginCache& cache = st.loginCache();
    // The key joins the connection's name and its database. The first visit stores the launcher's
    // login, and later visits reuse it, so k is always found.
    const std::string key = my_conn.name() + my_conn.database;
    if (!cache.indexOf(key)) cache.append(key, my_conn.user, my_conn.password);
    const std::size_t k = *cache.indexOf(key);
    try {
        // The stored values are passed through Encrypt with DayKey before connecting.
        my_conn.user = Encrypt(cache.Deviv0521_user_list[k], DayKey());
        my_conn.password = Encrypt(cache.Deviv0521_pass_list[k], DayKey());
        try {
            my_conn.connect();
        } catch (const std::exception&) {
            my_conn.disconnect();
            // After a failed connect, the stored entries are replaced by UnpackLogin of themselves
            // and the connect is tried once more; a second failure goes to the outer handler with
            // number 1558.
            cache.Deviv0521_user_list[k] = UnpackLogin(cache.Deviv0521_user_list[k], DayKey());
            cache.Deviv0521_pass_list[k] = UnpackLogin(cache.Deviv0521_pass_list[k], DayKey());
            my_conn.user = Encrypt(cache.Deviv0521_user_list[k], DayKey());
            my_conn.password = Encrypt(cache.Deviv0521_pass_list[k], DayKey());
            my_conn.connect();
        }
        readNameRule(my_conn);
        my_conn.disconnect();
        clearLogin(my_conn);
    } catch (const std::exception& e) {
        clearLogin(my_conn);
        result = notAdmitted(d, 1558, withoutLogins(e.what()));
    }
}

// Reruns q with the registration lookup for the escaped program name and requires exactly one row.
// A refused registration holds only the fields read so far.
Registration readRegistration(db::Query& q, std::string& result) {
    DevivState& st = state();
    q.close();
    q.clearSql();
    q.addSql(own::registrationLookup(db::Connection::escape(st.Pro_Exe_Name)));
    q.open();
    Registration reg;
    if (q.recordCount() != 1) {
        result = answers::refusal(
            "[" + host().applicationTitle() + "(" + st.Pro_Exe_Name + ")](은)는\r\n\r\n등록되지 않은 프로그램입니다", 1605);
        return reg;
    }
    q.first();
    reg.svr_id = q.fieldByName("svr_id").asString();
    reg.deviv_ver = q.fieldByName("deviv_ver").asString();
    reg.chk_svr = q.fieldByName("chk_svr").asString();
    // A name with no letter in the check alphabet (empty, or longer than it) is never admitted.
    const auto letter = site().checkLetter(st.Pro_Exe_Name);
    // chk_svr must be exactly the one letter that checkLetter gives for the program name.
    if (!letter || reg.chk_svr != std::string(1, *letter)) {
        result = answers::refusal("[" + host().applicationTitle() + "](은)는 실행이 불가합니다", 1615);
        return reg;
    }
    reg.mngm_code = q.fieldByName("mngm_code").asString();
    reg.ins_tbl = q.fieldByName("ins_tbl").asString();
    reg.upd_tbl = q.fieldByName("upd_tbl").asString();
    reg.del_tbl = q.fieldByName("del_tbl").asString();
    reg.sel_tbl = q.fieldByName("sel_tbl").asString();
    // Only an accepted registration sets DeViv_mngm_code in the shared state.
    st.DeViv_mngm_code = reg.mngm_code;
    return reg;
}

// Each pass drops the first character, takes the text up to the next comma and appends its
// decryption with PermissionKey. Example: ",a,b" gives Decrypt(a) then Decrypt(b). A text with no
// comma gives an empty result.
std::string sub_siud_tbl_list(const std::string& pf_str1) {
    std::string result;
    std::string s = pf_str1;
    if (s.empty()) return result;
    while (s.find(',') != std::string::npos) {
        s.erase(0, 1);
        std::string element;
        const auto comma = s.find(',');
        if (comma != std::string::npos) {
            element = s.substr(0, comma);
            s.erase(0, comma);
        } else {
            element = s;
        }
        result += Decrypt(element, PermissionKey());
    }
    return result;
}

// Joins the decrypted insert, update, delete and select lists in that order, with no separator
// added between them.
std::string permissionList(const Registration& reg) {
    return sub_siud_tbl_list(reg.ins_tbl) + sub_siud_tbl_list(reg.upd_tbl) + sub_siud_tbl_list(reg.del_tbl) +
           sub_siud_tbl_list(reg.sel_tbl);
}

}  // namespace vela_sql_deviv
