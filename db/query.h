#pragma once
// The query component: statement lines run on a connection that can be swapped between calls.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/rowset.h"

namespace db {

class Connection;

// A read-only view of one cell of the current row.
class FieldValue {
public:
    FieldValue(const RowSet* rows, std::size_t row, int col) : rows_(rows), row_(row), col_(col) {}
    bool isNull() const;
    std::string_view view() const;
    std::string asString() const { return std::string(view()); }
    long long asInteger() const;   // throws db::Error when the text is not an integer
private:
    const RowSet* rows_;
    std::size_t row_;
    int col_;
};

class Query {
public:
    explicit Query(std::string name = {}, Connection* connection = nullptr);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    const std::string& name() const noexcept { return name_; }

    // The connection may be changed at any time; the statement lines are kept.
    void setConnection(Connection* connection);
    Connection* connection() const noexcept { return connection_; }

    // Statement lines, joined with "\n" when run.
    void clearSql() { sql_.clear(); }
    void addSql(std::string line) { sql_.push_back(std::move(line)); }
    const std::vector<std::string>& sqlLines() const noexcept { return sql_; }
    std::string sqlText() const;

    // Opens the connection when it is closed. Throws db::Error.
    void open();                 // runs the statement (again, when open) and keeps its rows
    void execSql();              // runs the statement as one that returns no rows
    void close() noexcept;       // drops the rows; harmless when closed
    bool active() const noexcept { return active_; }
    std::uint64_t rowsAffected() const noexcept { return rowsAffected_; }

    // Rows of an open query; the current row starts at the first.
    std::size_t recordCount() const noexcept { return rows_.rowCount(); }
    bool eof() const noexcept { return current_ >= rows_.rowCount(); }
    void first() noexcept { current_ = 0; }
    void next() noexcept { if (current_ < rows_.rowCount()) ++current_; }
    // On the current row; past the last row (an empty result) a field reads as NULL.
    FieldValue field(int index) const;                  // throws db::Error when out of range
    FieldValue fieldByName(std::string_view name) const;  // throws db::Error when absent
    const RowSet& rows() const noexcept { return rows_; }

private:
    friend class Connection;
    void connectionGone() noexcept { connection_ = nullptr; }
    Connection& requireConnection() const;

    std::string name_;
    Connection* connection_ = nullptr;
    std::vector<std::string> sql_;
    RowSet rows_;
    std::size_t current_ = 0;
    bool active_ = false;
    std::uint64_t rowsAffected_ = 0;
};

}  // namespace db
