// The write statements of both code tables byte for byte, and values that try to change them.
#include <gtest/gtest.h>

#include "app/CodeStatements.h"
#include "gateway/sql_tokenizer.h"

namespace {

using codestatements::CodeInput;
using codestatements::Write;

// Seven input fields in order: code, name and ename go to hr_po_code, hr_po_name and hr_po_ename,
// and the fourth is the months value, written unquoted (24 becomes hr_next_po_month = 24). Y is
// hr_use_yn. E1001 fills hr_mpst_code and mpst_code on Register but only mpst_code on Edit and
// Retire, and 1 ends up as chk_svr.
const CodeInput kPosition{"P01", "사원", "Staff", "24", "Y", "E1001", "1"};
// Same layout for duty rows, but here the fourth field fills hr_du_ab and is quoted ("B"), and the
// last field shows as chk_svr = "2".
const CodeInput kDuty{"D01", "팀장", "Team Leader", "B", "N", "E1001", "2"};
// Register adds a history column just before chk_svr holding this text, while Edit and Retire
// append it through concat(ifnull(history, ""), "H"), so a NULL history still yields the new text.
const std::string kHistory = "H";

// One parameter row: position chooses positionStatement with kPosition or dutyStatement with
// kDuty, and withHistory chooses between passing kHistory and a null pointer.
struct StatementCase {
    const char* what;
    bool position;
    Write kind;
    bool withHistory;
    std::string expected;
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.what; }

class Statements : public ::testing::TestWithParam<StatementCase> {};

TEST_P(Statements, KeepTheirTextsByteForByte) {
    const StatementCase& c = GetParam();
    // A null pointer leaves the history column or clause out entirely, as the expected texts
    // without history show.
    const std::string* history = c.withHistory ? &kHistory : nullptr;
    const std::string sql = c.position ? codestatements::positionStatement(c.kind, kPosition, history)
                                       : codestatements::dutyStatement(c.kind, kDuty, history);
    // Exact comparison pins even the double space before WHERE and the space before the comma
    // after the concat clause.
    EXPECT_EQ(sql, c.expected);
}

// Three write kinds for each table, each with and without history. The name generator uses what,
// so labels must stay unique and usable as test names. Retire on the position row writes hr_use_yn
// = "N" although kPosition holds Y.
INSTANTIATE_TEST_SUITE_P(
    BothPages, Statements,
    ::testing::Values(
        StatementCase{"PositionRegister", true, Write::Register, false,
                      R"(INSERT INTO hr_position (hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, )"
                      R"(hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) VALUES ("P01", "사원", "Staff", 24, "Y", )"
                      R"("E1001", NOW(), "E1001", NOW(), "1"))"},
        StatementCase{"PositionRegisterWithHistory", true, Write::Register, true,
                      R"(INSERT INTO hr_position (hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, )"
                      R"(hr_mpst_code, hr_p_day, mpst_code, p_day, history, chk_svr) VALUES ("P01", "사원", "Staff", )"
                      R"(24, "Y", "E1001", NOW(), "E1001", NOW(), "H", "1"))"},
        StatementCase{"PositionEdit", true, Write::Edit, false,
                      R"(UPDATE hr_position SET hr_po_name = "사원", hr_po_ename = "Staff", hr_next_po_month = 24, )"
                      R"(hr_use_yn = "Y", mpst_code = "E1001", p_day = NOW(), chk_svr = "1"  WHERE hr_po_code = "P01")"},
        StatementCase{"PositionEditWithHistory", true, Write::Edit, true,
                      R"(UPDATE hr_position SET hr_po_name = "사원", hr_po_ename = "Staff", hr_next_po_month = 24, )"
                      R"(hr_use_yn = "Y", mpst_code = "E1001", p_day = NOW(), history = concat(ifnull(history, ""), )"
                      R"("H") , chk_svr = "1"  WHERE hr_po_code = "P01")"},
        StatementCase{"PositionRetire", true, Write::Retire, false,
                      R"(UPDATE hr_position SET hr_use_yn = "N", mpst_code = "E1001", p_day = NOW(), chk_svr = "1"  )"
                      R"(WHERE hr_po_code = "P01")"},
        StatementCase{"PositionRetireWithHistory", true, Write::Retire, true,
                      R"(UPDATE hr_position SET hr_use_yn = "N", mpst_code = "E1001", p_day = NOW(), history = )"
                      R"(concat(ifnull(history, ""), "H") , chk_svr = "1"  WHERE hr_po_code = "P01")"},
        StatementCase{"DutyRegister", false, Write::Register, false,
                      R"(INSERT INTO hr_duty (hr_du_code, hr_du_name, hr_du_ename, hr_du_ab, hr_use_yn, hr_mpst_code, )"
                      R"(hr_p_day, mpst_code, p_day, chk_svr) VALUES ("D01", "팀장", "Team Leader", "B", "N", "E1001", )"
                      R"(NOW(), "E1001", NOW(), "2"))"},
        StatementCase{"DutyRegisterWithHistory", false, Write::Register, true,
                      R"(INSERT INTO hr_duty (hr_du_code, hr_du_name, hr_du_ename, hr_du_ab, hr_use_yn, hr_mpst_code, )"
                      R"(hr_p_day, mpst_code, p_day, history, chk_svr) VALUES ("D01", "팀장", "Team Leader", "B", "N", )"
                      R"("E1001", NOW(), "E1001", NOW(), "H", "2"))"},
        StatementCase{"DutyEdit", false, Write::Edit, false,
                      R"(UPDATE hr_duty SET hr_du_name = "팀장", hr_du_ename = "Team Leader", hr_du_ab = "B", )"
                      R"(hr_use_yn = "N", mpst_code = "E1001", p_day = NOW(), chk_svr = "2"  WHERE hr_du_code = "D01")"},
        StatementCase{"DutyEditWithHistory", false, Write::Edit, true,
                      R"(UPDATE hr_duty SET hr_du_name = "팀장", hr_du_ename = "Team Leader", hr_du_ab = "B", )"
                      R"(hr_use_yn = "N", mpst_code = "E1001", p_day = NOW(), history = concat(ifnull(history, ""), )"
                      R"("H") , chk_svr = "2"  WHERE hr_du_code = "D01")"},
        StatementCase{"DutyRetire", false, Write::Retire, false,
                      R"(UPDATE hr_duty SET hr_use_yn = "N", mpst_code = "E1001", p_day = NOW(), chk_svr = "2"  )"
                      R"(WHERE hr_du_code = "D01")"},
        StatementCase{"DutyRetireWithHistory", false, Write::Retire, true,
                      R"(UPDATE hr_duty SET hr_use_yn = "N", mpst_code = "E1001", p_day = NOW(), history = )"
                      R"(concat(ifnull(history, ""), "H") , chk_svr = "2"  WHERE hr_du_code = "D01")"}),
    [](const auto& info) { return std::string(info.param.what); });

// The spacing differs between the two duplicate tests (="P01" against = "D01") and is pinned as it
// stands. The history reads escape their value: a double quote gains a backslash (P\"1 in the SQL)
// and a lone backslash is doubled.
TEST(CodeStatements, DuplicateTestsAndHistoryReads) {
    EXPECT_EQ(codestatements::positionDuplicateTest("P01"), R"(SELECT COUNT(*) cnt FROM hr_position WHERE hr_po_code ="P01")");
    EXPECT_EQ(codestatements::dutyDuplicateTest("D01"), R"(SELECT COUNT(*) cnt FROM hr_duty WHERE hr_du_code = "D01")");
    EXPECT_EQ(codestatements::positionHistoryRead("P\"1"),
              "SELECT history, hr_use_yn, hr_mpst_code, (SELECT hr_m_name FROM hr_members WHERE hr_m_code = "
              "hr_position.hr_mpst_code) hr_mpst_name, hr_p_day, mpst_code, (SELECT hr_m_name FROM hr_members WHERE "
              R"(hr_m_code = hr_position.mpst_code) mpst_name, p_day FROM hr_position WHERE hr_po_code = "P\"1")");
    EXPECT_EQ(codestatements::dutyHistoryRead("D\\"),
              "SELECT history, hr_use_yn, hr_mpst_code, (SELECT hr_m_name FROM hr_members WHERE hr_m_code = "
              "hr_duty.hr_mpst_code) hr_mpst_name, hr_p_day, mpst_code, (SELECT hr_m_name FROM hr_members WHERE "
              R"(hr_m_code = hr_duty.mpst_code) mpst_name, p_day FROM hr_duty WHERE hr_du_code = "D\\")");
}

// monthsText takes a fractional number and prints whole values with no decimal point or trailing
// zeros: 24 gives 24 and 0 gives 0, while 7.5 stays 7.5.
TEST(CodeStatements, MonthsInTheirShortestForm) {
    EXPECT_EQ(codestatements::monthsText(24), "24");
    EXPECT_EQ(codestatements::monthsText(0), "0");
    EXPECT_EQ(codestatements::monthsText(7.5), "7.5");
}

// The kinds of the statement's tokens: a value that changed the statement would change them.
std::vector<vela_sql_deviv::TokenKind> shapeOf(const std::string& sql) {
    // The whole statement is tokenized; a read problem or a statement ending in a line comment
    // fails the case even when the kinds would match.
    const auto t = vela_sql_deviv::tokenizeStatement(sql);
    EXPECT_EQ(t.problem, vela_sql_deviv::ReadProblem::None) << sql;
    EXPECT_FALSE(t.endsInLineComment) << sql;
    std::vector<vela_sql_deviv::TokenKind> kinds;
    // Only kinds are kept, not token texts, so different values of the same kind give equal shapes
    // while an extra or split token changes them.
    for (const auto& token : t.tokens) kinds.push_back(token.kind);
    return kinds;
}

TEST(CodeStatements, HostileValuesStayInsideTheirQuotes) {
    // Quotes, backslashes, comment starters, statement breaks, CR LF and a function call. The NUL
    // value is built with an explicit length of 8 so the string keeps the NUL and the text after
    // it.
    const std::vector<std::string> hostile = {
        "\"", "'", "\\", "\\\"", "\" OR \"1\"=\"1", "a\", hr_use_yn = \"N", "x -- y", "x;", "\"); DROP TABLE hr_duty; --",
        "/*! SELECT 1 */", "# note", "line\r\nbreak", std::string("nul\0byte", 8), "now()", "직급😀"};
    // History with CR LF, quotes and a backslash goes into every statement, so the history value
    // is checked alongside each hostile field.
    const std::string history = "홍길동[E1001]-(2026-12-13 10:00:00)\r\n\"quoted\" \\ back";
    // The reference shape for each kind comes from the unmodified kDuty with the same history.
    for (Write kind : {Write::Register, Write::Edit, Write::Retire}) {
        const auto plainShape = shapeOf(codestatements::dutyStatement(kind, kDuty, &history));
        for (const std::string& value : hostile) {
            SCOPED_TRACE(value);
            // Indices 0 to 3 pick code, name, ename and user through the pointer table, so each
            // hostile value is tried in each field on its own.
            for (int field = 0; field < 4; ++field) {
                CodeInput in = kDuty;
                std::string* target[] = {&in.code, &in.name, &in.ename, &in.user};
                *target[field] = value;
                // The field index is streamed so that a failure tells which field changed the
                // shape.
                EXPECT_EQ(shapeOf(codestatements::dutyStatement(kind, in, &history)), plainShape) << field;
            }
        }
    }
    // The months stand unquoted, so only a number may stand there.
    CodeInput in = kPosition;
    // A months value that is not a number but tries to add an assignment.
    in.extra = "1, hr_use_yn = \"N\"";
    // Edit writes 0 in its place instead of any of the text, so no extra assignment follows; this
    // call passes no history.
    EXPECT_NE(codestatements::positionStatement(Write::Edit, in).find("hr_next_po_month = 0,"), std::string::npos);
}

}  // namespace
