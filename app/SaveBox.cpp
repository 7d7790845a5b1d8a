/*
 * A Korean save box for CSV files. KoreanSaveBox sets Qt's non-native file dialog to save mode
 * with Korean labels, a .csv filter and a csv default suffix, then installs KoreanFileList as its
 * proxy model. The proxy passes everything through unchanged except two things: the display text
 * of the size, kind and date cells, and the captions of the four columns.
 */
#include "app/SaveBox.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QLocale>

namespace {

// The columns in the order QFileSystemModel gives them; both switches match column and section
// numbers against these values.
enum Column { Name, Size, Kind, Modified };

}  // namespace

QVariant KoreanFileList::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // Any other role, an invalid index, or a source that is not a QFileSystemModel falls back to
    // the base model's data.
    if (role != Qt::DisplayRole || !files || !index.isValid()) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    switch (index.column()) {
    case Size:
        // Folders show an empty size cell.
        if (files->isDir(source)) return QString();
        return QLocale(QLocale::Korean, QLocale::SouthKorea)
            .formattedDataSize(files->size(source), 1, QLocale::DataSizeTraditionalFormat);
    case Kind: {
        if (files->isDir(source)) return QStringLiteral("폴더");
        const QString suffix = files->fileInfo(source).suffix();
        // For example, "report.csv" gives "CSV 파일", and a name with no suffix gives "파일".
        return suffix.isEmpty() ? QStringLiteral("파일") : suffix.toUpper() + QStringLiteral(" 파일");
    }
    case Modified: return files->lastModified(source).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    default: return QIdentityProxyModel::data(index, role);
    }
}

QVariant KoreanFileList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QIdentityProxyModel::headerData(section, orientation, role);
    switch (section) {
    case Name: return QStringLiteral("이름");
    case Size: return QStringLiteral("크기");
    case Kind: return QStringLiteral("종류");
    case Modified: return QStringLiteral("수정한 날짜");
    default: return QIdentityProxyModel::headerData(section, orientation, role);
    }
}

KoreanSaveBox::KoreanSaveBox(QWidget* parent, const QString& title, const QString& path)
    : QFileDialog(parent, title, path, QStringLiteral("CSV 파일 (*.csv)")) {
    setObjectName("SaveBox");
    // A desktop theme's own box may not speak Korean.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // A typed name without a suffix gets ".csv" appended.
    setDefaultSuffix(QStringLiteral("csv"));
    setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    setLabelText(QFileDialog::LookIn, QStringLiteral("위치:"));
    setLabelText(QFileDialog::FileName, QStringLiteral("파일 이름:"));
    setLabelText(QFileDialog::FileType, QStringLiteral("파일 형식:"));
    setLabelText(QFileDialog::Accept, QStringLiteral("저장(&S)"));
    setLabelText(QFileDialog::Reject, QStringLiteral("취소"));
    // The dialog is the proxy's QObject parent, so the proxy is freed together with the dialog.
    setProxyModel(new KoreanFileList(this));
    setViewMode(QFileDialog::Detail);
}
