#pragma once
// The in-memory table behind each grid: field definitions, rows, a current row and events.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/query.h"
#include "db/rowset.h"

namespace db {

class MemTable {
public:
    explicit MemTable(std::string name = {});
    MemTable(const MemTable&) = delete;
    MemTable& operator=(const MemTable&) = delete;

    const std::string& name() const noexcept { return name_; }

    // Design-time field definitions; replaced by assign().
    void setFieldDefs(std::vector<FieldDef> defs);
    const std::vector<FieldDef>& fieldDefs() const noexcept { return rows_.fields(); }

    void open();      // no-op when active; else fires afterOpen, then afterScroll on the first row
    void close();     // keeps fields and rows; inactive
    void clear();     // removes the rows, keeps the field definitions
    bool active() const noexcept { return active_; }

    // Replaces field definitions and rows with those of an open query (throws db::Error when
    // it is not open); the current row goes back to the first. Fires no scroll event.
    void assign(const Query& query);
    void assign(RowSet rows);

    std::size_t recordCount() const noexcept { return rows_.rowCount(); }
    // Current row, 1-based; 0 when the table is empty.
    int recNo() const noexcept;
    // setRecNo, next and prior fire afterScroll only when the row moves; first, last and a
    // successful locate always fire it, as the grid and the inputs must follow them.
    void setRecNo(int recNo);   // clamps into range
    void first();
    void last();
    void next();
    void prior();
    // Exact, case-sensitive match of the whole value; a NULL cell matches nothing. Throws
    // db::Error for an unknown field; answers false (row unchanged) when nothing matches.
    bool locate(std::string_view fieldName, std::string_view value);

    // On the current row; reads as NULL when the table is empty. Throws for an unknown field.
    FieldValue fieldByName(std::string_view name) const;
    const RowSet& rows() const noexcept { return rows_; }

    // Events of the table component.
    std::function<void(MemTable&)> afterOpen;
    std::function<void(MemTable&)> afterScroll;
    // Observers for views over the table (grid models): whole-content changes and row moves.
    struct Observer {
        std::function<void()> beforeReset, afterReset;
        std::function<void(int oldRecNo, int newRecNo)> currentChanged;
    };
    int addObserver(Observer o);
    void removeObserver(int id);

private:
    void moveTo(std::size_t index, bool always);
    void notifyBeforeReset();
    void notifyAfterReset();

    std::string name_;
    RowSet rows_;
    std::size_t current_ = 0;
    bool active_ = false;
    std::vector<std::pair<int, Observer>> observers_;
    int nextObserverId_ = 1;
};

}  // namespace db
