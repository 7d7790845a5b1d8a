/*
 * Turns the English detail of a settings error into a Korean notice for the clerk. The first
 * matching phrase picks the reason, and the phrases are tested in order. The full detail is
 * appended after the reason, so the administrator still sees the exact cause.
 */
#include "launcher/settings_notice.h"

namespace vela {

namespace {
bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
}  // namespace

std::string settingsNotice(const std::string& detail) {
    std::string why;
    if (has(detail, "is not in the group")) {
        why = "이 사용자는 codekeep 그룹에 속하지 않아 사이트 설정 파일을 읽을 수 없습니다. 관리자에게 이 사용자를 "
              "codekeep 그룹에 넣어 달라고 요청한 뒤, 로그아웃했다가 다시 로그인하십시오.";
        // When the detail carries an adduser command, the text from it up to the next ')' is shown
        // as the administrator's command; with no ')', find gives npos and substr takes the rest
        // of the detail.
        if (const auto at = detail.find("adduser "); at != std::string::npos)
            why += "\n관리자 명령: " + detail.substr(at, detail.find(')', at) - at);
    } else if (has(detail, "group codekeep does not exist")) {
        why = "codekeep 그룹이 없습니다. 관리자에게 codekeep 패키지를 다시 설치해 달라고 요청하십시오.";
    } else if (has(detail, "not found")) {
        why = "사이트 설정 파일이 없습니다. 관리자에게 설정 파일 설치를 요청하십시오.";
    } else if (has(detail, "restrict it with") || has(detail, "is owned by")) {
        why = "사이트 설정 파일의 소유자나 권한이 안전하지 않아 사용하지 않습니다. 관리자에게 알리십시오.";
    } else {
        why = "사이트 설정 파일을 사용할 수 없습니다. 관리자에게 알리십시오.";
    }
    return "프로그램을 시작할 수 없습니다.\n" + why + "\n\n자세한 내용: " + detail;
}

}  // namespace vela
