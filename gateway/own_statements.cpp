/*
 * Builds the texts of the statements the gateway sends untagged, and recognises them when a server
 * reports them back. The builders join a fixed head with double-quoted values. isOwnStatement
 * matches the header's fixed texts exactly, then matches each prefixed form by its head and a
 * check on what follows it.
 */
#include "gateway/own_statements.h"

#include "db/connection.h"
#include "gateway/deviv.h"

namespace vela_sql_deviv::own {

namespace {

constexpr std::string_view kRegistrationHead =
    "Select mngm_code,ins_tbl,upd_tbl,del_tbl,sel_tbl,chk_svr,svr_id,deviv_ver from update_engine Where exe_name=";
constexpr std::string_view kStampHead = "Update update_engine Set deviv_ver_real=";
constexpr std::string_view kGtidWaitHead = "SELECT MASTER_GTID_WAIT('";

// Compares only the first head.size() characters; a shorter s yields a shorter substring, which
// never equals head.
bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// "name" and nothing after it, no quote inside.
bool quotedName(std::string_view rest) {
    // For example `"app.exe"` passes, while `"a" or "b"` fails on its inner quote and `"a` fails
    // on its last character.
    return rest.size() >= 2 && rest.front() == '"' && rest.back() == '"' &&
           rest.substr(1, rest.size() - 2).find('"') == std::string_view::npos;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::string registrationLookup(std::string_view escapedExeName) {
    return std::string(kRegistrationHead) + quoted(escapedExeName);
}

std::string versionStamp(std::string_view version, std::string_view escapedExeName) {
    return std::string(kStampHead) + quoted(version) + " Where exe_name=" + quoted(escapedExeName);
}

std::string gtidWait(std::string_view position, std::string_view seconds) {
    return std::string(kGtidWaitHead) + std::string(position) + "', " + std::string(seconds) + ")";
}

bool isOwnStatement(std::string_view s) {
    for (std::string_view e : {kControlLookup, kClientAddress, kNameRule, kLastInsertId, kBegin, kCommit, kRollback,
                               kLastGtid, kBinlogPosition, kWsrepOn, kWsrepReady, kSlaveRunning})
        if (s == e) return true;
    if (startsWith(s, kRegistrationHead)) return quotedName(s.substr(kRegistrationHead.size()));
    // Only this gateway's own version: any other stamp is not one it sends. Built once: the
    // report asks this of every statement of a month.
    static const std::string stampHead = [] {
        const std::string empty = versionStamp(kVersion, "");
        return empty.substr(0, empty.size() - 2);   // up to exe_name=, its "" cut off
    }();
    if (startsWith(s, stampHead)) return quotedName(s.substr(stampHead.size()));
    // A wait counts only while it holds no semicolon and stays under 200 characters, since
    // gtidWait puts its position and seconds into the text unchecked.
    if (startsWith(s, kGtidWaitHead)) return s.find(';') == std::string_view::npos && s.size() < 200;
    if (db::Connection::isLockWaitCommand(s)) return true;
    if (startsWith(s, kRecordInsert)) return s.find(';') == std::string_view::npos;
    return false;
}

}  // namespace vela_sql_deviv::own
