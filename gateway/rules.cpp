// Workstation and server rules that tie scheduler programs to their work PCs and servers.
#include <string>

#include "gateway/deviv.h"
#include "gateway/initiate_parts.h"
#include "site/site.h"
#include "site/state.h"
#include "gateway/statement_messages.h"

namespace vela_sql_deviv {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each refusal carries the application's title in brackets ahead of its text, and is passed with
// its number to answers::refusal.
std::string refusal(const std::string& text, int number) {
    return answers::refusal("[" + host().applicationTitle() + "](은)는 " + text, number);
}

}  // namespace

std::string sub_bundle_exe(db::Connection& my_conn, const std::string& clientAddress, const std::string& svr_id,
                           const std::string& pf_WorkLocalPC_IP, const std::string& pf_WorkSvrPrivate_IP,
                           const std::string& pf_WorkSvrPublic_IP, const std::string& pf_ConnSvrList_IP) {
    const DevivState& st = state();
    const SiteData& s = site();
    // The run counts as designated when the work PC address is one of the process's local
    // addresses; otherwise both the private and the public server address must be local.
    const bool designated = listHas(st.LocalAddr, pf_WorkLocalPC_IP);
    std::string result;

    if (designated) {
        if (!listHas(s.testGateway, clientAddress)) result = refusal("접속불가한 테스트 로컬입니다", 1239);
    } else if (!listHas(st.LocalAddr, pf_WorkSvrPrivate_IP)) {
        result = refusal("접속불가한 실작업 로컬입니다", 1244);
    } else if (!listHas(st.LocalAddr, pf_WorkSvrPublic_IP)) {
        result = refusal("접속불가한 실작업 공인입니다(1)", 1248);
    }

    if (result.empty()) {
        // A non-designated run whose svr_id is not "0" is checked against the alternate host list.
        const std::string erpHosts = (!designated && svr_id != "0") ? s.erpHostsAlternate : s.erpHosts;
        // The "[" put before the host name lets a prefix that itself starts with "[" match only at
        // the start of the name.
        if (designated && !contains("[" + my_conn.hostName, s.privatePrefix))
            result = refusal("현재 테스트에서 실행되었습니다", 1262);
        // Only databases listed in deviv_AccessDBStr are restricted; for them the host must appear
        // in the host list joined with the connection server list.
        if (result.empty() && listHas(st.deviv_AccessDBStr, my_conn.database) &&
            !listHas(erpHosts + pf_ConnSvrList_IP, my_conn.hostName))
            result = refusal("접속불가한 서버 호스트입니다", 1267);
    }

    // A designated run on a host whose first three characters are not among the site's prefixes is
    // stopped, and the empty answer follows.
    if (result.empty() && designated && !listHas(s.hostPrefixes, my_conn.hostName.substr(0, 3))) {
        const std::string hostName = my_conn.hostName;
        stopProcedure(my_conn, stopMessage(1276, ": 종료합니다.\r\n\r\n작업PC에서는 접속불가한 서버 호스트[" +
                                                     hostName + "]입니다!"));
        return {};
    }
    return result;
}

std::string workstationRules(db::Connection& my_conn, const std::string& clientAddress, const std::string& svr_id) {
    const DevivState& st = state();
    const SiteData& s = site();
    const std::string serverList = s.serverListFor(st.DeViv_mngm_code);
    std::string result;
    for (const SchedulerGroup& group : s.groups) {
        // Each group that lists the program starts from a cleared result, so the last matching
        // group decides the answer.
        if (!listHas(group.programs, st.Pro_Exe_Name)) continue;
        const std::string workPc = SiteData::workPcFor(group, st.DeViv_mngm_code);
        result.clear();
        for (std::size_t i = 0; i < group.servers.size(); ++i) {
            // The first server is always tried, and the next one only while the previous one was
            // refused, so the loop ends at the first server that passes.
            if (i > 0 && result.empty()) break;
            result = sub_bundle_exe(my_conn, clientAddress, svr_id, workPc, group.servers[i].privateAddr,
                                    group.servers[i].publicAddr, serverList);
        }
    }
    return result;
}

}  // namespace vela_sql_deviv
