#pragma once
// The change history of one code row as the user reads it: one entry per change, newest first,
// each read as when, who and what was set, with the entry as stored beside it to read and copy.
#include <QDialog>
#include <string>
#include <vector>

#include "formutils/history_reader.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

using zevidi_utils::isHistoryHeader;
using zevidi_utils::splitHistory;

class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // entries as splitHistory gives them, newest first; rowRecord as rowRecordText gives it, shown
    // in their place when the row has no history (it was written before history was kept).
    HistoryDialog(const QString& title, const std::vector<std::string>& entries,
                  const std::vector<std::string>& rowRecord = {}, QWidget* parent = nullptr);
    QLabel* note() const { return note_; }
    QListWidget* list() const { return list_; }
    QPlainTextEdit* storedView() const { return stored_; }
    QPushButton* copyButton() const { return copy_; }

private:
    QLabel* note_ = nullptr;
    QListWidget* list_;
    QPlainTextEdit* stored_;
    QPushButton* copy_;
};
