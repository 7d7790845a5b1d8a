#pragma once
// The change history of one code row as the user reads it: the stored text split into one entry
// per change, newest first, shown in a read-only dialog.
#include <QDialog>
#include <string>
#include <string_view>
#include <vector>

class QListWidget;

// Splits a row's history text at its header lines, name[code]-(yyyy-mm-dd hh:mm:ss). Each entry
// is its header and the lines after it, joined by "\n" and without the final line break; the
// newest (last written) entry comes first. Text before the first header (written by another
// program) is kept as an entry of its own; blank lines are dropped.
std::vector<std::string> splitHistory(std::string_view history);

// True for a line of the form name[code]-(yyyy-mm-dd hh:mm:ss).
bool isHistoryHeader(std::string_view line);

class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    HistoryDialog(const QString& title, const std::vector<std::string>& entries, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }

private:
    QListWidget* list_;
};
