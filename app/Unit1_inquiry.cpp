// The listing of codes into the active page's list table, and when the window's activation
// runs it.
#include <QComboBox>
#include <QLineEdit>
#include <QEvent>
#include <QTabWidget>
#include <charconv>
#include <limits>

#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "db/error.h"
#include "gateway/deviv.h"

namespace {

const std::string kPositionList =
    "SELECT  hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, (SELECT hr_m_name FROM hr_members "
    "WHERE hr_m_code = hr_position.mpst_code) mpst_code, p_day FROM hr_position";
const std::string kDutyList =
    "SELECT  hr_du_code, hr_du_name, hr_du_ename, IF(hr_du_ab = \"B\", \"임원\", \"\") hr_du_ab, hr_use_yn, "
    "(SELECT hr_m_name FROM hr_members WHERE hr_m_code = hr_duty.mpst_code) mpst_code, p_day FROM hr_duty";
const std::string kInUse = " WHERE hr_use_yn = \"Y\"";
const std::string kOutOfUse = " WHERE hr_use_yn = \"N\"";

std::string errorMessage(const std::string& answer, const char* number) {
    return "오류가 발생하였습니다.[" + answer + "](ERR:" + number + ")";
}

}  // namespace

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

    db::MemTable* list = nullptr;
    const char* errorNumber = nullptr;
    if (isPositionPage()) {
        workSql = kPositionList + condition;
        list = &vtPosition;
        errorNumber = "450";
    } else if (isDutyPage()) {
        workSql = kDutyList + condition;
        list = &vtDuty;
        errorNumber = "473";
    } else {
        isScroll = true;
        lastInquiryLoaded_ = true;
        return;
    }

    resultStr = vela_sql_deviv::MySQL_Assign(db_zevidi, qrysql, workSql, *list);
    lastInquiryLoaded_ = isIntegerAnswer(resultStr);
    if (!lastInquiryLoaded_) {
        dialogs().showMessage(errorMessage(resultStr, errorNumber));
        return;
    }
    // An edit writes the list's current row: after a reload in the middle of one, the row
    // being edited must be current again, or the save would change the first row instead.
    // The inputs keep what was typed, as the row moves before the inputs follow the list.
    if (modeInt == 2) {
        const bool position = list == &vtPosition;
        const std::string code = (position ? edtClsfCd : edtRspofcCd)->text().trimmed().toStdString();
        try {
            if (!code.empty()) list->locate(position ? "hr_po_code" : "hr_du_code", code);
        } catch (const db::Error&) {
            // A list without its code column has no row to keep.
        }
    }
    isScroll = true;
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
}

void TForm1::applicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive && activatedBefore_) leftProgram_ = true;
}

bool TForm1::event(QEvent* e) {
    const bool result = QMainWindow::event(e);
    if (e->type() == QEvent::WindowActivate && !closeHandled_) FormActivate(this);
    return result;
}
