// The listed page written to a CSV file. It changes neither the mode, the inputs nor the list.
// Above the modes only.
#include "app/CsvExport.h"
#include "app/Dialogs.h"
#include "app/MemTableModel.h"
#include "app/Unit1.h"
#include "gateway/access_records.h"
#include "gateway/deviv.h"

namespace {

// The codes of the rows written, as a read's record names them.
std::string exportedKeys(const CodePage& page) {
    const QAbstractItemModel& m = *page.model;
    std::string keys = std::string(page.text->codeField) + ":";
    const std::size_t rows = static_cast<std::size_t>(m.rowCount());
    std::size_t n = 0;
    for (; n < rows && n < vela_sql_deviv::kReadKeysCap; ++n)
        keys += "[" + m.data(m.index(static_cast<int>(n), 0)).toString().toStdString() + "]";
    if (n < rows) keys += " +" + std::to_string(rows - n);
    return keys;
}

}  // namespace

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
    // The file takes its name only once its record is written: no unrecorded export.
    const std::string error = writeWholeFile(path, csvOfModel(*page->model), [&]() -> std::string {
        const std::string answer = vela_sql_deviv::MySQL_Export(
            db_zevidi, path, std::string("zevidi.") + page->text->writeTable, page->model->rowCount(),
            exportedKeys(*page));
        return answer == vela_sql_deviv::kSuccess ? std::string() : answer;
    });
    if (!error.empty()) {
        dialogs().showMessage("파일을 저장하지 못했습니다.[" + path + "](" + error + ")");
        return;
    }
    dialogs().showMessage("저장하였습니다.[" + path + "]");
}
