#pragma once
// Rows of text cells kept in one UTF-8 arena with offsets, so that large results load
// without a heap allocation per cell.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

enum class FieldType { Text, Integer, Float, DateTime, Blob };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Text;
    unsigned size = 0;        // declared length in characters (0 = unknown)
    bool required = false;    // NOT NULL
    bool readOnly = false;
    bool primaryKey = false;  // a column of its table's primary key
};

class RowSet {
public:
    const std::vector<FieldDef>& fields() const noexcept { return fields_; }
    void setFields(std::vector<FieldDef> fields);   // also clears the rows
    int fieldIndex(std::string_view name) const;    // -1 when absent; case-insensitive

    std::size_t rowCount() const noexcept;
    std::size_t columnCount() const noexcept { return fields_.size(); }

    // Cell access without copying; a NULL cell reads as an empty view.
    std::string_view cell(std::size_t row, std::size_t col) const;
    bool isNull(std::size_t row, std::size_t col) const;

    // Appending: beginRow, then exactly columnCount() cells.
    void reserve(std::size_t rows, std::size_t textBytes);
    void appendCell(std::string_view text, bool isNull = false);
    void appendRow(const std::vector<std::optional<std::string>>& cells);

    void clearRows();   // keeps the field definitions
    void clear();       // fields and rows

    std::size_t textBytes() const noexcept { return arena_.size(); }
    std::size_t memoryBytes() const noexcept;

private:
    std::vector<FieldDef> fields_;
    std::string arena_;
    std::vector<std::uint32_t> ends_;   // end offset of cell i in arena_; start = ends_[i-1]
    std::vector<std::uint8_t> nulls_;   // bit per cell
};

}  // namespace db
