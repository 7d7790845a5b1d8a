#pragma once
// Grid model over an in-memory list table. Cells are read in place and decoded only when the
// view asks for them; the table's reloads reset the model and its row moves are passed on so
// that the view can follow the current row. The table must outlive the model.
#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <vector>

namespace db {
class MemTable;
}

class MemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // One grid column: the table field it shows, its caption, width in pixels and alignment.
    struct Column {
        std::string field;
        QString caption;
        int width = 100;
        Qt::Alignment alignment = Qt::AlignLeft;
    };

    MemTableModel(db::MemTable& table, std::vector<Column> columns, QObject* parent = nullptr);
    ~MemTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<Column>& columns() const noexcept { return columns_; }
    // Lets long header captions wrap onto a second line.
    void setHeaderWrap(bool wrap) { headerWrap_ = wrap; }
    bool headerWrap() const noexcept { return headerWrap_; }
    db::MemTable& table() const noexcept { return table_; }

    // The table's current row, 0-based; -1 when the table is empty.
    int currentRow() const;
    // Moves the table's current row (fires its scroll event when it moves).
    void setCurrentRow(int row);

signals:
    // The table's current row moved, or the table was reloaded; -1 when it is empty.
    void currentRowChanged(int row);

private:
    void resolveFields();

    db::MemTable& table_;
    std::vector<Column> columns_;
    std::vector<int> fieldIndex_;   // per column: index in the table's fields, -1 when absent
    int observerId_ = 0;
    bool headerWrap_ = false;
};
