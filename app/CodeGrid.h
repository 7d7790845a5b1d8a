#pragma once
// The read-only list grid of a code page: a table view over a list table's model with a row
// indicator, the header and cell colours of the window, and a text for an empty list. The
// view's current row and the table's current row follow each other.
#include <QTableView>

class MemTableModel;

class CodeGrid : public QTableView {
    Q_OBJECT
public:
    explicit CodeGrid(QWidget* parent = nullptr);

    // Shows the model's columns with their widths; the model must outlive the grid.
    void setListModel(MemTableModel* model);
    MemTableModel* listModel() const noexcept { return model_; }

    // The focused row of the view; -1 when there is none.
    int focusedRow() const;
    // Focuses a row and makes it visible. With `alone` the selection is that row only,
    // otherwise the rows selected before stay selected.
    void focusRow(int row, bool alone = true);

    const QString& noRowsText() const noexcept { return noRowsText_; }
    void setNoRowsText(const QString& text);

    // Spreads the columns over the grid's width in the ratio of their design widths.
    void setFitColumns(bool fit);
    bool fitColumns() const noexcept { return fit_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followTable(int row);
    void applyWidths();

    MemTableModel* model_ = nullptr;
    QString noRowsText_;
    bool fit_ = false;
};
