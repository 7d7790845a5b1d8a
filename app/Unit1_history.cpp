// The change history of the list's current row, read through the gateway like every other
// read and shown read-only, newest first. It changes neither the mode, the inputs nor the list.
#include "app/CodeStatements.h"
#include "app/Dialogs.h"
#include "app/HistoryView.h"
#include "app/Unit1.h"
#include "gateway/deviv.h"

void TForm1::btnHistoryClick(QObject*) {
    const CodePage* page = currentPage();
    if (!page) return;
    if (!page->isListed()) {
        dialogs().showMessage(kMsgListFirst);
        return;
    }
    const std::string code = page->currentCode();
    const std::string answer =
        vela_sql_deviv::MySQL_Assign(db_zevidi, qrysql, page->text->historyRead(code), vtHistory);
    if (!isIntegerAnswer(answer)) {
        dialogs().showMessage(errorMessage(answer, page->text->historyError));
        return;
    }
    // No row: another user's change since the listing; the dialog then says there is no history.
    const std::string history = vtHistory.recordCount() > 0 ? vtHistory.fieldByName("history").asString() : "";
    dialogs().showHistory("변경이력 - " + std::string(page->text->codeLabel) + "[" + code + "]",
                          splitHistory(history));
}
