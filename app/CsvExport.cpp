/*
 * Turns a Qt item model into CSV text and writes a byte buffer to a file all at once or not at
 * all. csvOfModel runs every header caption and every cell through csvField, joining fields with
 * commas and ending each line with CR LF. writeWholeFile writes through QSaveFile, so nothing
 * appears at the path until commit. On failure it returns a Korean reason from whyNotWritten. An
 * optional hook, run between writing and commit, can still refuse the file.
 */
#include "app/CsvExport.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QSaveFile>

std::string csvField(std::string_view cell) {
    std::string text;
    // The apostrophe goes in before the quoting test. For example, the cell -1,2 becomes '-1,2,
    // and because it holds a comma it is then wrapped as "'-1,2".
    if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' || cell[0] == '\t' ||
                          cell[0] == '\r'))
        text = "'";
    text.append(cell);
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csvOfModel(const QAbstractItemModel& model) {
    // These three bytes are the UTF-8 byte order mark, written once before the header line.
    std::string out = "\xEF\xBB\xBF";
    const int columns = model.columnCount();
    auto line = [&](auto textOf) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0) out += ',';
            out += csvField(textOf(c).toStdString());
        }
        out += "\r\n";
    };
    line([&](int c) { return model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); });
    for (int r = 0; r < model.rowCount(); ++r)
        line([&](int c) { return model.data(model.index(r, c), Qt::DisplayRole).toString(); });
    return out;
}

namespace {

// Why a file could not be written, in the user's words rather than the system's English.
std::string whyNotWritten(const QString& path, QFileDevice::FileError error) {
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (file.isDir()) return "같은 이름의 폴더가 있습니다";
    if (!folder.exists()) return "폴더가 없습니다";
    if (!folder.isDir()) return "폴더가 아닌 곳입니다";
    // Folder and file state are checked first; the device error only decides between the
    // disk-space message and the general one.
    if (!folder.isWritable() || (file.exists() && !file.isWritable())) return "그 폴더에 쓸 권한이 없습니다";
    if (error == QFileDevice::WriteError || error == QFileDevice::ResourceError)
        return "디스크에 쓰지 못했습니다. 남은 공간을 확인하십시오";
    return "파일을 만들거나 쓸 수 없습니다";
}

}  // namespace

std::string writeWholeFile(const std::string& path, std::string_view bytes,
                           const std::function<std::string()>& beforeCommit) {
    const QString name = QString::fromStdString(path);
    if (name.isEmpty()) return "파일 이름이 없습니다";
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) return whyNotWritten(name, file.error());
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        // The error is taken before cancelWriting, which discards the temporary file so the path
        // keeps its old content.
        const QFileDevice::FileError error = file.error();
        file.cancelWriting();
        return whyNotWritten(name, error);
    }
    if (beforeCommit) {
        if (std::string refused = beforeCommit(); !refused.empty()) {
            file.cancelWriting();
            return refused;
        }
    }
    if (!file.commit()) return whyNotWritten(name, file.error());
    return {};
}
