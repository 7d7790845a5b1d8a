/*
 * Adapts db::MemTable to Qt's table model. The constructor maps each column's field name to a
 * field index and subscribes to the table. A reload is wrapped in beginResetModel and
 * endResetModel, with the indexes mapped again in between. Record moves become currentRowChanged.
 * The table counts records from 1 (recNo) and the model counts rows from 0; currentRow and
 * setCurrentRow convert between the two. The destructor removes the subscription by its id.
 */
#include "app/MemTableModel.h"

#include "db/memtable.h"

MemTableModel::MemTableModel(db::MemTable& table, std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), table_(table), columns_(std::move(columns)) {
    // Fields are resolved before the observer is added, so data() works from the first paint.
    resolveFields();
    db::MemTable::Observer o;
    o.beforeReset = [this] { beginResetModel(); };
    o.afterReset = [this] {
        // The reloaded table may carry different fields, so indexes are remapped before
        // endResetModel lets the view read again. The signal then fires even when recNo did not
        // change.
        resolveFields();
        endResetModel();
        emit currentRowChanged(currentRow());
    };
    // For example, recNo 3 becomes row 2, and recNo 0 on an empty table becomes -1.
    o.currentChanged = [this](int, int newRecNo) { emit currentRowChanged(newRecNo - 1); };
    observerId_ = table_.addObserver(std::move(o));
}

MemTableModel::~MemTableModel() { table_.removeObserver(observerId_); }

void MemTableModel::resolveFields() {
    fieldIndex_.clear();
    fieldIndex_.reserve(columns_.size());
    for (const Column& c : columns_) fieldIndex_.push_back(table_.rows().fieldIndex(c.field));
}

int MemTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(table_.recordCount());
}

int MemTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant MemTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= static_cast<int>(columns_.size())) return {};
    const auto col = static_cast<std::size_t>(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        const db::RowSet& rows = table_.rows();
        const int field = fieldIndex_[col];
        const auto row = static_cast<std::size_t>(index.row());
        // A column whose field is absent (-1), or a row past the row set, shows blank instead of
        // reading out of range.
        if (field < 0 || static_cast<std::size_t>(field) >= rows.columnCount() || row >= rows.rowCount()) return {};
        const std::string_view cell = rows.cell(row, static_cast<std::size_t>(field));
        return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(columns_[col].alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant MemTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole: return columns_[static_cast<std::size_t>(section)].caption;
    case Qt::TextAlignmentRole: {
        // Qt::TextWordWrap is not an alignment flag, so the combined value is built from its
        // integer form.
        const Qt::Alignment a = headerWrap_ ? Qt::Alignment::fromInt(Qt::AlignCenter | Qt::TextWordWrap)
                                            : Qt::Alignment(Qt::AlignCenter);
        return QVariant::fromValue(a);
    }
    default: return {};
    }
}

Qt::ItemFlags MemTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int MemTableModel::currentRow() const { return table_.recNo() - 1; }

void MemTableModel::setCurrentRow(int row) {
    // Rows out of range are ignored, so recNo is only ever set to 1 through rowCount. For example,
    // row 0 sets recNo 1.
    if (row < 0 || row >= rowCount()) return;
    table_.setRecNo(row + 1);
}
