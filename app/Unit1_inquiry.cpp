// The listing of codes into the active page's list table, and when the window's activation or
// a page change runs it. Below save and history, which list again and share its answer checks;
// above the modes.
#include <QComboBox>
#include <QLineEdit>
#include <QEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <charconv>
#include <limits>

#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "db/error.h"
#include "gateway/deviv.h"
#include "site/state.h"
#include "platform/failure_log.h"

namespace {

const std::string kInUse = " WHERE hr_use_yn = \"Y\"";
const std::string kOutOfUse = " WHERE hr_use_yn = \"N\"";

}  // namespace

std::string errorMessage(std::string_view answer, std::string_view number) {
    // Every failure the window shows is kept where the clerk's or administrator's look finds it.
    platform::logFailure("codekeep", vela_sql_deviv::withoutLogins(std::string(answer)) + " (ERR:" +
                                         std::string(number) + ")");
    return "오류가 발생하였습니다.[" + std::string(answer) + "](ERR:" + std::string(number) + ")";
}

bool isIntegerAnswer(std::string_view answer) {
    if (answer.empty()) return false;
    std::size_t start = answer[0] == '+' || answer[0] == '-' ? 1 : 0;
    if (start == answer.size()) return false;
    for (std::size_t i = start; i < answer.size(); ++i)
        if (answer[i] < '0' || answer[i] > '9') return false;
    // A signed 32-bit value, as a row count is read.
    long long v = 0;
    const char* first = answer.data() + (answer[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, answer.data() + answer.size(), v);
    return ec == std::errc() && end == answer.data() + answer.size() &&
           v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

void TForm1::btnInquiryClick(QObject*) {
    ++inquiryCount_;
    std::string condition;
    switch (cbCondUseYn->currentIndex()) {
    case 1: condition = kInUse; break;
    case 2: condition = kOutOfUse; break;
    default: break;
    }

    const CodePage* page = currentPage();
    if (!page) {
        isScroll = true;
        lastInquiryLoaded_ = true;
        return;
    }
    workSql = page->text->listStatement + condition;
    resultStr = vela_sql_deviv::MySQL_Assign(db_zevidi, qrysql, workSql, *page->list);
    lastInquiryLoaded_ = isIntegerAnswer(resultStr);
    if (!lastInquiryLoaded_) {
        dialogs().showMessage(errorMessage(resultStr, page->text->listError));
        return;
    }
    // An edit writes the list's current row: after a reload in the middle of one, the row
    // being edited must be current again, or the save would change the first row instead.
    // The inputs keep what was typed, as the row moves before the inputs follow the list.
    if (modeInt == 2) {
        const std::string code = page->code->text().trimmed().toStdString();
        try {
            if (!code.empty()) page->list->locate(page->text->codeField, code);
        } catch (const db::Error&) {
            // A list without its code column has no row to keep.
        }
    }
    isScroll = true;
    // In view mode the inputs show the row now current, as a move in the list shows it.
    if (modeInt == 0) setValue();
}

// Activation lists the codes the first time the window becomes active. Later activations
// list again only when the user comes back from another program to a window in view mode
// whose last listing worked: never on the return from one of our own message boxes (a
// lasting failure would otherwise show its message without end), and never in the middle
// of an entry, where a reload would move the row being edited.
void TForm1::FormActivate(QObject*) {
    const bool first = !activatedBefore_;
    const bool fromOtherProgram = leftProgram_;
    activatedBefore_ = true;
    leftProgram_ = false;
    if (first || (fromOtherProgram && modeInt == 0 && lastInquiryLoaded_)) btnInquiryClick(this);
    // The keys act on the list from the start, as after a save or a cancel.
    if (first && !closeHandled_) focusGrid();
}

void TForm1::applicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive && activatedBefore_) leftProgram_ = true;
}

bool TForm1::event(QEvent* e) {
    const bool result = QMainWindow::event(e);
    if (e->type() == QEvent::WindowActivate && !closeHandled_) FormActivate(this);
    return result;
}

// Every page change arrives here, whatever made it (page keys, a click or a wheel turn on the
// tabs). One that the user declines goes back to the page left, its typing untouched.
void TForm1::pageChanged(int index) {
    const int left = shownPageIndex_;
    shownPageIndex_ = index;
    const CodePage* leftPage = left == 0 ? &positionPage_ : left == 1 ? &dutyPage_ : nullptr;
    if (left != index && !mayLeavePage(leftPage)) {
        const QSignalBlocker quiet(PageControl1);
        PageControl1->setCurrentIndex(left);
        shownPageIndex_ = left;
        return;
    }
    PageControl1Change(PageControl1);
}

void TForm1::PageControl1Change(QObject*) {
    btnInquiryClick(PageControl1);
    setMode(0);
}
