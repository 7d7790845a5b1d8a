/*
 * Stores every cell's text back to back in one string, with ends_ holding each cell's end offset
 * in row-major order and nulls_ holding one bit per cell. Cell (row, col) is index row ×
 * columnCount + col and starts where the previous cell ends. Rows are appended cell by cell, and
 * the row count follows from the number of cells stored.
 */
#include "db/rowset.h"

#include <limits>

#include "db/error.h"

namespace db {

namespace {
// Folds only ASCII A to Z; every other byte, UTF-8 included, must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
}  // namespace

void RowSet::setFields(std::vector<FieldDef> fields) {
    clearRows();
    fields_ = std::move(fields);
}

int RowSet::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (equalsNoCase(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
}

std::size_t RowSet::rowCount() const noexcept {
    // Counts whole rows only: 3 fields and 7 cells give 2 rows.
    return fields_.empty() ? 0 : ends_.size() / fields_.size();
}

std::string_view RowSet::cell(std::size_t row, std::size_t col) const {
    // Example: with 3 fields, row 1, col 2 gives i = 5, read from ends_[4] to ends_[5]; a position
    // past the stored cells reads as empty and as NULL.
    const std::size_t i = row * fields_.size() + col;
    if (col >= fields_.size() || i >= ends_.size()) return {};
    const std::uint32_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(arena_).substr(start, ends_[i] - start);
}

bool RowSet::isNull(std::size_t row, std::size_t col) const {
    const std::size_t i = row * fields_.size() + col;
    if (col >= fields_.size() || i >= ends_.size()) return true;
    return (nulls_[i / 8] >> (i % 8)) & 1u;
}

void RowSet::reserve(std::size_t rows, std::size_t textBytes) {
    const std::size_t cells = rows * fields_.size();
    arena_.reserve(textBytes);
    ends_.reserve(cells);
    nulls_.reserve((cells + 7) / 8);
}

void RowSet::appendCell(std::string_view text, bool isNull) {
    if (fields_.empty()) throw Error("A row set without fields takes no cells");
    // Checked before appending, so that every offset fits in 32 bits.
    if (arena_.size() + text.size() > std::numeric_limits<std::uint32_t>::max())
        throw Error("Result too large for one row set (over 4 GiB of text)");
    const std::size_t i = ends_.size();
    // A NULL cell adds no text, so its end equals the previous end and it reads as empty.
    if (!isNull) arena_.append(text);
    ends_.push_back(static_cast<std::uint32_t>(arena_.size()));
    // A zero byte is added at every eighth cell, before the bit below is set in it.
    if (i % 8 == 0) nulls_.push_back(0);
    if (isNull) nulls_[i / 8] = static_cast<std::uint8_t>(nulls_[i / 8] | (1u << (i % 8)));
}

void RowSet::appendRow(const std::vector<std::optional<std::string>>& cells) {
    if (cells.size() != fields_.size())
        throw Error("Row has " + std::to_string(cells.size()) + " cells, the row set " +
                    std::to_string(fields_.size()) + " fields");
    for (const auto& c : cells) appendCell(c ? std::string_view(*c) : std::string_view(), !c);
}

void RowSet::clearRows() {
    arena_.clear();
    ends_.clear();
    nulls_.clear();
}

void RowSet::clear() {
    clearRows();
    fields_.clear();
}

std::size_t RowSet::memoryBytes() const noexcept {
    std::size_t n = arena_.capacity() + ends_.capacity() * sizeof(std::uint32_t) + nulls_.capacity();
    for (const auto& f : fields_) n += sizeof(FieldDef) + f.name.capacity();
    return n;
}

}  // namespace db
