#pragma once
// One code page of the window, described once. The fixed part (names, captions, fields,
// statements, error numbers) is a constant per table; the layout builds each page's controls
// from it, and every part of the window works through the description of the current page.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/CodeStatements.h"

class QCheckBox;
class QLineEdit;
class QWidget;
class CodeGrid;
class MemTableModel;
namespace db {
class MemTable;
}

// A grid column: the list field, its caption, width and alignment.
struct CodeColumn {
    const char* field;
    const char* caption;
    int width;
    Qt::Alignment alignment;
};

// What is fixed for one code table's page.
struct CodePageText {
    // Controls.
    const char* sheetName;
    const char* tabCaption;
    const char* groupName;
    const char* codeEditName;
    const char* nameEditName;
    const char* enameEditName;
    const char* useCheckName;
    const char* gridName;
    const char* modelName;
    // Labels before the three edits, and the ename edit's width.
    const char* codeCaption;
    const char* nameCaption;
    const char* enameCaption;
    int enameWidth;
    // The list statement, and the fields in which the tables differ (the list's first four).
    const char* listStatement;
    const char* codeField;
    const char* nameField;
    const char* enameField;
    const char* extraField;
    // Labels of the required-input messages and captions of the first two columns (the code's
    // also titles the history), then the fourth column's caption and alignment.
    const char* codeLabel;
    const char* nameLabel;
    const char* extraCaption;
    Qt::Alignment extraAlignment;
    // Error numbers of the list, the duplicate test and the history read.
    const char* listError;
    const char* duplicateError;
    const char* historyError;
    const char* duplicateMessage;
    const char* writeTable;   // named in the write failure message
    const char* exportName;
    // Statements of the table.
    std::string (*statement)(codestatements::Write, const codestatements::CodeInput&, const std::string*);
    std::string (*duplicateTest)(std::string_view code);
    std::string (*historyRead)(std::string_view code);
};

// Sizes of the columns both tables share, in characters.
inline constexpr int kCodeChars = 3;
inline constexpr int kNameChars = 50;
inline constexpr int kEnameChars = 100;

extern const CodePageText kPositionPage;
extern const CodePageText kDutyPage;

// The list's fields in order, each shown as a grid column.
std::vector<CodeColumn> columnsOf(const CodePageText& page);

// One page as built: its description, its controls and its list.
struct CodePage {
    const CodePageText* text = nullptr;
    QWidget* sheet = nullptr;
    QLineEdit* code = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* ename = nullptr;
    QCheckBox* useYn = nullptr;
    CodeGrid* grid = nullptr;
    MemTableModel* model = nullptr;
    db::MemTable* list = nullptr;
    std::int32_t* rowsave = nullptr;
    // The page's inputs in tab order, each with its input kind for the modes.
    std::vector<std::pair<QWidget*, int>> inputs;
    // The one input the pages do not share (months or executive flag): clear it, fill it from
    // the list's current row, and give its value as the statements take it.
    std::function<void()> clearExtra;
    std::function<void(const db::MemTable&)> showExtra;
    std::function<std::string()> extraValue;

    bool isListed() const;   // the list holds at least one row
    std::string currentCode() const;   // the list's current row's code
};
