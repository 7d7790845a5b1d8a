/*
 * Implements a read-only, single-selection table view over a MemTableModel, whose focused row is
 * kept in step with the model's current row in both directions. setListModel sets up both links. A
 * change in the view calls setCurrentRow on the model. The model's currentRowChanged signal
 * reaches followTable, which moves the view. A custom vertical header draws a triangle beside the
 * focused row. paintEvent writes a message over an empty list, and applyWidths uses either the
 * model's design widths or widths scaled to fill the viewport.
 */
#include "app/CodeGrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>

#include "app/MemTableModel.h"
#include "formutils/zevidi_utils.h"

namespace {

constexpr int kHeaderColour = 12550192;   // blue
constexpr int kCellColour = 16774118;     // pale blue
// Width of the row indicator in pixels; it only has to hold the triangle.
constexpr int kIndicatorWidth = 12;

// The row indicator: a narrow vertical header that marks the focused row with a triangle.
class RowIndicator : public QHeaderView {
public:
    // Rows have a fixed height of 20 and sections are not highlighted, so only the painted
    // triangle marks the current row.
    explicit RowIndicator(QTableView* view) : QHeaderView(Qt::Vertical, view), view_(view) {
        setSectionResizeMode(QHeaderView::Fixed);
        setDefaultSectionSize(20);
        setHighlightSections(false);
    }
    QSize sizeHint() const override { return {kIndicatorWidth, QHeaderView::sizeHint().height()}; }

protected:
    // Draws the header background without text. Then, only in the section of the view's current
    // row, it fills a white triangle pointing right, centred in the section: its tip is 2 pixels
    // right of the centre and its base 8 pixels tall.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logicalIndex;
        opt.text.clear();
        // The style sheet's header drawing leaves a clip behind; the marker goes on top.
        painter->save();
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        painter->restore();
        const QModelIndex current = view_->currentIndex();
        if (!current.isValid() || current.row() != logicalIndex) return;
        const QPointF c = QRectF(rect).center();
        QPainterPath arrow;
        arrow.moveTo(c.x() - 2, c.y() - 4);
        arrow.lineTo(c.x() + 2, c.y());
        arrow.lineTo(c.x() - 2, c.y() + 4);
        arrow.closeSubpath();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(arrow, Qt::white);
        painter->restore();
    }

private:
    QTableView* view_;
};

}  // namespace

CodeGrid::CodeGrid(QWidget* parent) : QTableView(parent), noRowsText_(QStringLiteral(" ")) {
    setVerticalHeader(new RowIndicator(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    setWordWrap(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    const QColor header = zevidi_utils::fromTColor(kHeaderColour);
    const QColor cell = zevidi_utils::fromTColor(kCellColour);
    setStyleSheet(QStringLiteral("QTableView { background-color: %1; gridline-color: #c8c8c8; }"
                                 "QHeaderView::section { background-color: %2; color: white; font-weight: bold;"
                                 " border: 0px; border-right: 1px solid #d8d8d8; border-bottom: 1px solid #d8d8d8;"
                                 " padding: 2px; }"
                                 "QTableCornerButton::section { background-color: %2; border: 0px; }")
                      .arg(cell.name(), header.name()));
}

void CodeGrid::setListModel(MemTableModel* model) {
    model_ = model;
    setModel(model);
    applyWidths();
    // The view moves the table: clicks, keys and the wheel all change the current index.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                // The row check breaks the loop between the two links: if setCurrentRow emits the
                // model's signal, followTable returns early because the view already shows that
                // row.
                if (current.isValid() && current.row() != model_->currentRow()) model_->setCurrentRow(current.row());
                // Repaints the indicator so the triangle moves to the new row.
                verticalHeader()->viewport()->update();
                (void)previous;
            });
    // The table moves the view: loads and moves made in code.
    connect(model, &MemTableModel::currentRowChanged, this, &CodeGrid::followTable);
    // Brings the view to the row the model already holds, since no signal fires for it.
    followTable(model->currentRow());
}

int CodeGrid::focusedRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CodeGrid::focusRow(int row, bool alone) {
    if (!model_ || row < 0 || row >= model_->rowCount()) return;
    // Keeps the current column, and uses column 0 when there is no current index (column -1).
    const int column = std::max(0, currentIndex().column());
    const QModelIndex index = model_->index(row, column);
    const auto flags = alone ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select;
    selectionModel()->setCurrentIndex(index, flags | QItemSelectionModel::Rows);
    scrollTo(index);
}

void CodeGrid::followTable(int row) {
    // A negative row means the table has no current row, so the selection is cleared and the
    // triangle removed.
    if (row < 0) {
        selectionModel()->clear();
        verticalHeader()->viewport()->update();
        return;
    }
    if (focusedRow() == row) return;
    focusRow(row);
}

void CodeGrid::setNoRowsText(const QString& text) {
    noRowsText_ = text;
    viewport()->update();
}

void CodeGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    // Text that is blank after trimming, such as the default single space, draws nothing.
    if (model_ && model_->rowCount() == 0 && !noRowsText_.trimmed().isEmpty()) {
        QPainter p(viewport());
        p.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, noRowsText_);
    }
}

void CodeGrid::setFitColumns(bool fit) {
    fit_ = fit;
    applyWidths();
}

void CodeGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Fitted widths depend on the viewport width, so they are worked out again on each resize.
    if (fit_) applyWidths();
}

void CodeGrid::applyWidths() {
    if (!model_) return;
    const auto& columns = model_->columns();
    const int n = static_cast<int>(columns.size());
    int total = 0;
    for (const auto& c : columns) total += c.width;
    const int room = viewport()->width();
    int used = 0;
    for (int i = 0; i < n; ++i) {
        int w = columns[static_cast<std::size_t>(i)].width;
        // Each column except the last gets its design width scaled by room/total, with integer
        // division. The last column takes what is left, at least 1 pixel, so the columns fill the
        // viewport exactly. For example, design widths 100 and 300 in a 200-pixel viewport give
        // total 400, so the first column gets 100*200/400 = 50 and the last gets 200-50 = 150.
        if (fit_ && total > 0 && room > 0) w = i + 1 < n ? w * room / total : std::max(1, room - used);
        used += w;
        setColumnWidth(i, w);
    }
}
