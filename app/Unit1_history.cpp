// Two reading aids of the window: the change history of the list's current row, read through
// the gateway like every other read and shown read-only, newest first; and the listed page
// written to a CSV file. Neither changes the mode, the inputs or the list.
#include <QTabWidget>

#include "app/CodeStatements.h"
#include "app/CsvExport.h"
#include "app/Dialogs.h"
#include "app/HistoryView.h"
#include "app/MemTableModel.h"
#include "app/Unit1.h"
#include "gateway/deviv.h"

void TForm1::btnHistoryClick(QObject*) {
    const bool position = isPositionPage();
    if (!position && !isDutyPage()) return;
    const db::MemTable& list = position ? vtPosition : vtDuty;
    if (list.recordCount() < 1) {
        dialogs().showMessage(kMsgListFirst);
        return;
    }
    const std::string code = list.fieldByName(position ? "hr_po_code" : "hr_du_code").asString();
    const std::string sql =
        position ? codestatements::positionHistoryRead(code) : codestatements::dutyHistoryRead(code);
    const std::string answer = vela_sql_deviv::MySQL_Assign(db_zevidi, qrysql, sql, vtHistory);
    if (!isIntegerAnswer(answer)) {
        dialogs().showMessage("오류가 발생하였습니다.[" + answer + "](ERR:" + (position ? "801" : "802") + ")");
        return;
    }
    // No row: another user's change since the listing; the dialog then says there is no history.
    const std::string history = vtHistory.recordCount() > 0 ? vtHistory.fieldByName("history").asString() : "";
    dialogs().showHistory("변경이력 - " + std::string(position ? "직급코드" : "직책코드") + "[" + code + "]",
                          splitHistory(history));
}

// The page as listed: what the grid shows was read through the gateway already, so nothing is
// read again.
void TForm1::btnExportClick(QObject*) {
    const bool position = isPositionPage();
    if (!position && !isDutyPage()) return;
    const MemTableModel& model = *(position ? dsPosition : dsDuty);
    if (model.rowCount() < 1) {
        dialogs().showMessage(kMsgListFirst);
        return;
    }
    const std::string path =
        dialogs().saveFileName("엑셀(CSV)로 저장", position ? "직급코드.csv" : "직책코드.csv");
    if (path.empty()) return;
    const std::string error = writeWholeFile(path, csvOfModel(model));
    if (!error.empty()) {
        dialogs().showMessage("파일을 저장하지 못했습니다.[" + path + "](" + error + ")");
        return;
    }
    dialogs().showMessage("저장하였습니다.[" + path + "]");
}
