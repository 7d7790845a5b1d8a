#pragma once
// The export's save box: Qt's own file box, Korean throughout whether or not Qt's translations
// are installed (labels, buttons, the file list's captions, kinds and dates).
#include <QFileDialog>
#include <QIdentityProxyModel>

// The file list as the box shows it: kinds and sizes in Korean, dates as yyyy-MM-dd HH:mm.
class KoreanFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

class KoreanSaveBox : public QFileDialog {
public:
    // path: the folder and suggested file name the box opens with.
    KoreanSaveBox(QWidget* parent, const QString& title, const QString& path);
};
