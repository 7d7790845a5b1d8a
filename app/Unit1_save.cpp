// Save and delete of the active page's code: the duplicate test before a registration, one
// INSERT or UPDATE with its history entry through the gateway, then the list again with the
// written row current. A delete only marks the row out of use.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <exception>

#include "app/CodeStatements.h"
#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "db/error.h"
#include "formutils/WNumEdit.h"
#include "formutils/zevidi_utils.h"
#include "gateway/deviv.h"

using codestatements::Write;

namespace {

// What differs between the two pages.
struct SavePage {
    QLineEdit* code;
    QLineEdit* name;
    QLineEdit* ename;
    db::MemTable* list;
    const char* table;
    const char* codeField;
    const char* codeLabel;
    const char* nameLabel;
    const char* duplicateErrorNumber;
    const char* duplicateMessage;
    std::int32_t rowsave;
};

// The text with leading and trailing blanks and control characters removed.
QString trimmed(const QString& s) {
    qsizetype first = 0, last = s.size();
    while (first < last && s[first].unicode() <= u' ') ++first;
    while (last > first && s[last - 1].unicode() <= u' ') --last;
    return s.mid(first, last - first);
}

std::string trimmedText(const QLineEdit* e) { return trimmed(e->text()).toStdString(); }

std::string errorMessage(const std::string& answer, const char* number) {
    return "오류가 발생하였습니다.[" + answer + "](ERR:" + number + ")";
}

std::string writeFailedMessage(const char* table) { return std::string("입력(수정) 실패하였습니다.[") + table + "]"; }

std::string notIntegerMessage(const std::string& answer) { return "'" + answer + "' is not a valid integer value"; }

std::string rowNotCurrentMessage(const std::string& code) {
    return "[" + code + "] 코드가 목록의 현재 행이 아닙니다. 조회 후 다시 사용하세요.";
}

}  // namespace

void TForm1::btnSaveClick(QObject*) {
    // Kept for the relocation after the reload.
    const std::string keptPosition = trimmedText(edtClsfCd);
    const std::string keptDuty = trimmedText(edtRspofcCd);

    const bool position = isPositionPage();
    if (!position && !isDutyPage()) return;
    // Only the three entry modes have something to write.
    if (modeInt < 1 || modeInt > 3) return;
    const SavePage page =
        position ? SavePage{edtClsfCd, edtClsfNm, edtEngClsfNm, &vtPosition, "hr_position", "hr_po_code", "직급코드",
                            "직급명", "568", "직급코드가 중복됩니다.", rowsave1}
                 : SavePage{edtRspofcCd, edtRspofcNm, edtEngRspofcNm, &vtDuty, "hr_duty", "hr_du_code", "직책코드",
                            "직책명", "719", "직책코드가 중복됩니다.", rowsave2};

    if (!zevidi_utils::chkExtVal(page.code, QString::fromUtf8(page.codeLabel))) return;
    if (!zevidi_utils::chkExtVal(page.name, QString::fromUtf8(page.nameLabel))) return;

    codestatements::CodeInput in;
    in.name = trimmedText(page.name);
    in.ename = trimmedText(page.ename);
    in.extra = position ? codestatements::monthsText(edtNextPoMonth->value()) : (chkDuAb->isChecked() ? "B" : "A");
    in.useYn = zevidi_utils::getYn((position ? chkPoUseYn : chkDuUseYN)->isChecked());
    in.user = mpst_code;
    in.server = std::to_string(svrconn);

    Write kind = Write::Register;
    if (modeInt == 1) {
        in.code = trimmed(page.code->text()).toUpper().toStdString();
        workSql = position ? codestatements::positionDuplicateTest(in.code)
                           : codestatements::dutyDuplicateTest(in.code);
        resultStr = vela_sql_deviv::MySQL_Assign(db_zevidi, qrysql, workSql, vtTemp);
        if (!isIntegerAnswer(resultStr)) {
            dialogs().showMessage(errorMessage(resultStr, page.duplicateErrorNumber));
            return;
        }
        long long count = 0;
        try {
            count = vtTemp.fieldByName("cnt").asInteger();
        } catch (const db::Error& e) {
            dialogs().showMessage(errorMessage(e.what(), page.duplicateErrorNumber));
            return;
        }
        if (count > 0) {
            dialogs().showMessage(page.duplicateMessage);
            page.code->setFocus(Qt::OtherFocusReason);
            return;
        }
    } else {
        // The list's current row is written. A listing in the middle of the entry may have left
        // another row current; writing that one would change the wrong code.
        const std::string shown = trimmedText(page.code);
        if (page.list->recordCount() < 1 ||
            trimmed(QString::fromStdString(page.list->fieldByName(page.codeField).asString())).toStdString() != shown) {
            dialogs().showMessage(rowNotCurrentMessage(shown));
            return;
        }
        in.code = page.list->fieldByName(page.codeField).asString();
        kind = modeInt == 2 ? Write::Edit : Write::Retire;
    }

    // The entry is made from the statement as it is sent (values escaped), so it reads like the
    // statement that ran.
    plainSql = position ? codestatements::positionStatement(kind, in) : codestatements::dutyStatement(kind, in);
    const std::string history = zevidi_utils::SQLToHistory(plainSql, mpst_name, mpst_code);
    workSql = position ? codestatements::positionStatement(kind, in, &history)
                       : codestatements::dutyStatement(kind, in, &history);
    Memo1->appendPlainText(QString::fromStdString(workSql));

    try {
        resultStr = vela_sql_deviv::MySQL_DeViv(db_zevidi, qrysql, workSql);
    } catch (const std::exception& e) {
        dialogs().showMessage(writeFailedMessage(page.table));
        dialogs().showMessage(e.what());
        return;
    }
    if (!isIntegerAnswer(resultStr)) {
        dialogs().showMessage(writeFailedMessage(page.table));
        dialogs().showMessage(notIntegerMessage(resultStr));
        return;
    }

    setMode(0);
    btnInquiryClick(this);
    if (!lastInquiryLoaded_) return;   // the inquiry has shown its error
    db::MemTable& list = *page.list;
    if (page.rowsave >= 1 && static_cast<std::size_t>(page.rowsave) <= list.recordCount()) list.setRecNo(page.rowsave);
    try {
        list.locate(page.codeField, position ? keptPosition : keptDuty);
    } catch (const db::Error&) {
        // A list without its code column: the row number stays.
    }
    // The inputs show the row now current, also when neither move above fired its scroll event.
    setValue();
}

void TForm1::btnDeleteClick(QObject*) {
    rowsave1 = vtPosition.recNo();
    rowsave2 = vtDuty.recNo();
    if (!dialogs().confirm(kMsgAskDelete)) {
        dialogs().showMessage(kMsgDeleteDeclined);
        return;
    }
    setMode(3);
    btnSaveClick(this);
}
