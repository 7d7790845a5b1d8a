/*
 * Holds the program's Korean help as one fixed HTML page, and a dialog that shows any given HTML
 * read-only with a single close button. helpPage only returns the text. The caller passes it to
 * HelpDialog as the html argument, so the dialog is not tied to this page.
 */
#include "app/HelpView.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

std::string helpPage() {
    // The raw string lets the quotes in the message table stand without escapes. The key table,
    // sections and message table are plain HTML that QTextBrowser renders as they are.
    return R"(<h2>HR인사코드정보 도움말</h2>
<p>직급 코드(직급 탭)와 직책 코드(직책 탭)를 조회하고 등록, 수정, 삭제합니다. 모든 저장은 누가, 언제,
어느 서버에서 바꾸었는지와 함께 그 행의 변경이력에 남습니다. 행은 지워지지 않습니다.</p>

<h3>키</h3>
<table border="1" cellspacing="0" cellpadding="3">
<tr><td>F1</td><td>이 도움말</td></tr>
<tr><td>F2</td><td>등록: 새 코드를 입력합니다</td></tr>
<tr><td>F3</td><td>수정: 목록에서 고른 행을 고칩니다</td></tr>
<tr><td>F4</td><td>저장</td></tr>
<tr><td>F5</td><td>취소: 입력을 버리고 조회 상태로 돌아갑니다</td></tr>
<tr><td>F6</td><td>삭제: 고른 행의 사용유무를 N으로 바꿉니다</td></tr>
<tr><td>F7</td><td>고른 행의 변경이력</td></tr>
<tr><td>F8</td><td>조회된 목록을 엑셀(CSV) 파일로 저장</td></tr>
<tr><td>F9</td><td>조회</td></tr>
<tr><td>Esc</td><td>종료 (입력 중인 내용이 있으면 먼저 묻습니다)</td></tr>
<tr><td>Enter, →</td><td>다음 입력칸으로</td></tr>
<tr><td>↑, ↓, PgUp, PgDn</td><td>목록에서 행 고르기</td></tr>
<tr><td>Ctrl+Tab, Ctrl+PgDn</td><td>다음 탭</td></tr>
<tr><td>Ctrl+Shift+Tab, Ctrl+PgUp</td><td>이전 탭</td></tr>
</table>

<h3>등록</h3>
<p>F2를 누르고 코드(3자 이내, 영문은 대문자로 바뀝니다), 이름, 영문 이름, 승호기간(직급) 또는
임원구분(직책), 사용유무를 입력한 뒤 F4로 저장합니다. 저장되면 목록을 다시 읽고 새 행이 선택됩니다.</p>

<h3>수정</h3>
<p>목록에서 행을 고르고 F3을 누릅니다. 코드는 바꿀 수 없습니다. 고친 뒤 F4로 저장하고, F5로 취소합니다.</p>

<h3>삭제</h3>
<p>목록에서 행을 고르고 F6을 누르면 "[코드 이름] 삭제하시겠습니까?"라고 묻습니다. 확인하면 그 행의
사용유무가 N이 됩니다. 행은 남으며, 조회 조건을 "전체"나 "사용안함"으로 하면 다시 볼 수 있습니다.
이미 사용하지 않는 행은 다시 삭제하지 않습니다.</p>

<h3>변경이력</h3>
<p>행을 고르고 F7을 누르면 그 행의 변경이 최근 것부터 보입니다. 수정과 삭제는 바뀐 항목마다
"이전 값 → 새 값"으로 보입니다. 변경이력이 기록되기 전에 쓰인 행은 행에 남은 등록자와 최종 변경자,
그 시각만 보입니다. 아래의 "저장된 원문"은 행에 저장된 그대로이며 "원문 복사"(Alt+C)로 복사할 수 있습니다.</p>

<h3>엑셀 저장</h3>
<p>F8을 누르면 화면에 조회된 목록을 CSV 파일로 저장합니다. 저장 창은 문서 폴더에서 열립니다.
파일은 엑셀에서 한글이 깨지지 않게 저장됩니다.</p>

<h3>메시지</h3>
<table border="1" cellspacing="0" cellpadding="3">
<tr><td>조회 후 사용하세요.</td><td>목록이 비어 있습니다. 조회 조건을 확인하고 F9로 조회하십시오.</td></tr>
<tr><td>○○ 항목은 필수값입니다.</td><td>코드나 이름이 비어 있습니다. 입력한 뒤 다시 저장하십시오.</td></tr>
<tr><td>직급코드가 중복됩니다. / 직책코드가 중복됩니다.</td><td>같은 코드가 이미 있습니다. 다른 코드로 등록하거나 그 행을 수정하십시오.</td></tr>
<tr><td>[코드] 코드가 목록의 현재 행이 아닙니다.</td><td>수정이나 삭제 중에 목록이 바뀌었습니다. 아무것도 저장되지 않았습니다. 조회 후 다시 하십시오.</td></tr>
<tr><td>[코드 이름] 이미 사용하지 않는 코드입니다. 다시 삭제하지 않았습니다.</td><td>그 행은 이미 삭제(사용유무 N)되어 있어 아무것도 쓰지 않았습니다.</td></tr>
<tr><td>입력(수정) 실패하였습니다.</td><td>서버가 저장을 받지 않았습니다. 입력한 내용은 그대로 남아 있으니 이유를 확인하고 고쳐서 다시 저장하십시오.</td></tr>
<tr><td>오류가 발생하였습니다.[…](ERR:번호)</td><td>조회하지 못했습니다. 잠시 후 다시 조회하고, 계속되면 번호와 함께 관리자에게 알리십시오.</td></tr>
<tr><td>…(은)는 … 불가합니다</td><td>이 프로그램에 그 일을 할 권한이 없습니다. 관리자에게 문의하십시오.</td></tr>
<tr><td>저장하지 않은 내용이 있습니다. 종료하시겠습니까?</td><td>입력한 내용이 저장되지 않았습니다. 아니요(Enter)를 누르면 입력이 그대로 남습니다.</td></tr>
<tr><td>저장하였습니다.[파일] / 파일을 저장하지 못했습니다.</td><td>엑셀 저장의 결과입니다. 실패하면 괄호 안의 이유를 확인하고 다른 폴더를 고르십시오.</td></tr>
<tr><td>정상적인 과정으로 사용을 하십시요</td><td>이 프로그램은 런처(vela)로 로그인한 뒤 실행해야 합니다.</td></tr>
<tr><td>현재 연결된 서버가 없습니다 / 잠시 후 다시 시도하십시요</td><td>런처가 서버에 연결되어 있지 않거나 바쁩니다. 잠시 후 다시 실행하십시오.</td></tr>
</table>)";
}

HelpDialog::HelpDialog(const QString& title, const QString& html, QWidget* parent) : QDialog(parent) {
    setObjectName("HelpDialog");
    setWindowTitle(title);
    // Only the starting size, in pixels; the user can still resize the box.
    resize(760, 600);
    auto* layout = new QVBoxLayout(this);
    page_ = new QTextBrowser(this);
    page_->setObjectName("txtHelp");
    // With open links off, clicking an anchor only emits anchorClicked and the browser does not
    // navigate, so the page is never replaced.
    page_->setOpenLinks(false);
    page_->setHtml(html);
    layout->addWidget(page_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The caption is set directly in Korean rather than taken from the standard button text.
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("닫기"));
    // Close has the reject role, so it, Esc and the window's close button all end exec as
    // Rejected; the dialog has no accept path.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Focus starts on the page, so the arrow and page keys scroll the help at once instead of
    // acting on the Close button.
    page_->setFocus();
}
