#pragma once
// Reading a row's history as a clerk reads it: the stored text split into entries (one per
// change, newest first), and each entry read back into when, who and what was set. Only the
// window's own write statements are read; anything else is left as stored. Pure functions,
// UTF-8 in and out.
#include <string>
#include <string_view>
#include <vector>

namespace zevidi_utils {

// True for a line of the form name[code]-(yyyy-mm-dd hh:mm:ss).
bool isHistoryHeader(std::string_view line);

// Splits a row's history text at its header lines. Each entry is its header and the lines after
// it, joined by "\n" and without the final line break; the newest (last written) entry comes
// first. Text before the first header (written by another program) is kept as an entry of its
// own; blank lines are dropped.
std::vector<std::string> splitHistory(std::string_view history);

struct HistoryField {
    std::string caption;   // the grid's caption, e.g. "직급명"
    std::string value;     // the value as written, unescaped; a quote reads "∬" as stored
    bool known = false;    // the value before this change is known from an earlier entry
    std::string before{};  // that value, when known
    bool operator==(const HistoryField&) const = default;
};

struct HistoryEntry {
    std::string stored;     // the entry as given, untouched
    bool readable = false;  // read as one of the window's own statements
    std::string when;       // the header's time stamp
    std::string name;       // who: the employee's name and code from the header
    std::string code;
    std::string action;     // "등록", "수정" or "삭제"
    std::string subject;    // the row written, e.g. "직급코드 T01"
    std::vector<HistoryField> fields;   // what was set, in the statement's order
};

// One entry as splitHistory gives it (header line, then the statement).
HistoryEntry readHistoryEntry(std::string_view entry);

// Every entry of splitHistory (newest first) read, and each field of an edit or retire marked
// with its value before, taken from the earlier entries of the same row. An entry that cannot be
// read (another program's write) may have changed anything, so what came before it is forgotten.
std::vector<HistoryEntry> readHistory(const std::vector<std::string>& entries);

// The entry for the eye: a head line (when, who, action, row), then the fields. A register or an
// entry with nothing known before it lists every field as "caption: value"; otherwise only the
// fields that changed, as "caption: before → after" ("변경된 항목 없음" when none did). Line
// breaks and other control characters inside a value show as marks so that every field stays on
// its line; the stored text when the entry is not readable.
std::string historyText(const HistoryEntry& entry);

// What a row records of itself besides its history: its creator and last changer (name and code)
// and when. A row written before history was kept has only this.
struct RowRecord {
    std::string createdName, createdCode, createdAt;
    std::string changedName, changedCode, changedAt;
};

// The row's own record as lines for the eye, newest first; none when it records nothing.
std::vector<std::string> rowRecordText(const RowRecord& row);

}  // namespace zevidi_utils
