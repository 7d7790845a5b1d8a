#include "app/CsvExport.h"

#include <QAbstractItemModel>
#include <QSaveFile>

std::string csvField(std::string_view cell) {
    std::string text;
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

std::string writeWholeFile(const std::string& path, std::string_view bytes,
                           const std::function<std::string()>& beforeCommit) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        const std::string error = file.errorString().toStdString();
        file.cancelWriting();
        return error;
    }
    if (beforeCommit) {
        if (std::string refused = beforeCommit(); !refused.empty()) {
            file.cancelWriting();
            return refused;
        }
    }
    if (!file.commit()) return file.errorString().toStdString();
    return {};
}
