// The change history of the list's current row, read through the gateway like every other
// read and shown read-only, newest first. It changes neither the mode, the inputs nor the list.
// Below save, which reads the row the same way; above inquiry and modes.
#include "app/CodeStatements.h"
#include "app/Dialogs.h"
#include "app/HistoryView.h"
#include "app/Unit1.h"
#include "gateway/deviv.h"

bool TForm1::readRowRecord(const CodePage& page, const std::string& code) {
    const std::string answer =
        vela_sql_deviv::MySQL_Assign(db_zevidi, qrysql, page.text->historyRead(code), vtHistory);
    if (isIntegerAnswer(answer)) return true;
    dialogs().showMessage(errorMessage(answer, page.text->historyError));
    return false;
}

const CodePage* TForm1::listedPage() {
    const CodePage* page = currentPage();
    if (page && !page->isListed()) {
        dialogs().showMessage(kMsgListFirst);
        return nullptr;
    }
    return page;
}

void TForm1::btnHistoryClick(QObject*) {
    const CodePage* page = listedPage();
    if (!page) return;
    const std::string code = page->currentCode();
    if (!readRowRecord(*page, code)) return;
    // No row: another user's change since the listing; the dialog then says there is no history.
    std::string history;
    zevidi_utils::RowRecord row;
    if (vtHistory.recordCount() > 0) {
        const auto field = [this](const char* name) { return vtHistory.fieldByName(name).asString(); };
        history = field("history");
        row = {field("hr_mpst_name"), field("hr_mpst_code"), field("hr_p_day"),
               field("mpst_name"),    field("mpst_code"),    field("p_day")};
    }
    dialogs().showHistory("변경이력 - " + std::string(page->text->codeLabel) + "[" + code + "]",
                          splitHistory(history), zevidi_utils::rowRecordText(row));
}
