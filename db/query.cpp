/*
 * Implements the cell reader and the query component. A Query registers with its Connection
 * through attach and detach. open swaps in the rows that the connection's select returns and puts
 * the current row on the first, while execSql keeps only the count from execute. A FieldValue
 * holds a RowSet pointer, a row and a column, and reads the cell anew on each call.
 */
#include "db/query.h"

#include <charconv>

#include "db/connection.h"
#include "db/error.h"

namespace db {

bool FieldValue::isNull() const { return !rows_ || rows_->isNull(row_, static_cast<std::size_t>(col_)); }

std::string_view FieldValue::view() const {
    return rows_ ? rows_->cell(row_, static_cast<std::size_t>(col_)) : std::string_view();
}

long long FieldValue::asInteger() const {
    if (isNull()) return 0;
    const std::string_view text = view();
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    long long value = 0;
    const char* end = digits.data() + digits.size();
    // from_chars takes no leading '+', so one is stripped; the rest must parse whole, and a '-'
    // after a stripped '+' is refused. Example: "+12" gives 12, while "+-5", "12a", " 7" and an
    // out-of-range number throw.
    auto [p, ec] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || ec != std::errc() || p != end || (digits.front() == '-' && text.front() == '+'))
        throw Error("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

Query::Query(std::string name, Connection* connection) : name_(std::move(name)) { setConnection(connection); }

Query::~Query() {
    if (connection_) connection_->detach(this);
}

void Query::setConnection(Connection* connection) {
    if (connection == connection_) return;
    if (connection_) connection_->detach(this);
    connection_ = connection;
    if (connection_) connection_->attach(this);
}

std::string Query::sqlText() const {
    std::string text;
    for (std::size_t i = 0; i < sql_.size(); ++i) {
        if (i) text += '\n';
        text += sql_[i];
    }
    return text;
}

Connection& Query::requireConnection() const {
    if (!connection_) throw Error("Query '" + name_ + "' has no connection");
    return *connection_;
}

void Query::open() {
    // Resolved before close, so a missing connection throws with the rows still there; if select
    // throws, the query stays closed.
    Connection& c = requireConnection();
    close();
    rows_ = c.select(sqlText());
    current_ = 0;
    active_ = true;
}

void Query::execSql() {
    Connection& c = requireConnection();
    // Zeroed first, so a failing execute leaves 0 rather than the previous count.
    rowsAffected_ = 0;
    rowsAffected_ = c.execute(sqlText());
}

void Query::close() noexcept {
    rows_.clear();
    current_ = 0;
    active_ = false;
}

FieldValue Query::field(int index) const {
    if (!active_ || index < 0 || static_cast<std::size_t>(index) >= rows_.columnCount())
        throw Error("Query '" + name_ + "' has no field " + std::to_string(index));
    return FieldValue(&rows_, current_, index);
}

FieldValue Query::fieldByName(std::string_view name) const {
    const int index = active_ ? rows_.fieldIndex(name) : -1;
    if (index < 0) throw Error("Query '" + name_ + "' has no field '" + std::string(name) + "'");
    return FieldValue(&rows_, current_, index);
}

}  // namespace db
