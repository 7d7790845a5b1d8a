// The listed page written to a CSV file. It changes neither the mode, the inputs nor the list.
#include "app/CsvExport.h"
#include "app/Dialogs.h"
#include "app/MemTableModel.h"
#include "app/Unit1.h"

// The page as listed: what the grid shows was read through the gateway already, so nothing is
// read again.
void TForm1::btnExportClick(QObject*) {
    const CodePage* page = currentPage();
    if (!page) return;
    if (page->model->rowCount() < 1) {
        dialogs().showMessage(kMsgListFirst);
        return;
    }
    const std::string path = dialogs().saveFileName("엑셀(CSV)로 저장", page->text->exportName);
    if (path.empty()) return;
    const std::string error = writeWholeFile(path, csvOfModel(*page->model));
    if (!error.empty()) {
        dialogs().showMessage("파일을 저장하지 못했습니다.[" + path + "](" + error + ")");
        return;
    }
    dialogs().showMessage("저장하였습니다.[" + path + "]");
}
