// Once per run: administrators and managers hear of a newer gateway; a manager's program built
// with an older gateway stops.
#include <algorithm>
#include <cctype>
#include <string>

#include "gateway/deviv.h"
#include "gateway/initiate_parts.h"
#include "site/site.h"
#include "site/state.h"

namespace vela_sql_deviv {

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The signed-in user's codes: the person's two codes when the list of staff with two codes
// names them (the last matching entry wins), else the one code.
std::string userCodes(const std::string& code) {
    std::string codes = "[" + code + "]";
    const std::string& list = site().twoCodeStaff;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string entry = list.substr(start, comma - start);
        const auto eq = entry.find('=');
        const std::string pair = entry.substr(0, eq);
        if (pair.find("[" + code + "]") != std::string::npos) codes = pair;
        start = comma + 1;
    }
    return codes;
}

}  // namespace

bool versionNotice(db::Connection& my_conn, const std::string& result, const std::string& deviv_ver) {
    DevivState& st = state();
    if (st.deviv_chk_version_24680 == 24680) return true;
    st.deviv_chk_version_24680 = 24680;
    if (result != kSuccess) return true;

    const std::string& code = employeeCode();
    const SiteData& s = site();
    const std::string& newest = st.deviv_chk_versions;
    const std::string remind = "[메인화면-프로그램업데이트]에서 [DeViv버전입력]을 갱신하십시요[" + newest + "]!";
    if (listHas(s.administratorList, code)) {
        if (!sameIgnoringCase(newest, kVersion))
            host().showMessage("현재 [DeViv]의\r\n\r\n최종 버전은 [" + newest + "]입니다!");
        else if (listHas(s.administratorList, st.DeViv_mngm_code) && deviv_ver != newest)
            host().showMessage(remind);
        return true;
    }
    if (userCodes(code).find("[" + st.DeViv_mngm_code + "]") == std::string::npos) return true;
    if (!sameIgnoringCase(newest, kVersion)) {
        if (newest > std::string(kVersion)) {
            stopProcedure(my_conn, stopMessage(1793, ": 종료합니다.\r\n\r\n현재 [DeViv]의 최종 버전은 [" + newest +
                                                         "]입니다!"));
            return false;
        }
    } else if (deviv_ver != newest) {
        host().showMessage(remind);
    }
    return true;
}

}  // namespace vela_sql_deviv
