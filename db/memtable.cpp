/*
 * MemTable holds a RowSet and the index of a current row, and offers navigation by 1-based record
 * number, search and field access on that row. Every change of contents (setFieldDefs, clear,
 * assign) sends beforeReset to all observers, replaces the rows, puts the cursor on the first row
 * and then sends afterReset, without any scroll callback. Every move goes through moveTo, which
 * tells observers when the record number changes and calls afterScroll. open sets the active flag,
 * calls afterOpen and then forces a scroll to the first row; close only clears the flag.
 */
#include "db/memtable.h"

#include <algorithm>

#include "db/error.h"

namespace db {

MemTable::MemTable(std::string name) : name_(std::move(name)) {}

void MemTable::setFieldDefs(std::vector<FieldDef> defs) {
    notifyBeforeReset();
    rows_.setFields(std::move(defs));
    current_ = 0;
    notifyAfterReset();
}

void MemTable::open() {
    if (active_) return;
    active_ = true;
    current_ = 0;
    if (afterOpen) afterOpen(*this);
    moveTo(0, true);
}

void MemTable::close() { active_ = false; }

void MemTable::clear() {
    notifyBeforeReset();
    rows_.clearRows();
    current_ = 0;
    notifyAfterReset();
}

void MemTable::assign(const Query& query) {
    if (!query.active()) throw Error("Table '" + name_ + "' cannot be filled from query '" + query.name() +
                                     "': the query is not open");
    assign(RowSet(query.rows()));
}

void MemTable::assign(RowSet rows) {
    notifyBeforeReset();
    rows_ = std::move(rows);
    current_ = 0;
    notifyAfterReset();
}

// Record numbers are 1-based, and 0 means the table is empty, so an empty table stays at record 0
// whatever the index holds.
int MemTable::recNo() const noexcept { return rows_.rowCount() == 0 ? 0 : static_cast<int>(current_) + 1; }

// Out-of-range numbers are clamped instead of rejected: with 3 rows, setRecNo(7) lands on record 3
// and setRecNo(0) on record 1. On an empty table the call does nothing.
void MemTable::setRecNo(int recNo) {
    if (rows_.rowCount() == 0) return;
    const int last = static_cast<int>(rows_.rowCount());
    moveTo(static_cast<std::size_t>(std::clamp(recNo, 1, last) - 1), false);
}

void MemTable::first() { moveTo(0, true); }

void MemTable::last() { moveTo(rows_.rowCount() == 0 ? 0 : rows_.rowCount() - 1, true); }

void MemTable::next() {
    if (current_ + 1 < rows_.rowCount()) moveTo(current_ + 1, false);
}

void MemTable::prior() {
    if (current_ > 0) moveTo(current_ - 1, false);
}

// Moves to the first row whose cell matches value byte for byte. NULL cells never match. An
// unknown field name throws; no match leaves the cursor where it was.
bool MemTable::locate(std::string_view fieldName, std::string_view value) {
    const int col = rows_.fieldIndex(fieldName);
    if (col < 0) throw Error("Table '" + name_ + "' has no field '" + std::string(fieldName) + "'");
    const auto c = static_cast<std::size_t>(col);
    for (std::size_t r = 0; r < rows_.rowCount(); ++r) {
        if (!rows_.isNull(r, c) && rows_.cell(r, c) == value) {
            moveTo(r, true);
            return true;
        }
    }
    return false;
}

FieldValue MemTable::fieldByName(std::string_view name) const {
    const int col = rows_.fieldIndex(name);
    if (col < 0) throw Error("Table '" + name_ + "' has no field '" + std::string(name) + "'");
    return FieldValue(&rows_, current_, col);
}

int MemTable::addObserver(Observer o) {
    const int id = nextObserverId_++;
    observers_.emplace_back(id, std::move(o));
    return id;
}

void MemTable::removeObserver(int id) {
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [id](const auto& entry) { return entry.first == id; }),
                     observers_.end());
}

// currentChanged fires only when the record number really changes, while afterScroll also fires on
// a forced move. With 3 rows on record 1, first() gives old 1 and new 1, so no observer hears of
// it but afterScroll runs.
void MemTable::moveTo(std::size_t index, bool always) {
    const int oldRecNo = recNo();
    current_ = index;
    const int newRecNo = recNo();
    if (newRecNo != oldRecNo) {
        const auto observers = observers_;   // a callback may remove its observer
        for (const auto& [id, o] : observers)
            if (o.currentChanged) o.currentChanged(oldRecNo, newRecNo);
    }
    if ((always || newRecNo != oldRecNo) && afterScroll) afterScroll(*this);
}

// The copy lets an observer remove itself or others during the notification without breaking the
// loop.
void MemTable::notifyBeforeReset() {
    const auto observers = observers_;
    for (const auto& [id, o] : observers)
        if (o.beforeReset) o.beforeReset();
}

void MemTable::notifyAfterReset() {
    const auto observers = observers_;
    for (const auto& [id, o] : observers)
        if (o.afterReset) o.afterReset();
}

}  // namespace db
