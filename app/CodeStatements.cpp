#include "app/CodeStatements.h"

#include <charconv>
#include <cmath>

#include "db/connection.h"

namespace codestatements {

namespace {

// The columns in which the two tables differ.
struct Shape {
    const char* table;
    const char* codeColumn;
    const char* nameColumn;
    const char* enameColumn;
    const char* extraColumn;
    bool extraQuoted;   // the months are a number and go without quotes
};

constexpr Shape kPosition{"hr_position", "hr_po_code", "hr_po_name", "hr_po_ename", "hr_next_po_month", false};
constexpr Shape kDuty{"hr_duty", "hr_du_code", "hr_du_name", "hr_du_ename", "hr_du_ab", true};

// "value" with the value escaped inside the quotes.
std::string q(std::string_view value) { return "\"" + db::Connection::escape(value) + "\""; }

std::string extraValue(const Shape& s, const CodeInput& in) {
    if (s.extraQuoted) return q(in.extra);
    // Only a number may stand unquoted; anything else would become part of the statement.
    double parsed = 0;
    const char* first = in.extra.data();
    const char* last = first + in.extra.size();
    const auto [end, ec] = std::from_chars(first, last, parsed);
    if (in.extra.empty() || ec != std::errc() || end != last || !std::isfinite(parsed)) return "0";
    return in.extra;
}

// Appends to an empty text when the row's history is NULL, as another program may leave it.
std::string historyClause(const std::string* history) {
    if (!history) return {};
    return ", history = concat(ifnull(history, \"\"), " + q(*history) + ") ";
}

std::string statement(const Shape& s, Write kind, const CodeInput& in, const std::string* history) {
    const std::string user = q(in.user);
    const std::string tail = ", chk_svr = " + q(in.server) + " " + " WHERE " + s.codeColumn + " = " + q(in.code);
    switch (kind) {
    case Write::Register:
        return std::string("INSERT INTO ") + s.table + " (" + s.codeColumn + ", " + s.nameColumn + ", " +
               s.enameColumn + ", " + s.extraColumn + ", hr_use_yn, hr_mpst_code, hr_p_day, mpst_code, p_day, " +
               (history ? "history, " : "") + "chk_svr) VALUES (" + q(in.code) + ", " + q(in.name) + ", " +
               q(in.ename) + ", " + extraValue(s, in) + ", " + q(in.useYn) + ", " + user + ", NOW(), " + user +
               ", NOW(), " + (history ? q(*history) + ", " : "") + q(in.server) + ")";
    case Write::Edit:
        return std::string("UPDATE ") + s.table + " SET " + s.nameColumn + " = " + q(in.name) + ", " + s.enameColumn +
               " = " + q(in.ename) + ", " + s.extraColumn + " = " + extraValue(s, in) + ", hr_use_yn = " +
               q(in.useYn) + ", mpst_code = " + user + ", p_day = NOW()" + historyClause(history) + tail;
    case Write::Retire:
        return std::string("UPDATE ") + s.table + " SET hr_use_yn = \"N\", mpst_code = " + user + ", p_day = NOW()" +
               historyClause(history) + tail;
    }
    return {};
}

}  // namespace

std::string positionStatement(Write kind, const CodeInput& in, const std::string* history) {
    return statement(kPosition, kind, in, history);
}

std::string dutyStatement(Write kind, const CodeInput& in, const std::string* history) {
    return statement(kDuty, kind, in, history);
}

std::string positionDuplicateTest(std::string_view code) {
    return "SELECT COUNT(*) cnt FROM hr_position WHERE hr_po_code =" + q(code);
}

std::string dutyDuplicateTest(std::string_view code) {
    return "SELECT COUNT(*) cnt FROM hr_duty WHERE hr_du_code = " + q(code);
}

namespace {

// The history with what the row itself records (its use flag, its creator and last changer,
// each with a name, and when), for rows written before history was kept and for the retire.
std::string rowRecordRead(const char* table, const char* codeColumn, std::string_view code) {
    const std::string t(table);
    const auto nameOf = [&](const char* column) {
        return std::string("(SELECT hr_m_name FROM hr_members WHERE hr_m_code = ") + t + "." + column + ")";
    };
    return "SELECT history, hr_use_yn, hr_mpst_code, " + nameOf("hr_mpst_code") + " hr_mpst_name, hr_p_day, mpst_code, " +
           nameOf("mpst_code") + " mpst_name, p_day FROM " + t + " WHERE " + codeColumn + " = " + q(code);
}

}  // namespace

std::string positionHistoryRead(std::string_view code) {
    return rowRecordRead("hr_position", "hr_po_code", code);
}

std::string dutyHistoryRead(std::string_view code) {
    return rowRecordRead("hr_duty", "hr_du_code", code);
}

std::string monthsText(double months) {
    if (!std::isfinite(months)) return "0";
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, months);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

}  // namespace codestatements
