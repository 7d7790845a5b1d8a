// Save and delete of the active page's code: the duplicate test before a registration, one
// INSERT or UPDATE with its history entry through the gateway, then the list again with the
// written row current. A delete only marks the row out of use. Above history, inquiry and modes.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>
#include <exception>

#include "app/CodeStatements.h"
#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "db/error.h"
#include "formutils/WNumEdit.h"
#include "formutils/input_rules.h"
#include "formutils/zevidi_utils.h"
#include "gateway/deviv.h"

using codestatements::Write;

namespace {

// The text with leading and trailing blanks and control characters removed.
QString trimmed(const QString& s) {
    qsizetype first = 0, last = s.size();
    while (first < last && s[first].unicode() <= u' ') ++first;
    while (last > first && s[last - 1].unicode() <= u' ') --last;
    return s.mid(first, last - first);
}

std::string trimmedText(const QLineEdit* e) { return trimmed(e->text()).toStdString(); }

std::string writeFailedMessage(const char* table) { return std::string("입력(수정) 실패하였습니다.[") + table + "]"; }

// The gateway's number in an answer: "X:…(20180426a: 2483)!" or "X:20180426a: 2645:…".
QString answerNumber(const QString& answer) {
    static const QRegularExpression number(QStringLiteral("^X:(?:.*\\([^()]*: (\\d+)\\)!$|[^:]*: (\\d+):)"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = number.match(answer);
    if (!m.hasMatch()) return {};
    return m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
}

// Refusals of a table right: no insert, update or delete right, or none for the table a write reads.
bool isRightRefusal(const QString& number) {
    static const QStringList rights{QStringLiteral("2469"), QStringLiteral("2483"), QStringLiteral("2499"),
                                    QStringLiteral("2513"), QStringLiteral("2529"), QStringLiteral("2543"),
                                    QStringLiteral("2568"), QStringLiteral("2569")};
    return rights.contains(number);
}

QString numbered(const QString& text, const QString& number) {
    return number.isEmpty() ? text : text + QStringLiteral("(오류번호 %1)").arg(number);
}

}  // namespace

// What the clerk reads when a write is not answered with a row count. The answer itself is
// never shown: it may be the server's English, and the clerk can do nothing with it.
QString TForm1::writeFailureText(const CodePage& page, const std::string& answer) const {
    const QString text = QString::fromStdString(answer);
    const QString number = answerNumber(text);
    if (isRightRefusal(number))
        return numbered(QStringLiteral("이 프로그램에는 [%1] 테이블에 저장할 권한이 없습니다. 관리자에게 권한을 "
                                       "요청하세요. 권한을 받은 뒤에는 프로그램을 다시 시작해야 합니다.")
                            .arg(QString::fromUtf8(page.text->writeTable)),
                        number);
    // Another user holds the row: the server gave up the wait, and nothing was written.
    if (text.contains(QLatin1String("Lock wait timeout exceeded")))
        return numbered(QStringLiteral("다른 사용자가 같은 자료를 변경하고 있어 아무것도 저장하지 않았습니다. 입력한 "
                                       "내용은 그대로 있으니 잠시 후 다시 저장하십시요."),
                        number);
    // Another user registered the same code after the duplicate test.
    if (modeInt == 1 && text.contains(QLatin1String("Duplicate entry")))
        return QString::fromUtf8(page.text->duplicateMessage);
    // A column smaller on this site than the inputs allow.
    static const QRegularExpression tooLong(QStringLiteral("Data too long for column '([^']*)'"));
    if (const auto m = tooLong.match(text); m.hasMatch()) {
        const QString column = m.captured(1);
        for (const QLineEdit* e : {page.code, page.name, page.ename}) {
            const inputrules::Rule* rule = inputrules::ruleOf(e);
            const char* field = e == page.code ? page.text->codeField
                                : e == page.name ? page.text->nameField
                                                 : page.text->enameField;
            if (rule && column == QLatin1String(field))
                return numbered(QStringLiteral("%1 항목의 내용이 서버의 칸보다 깁니다. 더 짧게 입력하세요.")
                                    .arg(rule->label),
                                number);
        }
    }
    return numbered(QStringLiteral("서버가 저장하지 않았습니다. 입력한 내용은 그대로 있습니다. 같은 일이 "
                                   "되풀이되면 관리자에게 알리세요."),
                    number);
}

namespace {

std::string rowNotCurrentMessage(const std::string& code) {
    return "[" + code + "] 코드가 목록의 현재 행이 아닙니다. 조회 후 다시 사용하세요.";
}

}  // namespace

void TForm1::btnSaveClick(QObject*) {
    const CodePage* current = currentPage();
    // Only the three entry modes have something to write.
    if (!current || modeInt < 1 || modeInt > 3) return;
    const CodePage& page = *current;
    // Kept for the relocation after the reload.
    const std::string kept = trimmedText(page.code);

    if (!requiredInputsFilled(page) || !inputsFit(page)) return;
    codestatements::CodeInput in = inputOf(page);
    Write kind = Write::Register;
    if (modeInt == 1) {
        in.code = trimmed(page.code->text()).toUpper().toStdString();
        if (!codeIsFree(page, in.code)) return;
    } else {
        if (!rowIsCurrent(page)) return;
        in.code = page.currentCode();
        kind = modeInt == 2 ? Write::Edit : Write::Retire;
    }
    buildStatements(page, kind, in);
    if (!write(page)) return;
    showWrittenRow(page, kept);
    focusGrid();
}

bool TForm1::requiredInputsFilled(const CodePage& page) {
    return zevidi_utils::chkExtVal(page.code, QString::fromUtf8(page.text->codeLabel)) &&
           zevidi_utils::chkExtVal(page.name, QString::fromUtf8(page.text->nameLabel));
}

// Every input within its rules (length, one line, code characters) before anything is sent;
// the inputs refuse such typing already, this also covers values put in by other means.
bool TForm1::inputsFit(const CodePage& page) {
    for (QLineEdit* e : {page.code, page.name, page.ename}) {
        // A retire writes none of them, and an edit writes the stored code, whatever it holds.
        if (modeInt == 3 || (e == page.code && modeInt != 1)) continue;
        const inputrules::Rule* rule = inputrules::ruleOf(e);
        if (!rule) continue;
        const QString problem = inputrules::breach(*rule, trimmed(e->text()));
        if (problem.isEmpty()) continue;
        dialogs().showMessage(problem.toStdString());
        if (e->isEnabled()) e->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

// The values at the moment of the save; the code is the caller's.
codestatements::CodeInput TForm1::inputOf(const CodePage& page) const {
    codestatements::CodeInput in;
    in.name = trimmedText(page.name);
    in.ename = trimmedText(page.ename);
    in.extra = page.extraValue();
    in.useYn = zevidi_utils::getYn(page.useYn->isChecked());
    in.user = mpst_code;
    in.server = std::to_string(svrconn);
    return in;
}

// The duplicate test before a registration.
bool TForm1::codeIsFree(const CodePage& page, const std::string& code) {
    workSql = page.text->duplicateTest(code);
    resultStr = vela_sql_deviv::MySQL_Assign(db_zevidi, qrysql, workSql, vtTemp);
    if (!isIntegerAnswer(resultStr)) {
        dialogs().showMessage(errorMessage(resultStr, page.text->duplicateError));
        return false;
    }
    long long count = 0;
    try {
        count = vtTemp.fieldByName("cnt").asInteger();
    } catch (const db::Error& e) {
        dialogs().showMessage(errorMessage(e.what(), page.text->duplicateError));
        return false;
    }
    if (count > 0) {
        dialogs().showMessage(page.text->duplicateMessage);
        page.code->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

// The list's current row is written. A listing in the middle of the entry may have left
// another row current; writing that one would change the wrong code.
bool TForm1::rowIsCurrent(const CodePage& page) {
    // Compared as the server compares codes: the column's collation ignores case.
    const QString shown = trimmed(page.code->text());
    if (!page.isListed() ||
        trimmed(QString::fromStdString(page.currentCode())).compare(shown, Qt::CaseInsensitive) != 0) {
        dialogs().showMessage(rowNotCurrentMessage(shown.toStdString()));
        return false;
    }
    return true;
}

// The entry is made from the statement as it is sent (values escaped), so it reads like the
// statement that ran.
void TForm1::buildStatements(const CodePage& page, Write kind, const codestatements::CodeInput& in) {
    plainSql = page.text->statement(kind, in, nullptr);
    const std::string history = zevidi_utils::SQLToHistory(plainSql, mpst_name, mpst_code);
    workSql = page.text->statement(kind, in, &history);
    Memo1->appendPlainText(QString::fromStdString(workSql));
}

bool TForm1::write(const CodePage& page) {
    try {
        resultStr = vela_sql_deviv::MySQL_DeViv(db_zevidi, qrysql, workSql);
    } catch (const std::exception& e) {
        dialogs().showMessage(writeFailedMessage(page.text->writeTable));
        dialogs().showMessage(writeFailureText(page, e.what()).toStdString());
        return false;
    }
    if (!isIntegerAnswer(resultStr)) {
        dialogs().showMessage(writeFailedMessage(page.text->writeTable));
        dialogs().showMessage(writeFailureText(page, resultStr).toStdString());
        return false;
    }
    return true;
}

// View mode, the list again, and the written row current with its values in the inputs.
void TForm1::showWrittenRow(const CodePage& page, const std::string& keptCode) {
    setMode(0);
    btnInquiryClick(this);
    if (!lastInquiryLoaded_) return;   // the inquiry has shown its error
    db::MemTable& list = *page.list;
    const std::int32_t rowsave = *page.rowsave;
    if (rowsave >= 1 && static_cast<std::size_t>(rowsave) <= list.recordCount()) list.setRecNo(rowsave);
    try {
        list.locate(page.text->codeField, keptCode);
    } catch (const db::Error&) {
        // A list without its code column: the row number stays.
    }
    // The inputs show the row now current, also when neither move above fired its scroll event.
    setValue();
}

std::string rowLabel(std::string_view code, std::string_view name) {
    return "[" + std::string(code) + " " + std::string(name) + "] ";
}

// The question names the row; No asks nothing more. A row out of use already is not written
// again (that would add a history entry and a new time for nothing): the list says so, or a fresh
// read when another user retired it since the listing.
void TForm1::btnDeleteClick(QObject*) {
    rowsave1 = vtPosition.recNo();
    rowsave2 = vtDuty.recNo();
    const CodePage* page = listedPage();
    if (!page) return;
    const std::string code = page->currentCode();
    const std::string label = rowLabel(code, page->list->fieldByName(page->text->nameField).asString());
    const auto retired = [](const db::MemTable& t) { return t.fieldByName("hr_use_yn").asString() == "N"; };
    if (retired(*page->list)) {
        dialogs().showMessage(label + kMsgAlreadyRetired);
        return;
    }
    if (!dialogs().confirm(label + kMsgAskDelete)) return;
    if (!readRowRecord(*page, code)) return;
    if (vtHistory.recordCount() > 0 && retired(vtHistory)) {
        dialogs().showMessage(label + kMsgAlreadyRetired);
        return;
    }
    setMode(3);
    btnSaveClick(this);
}
