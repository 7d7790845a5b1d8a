// The classic statement scan: kind tests, table lists, rights and the line that is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/statement_scan.h"
#include "tests/gateway/statement_cases.h"

using namespace vela_sql_deviv;

using namespace statement_cases;

// Leading and trailing blanks and control bytes such as \x01 are removed, bytes at or above 0x80
// are kept so a multibyte character at the edge survives, and an all-blank input becomes empty.
TEST(StatementPieces, TrimRemovesBlanksAndControlCharactersOnly) {
    EXPECT_EQ(trimStatement(" \r\n\tSELECT 1 \x01"), "SELECT 1");
    EXPECT_EQ(trimStatement("\xEC\x9E\x84 "), "\xEC\x9E\x84");
    EXPECT_EQ(trimStatement("  "), "");
}

TEST(StatementPieces, FirstCharsCountsCharactersNotBytes) {
    // Each of these characters takes three bytes in UTF-8, so six characters are 18 bytes; a plain
    // byte count would cut a character in half.
    EXPECT_EQ(firstChars("임원임원임원임원", 6), "임원임원임원");
    EXPECT_EQ(firstChars("sel", 6), "sel");
    // Only A to Z are lowered; the bytes of the multibyte characters pass through unchanged.
    EXPECT_EQ(lowerAscii("SeLECT 임원"), "select 임원");
}

TEST(StatementPieces, FloatTextAcceptsSignDigitsPointAndExponent) {
    struct Case { const char* text; bool accepted; };
    // The accepted form is an optional sign, digits with at most one point and at least one digit
    // somewhere, then an optional e or E with an optional sign and digits; "1." and ".5" pass,
    // while ".", "1e", hex, INF and full-width digits fail.
    for (auto c : std::vector<Case>{{"20240101", true}, {"-1234567", true}, {"+1.5", true}, {"1.", true},
                                    {".5", true}, {"1e5", true}, {"1E-05", true}, {"12.5e+3", true},
                                    {"", false}, {"+", false}, {".", false}, {"1e", false}, {"e5", false},
                                    {"1,5", false}, {"1 5", false}, {"0x1F", false}, {"INF", false},
                                    {"1.2.3", false}, {"１２", false}})
        EXPECT_EQ(acceptsFloatText(c.text), c.accepted) << c.text;
}

TEST(StatementPieces, DateSuffixBecomesZeros) {
    struct Case { const char* name; const char* normalised; };
    // The float test decides what is zeroed: "-123.456" passes it, so "t-123.456" becomes "t" and
    // eight zeros, while "x_1e5" keeps its tail; both dated parts of "d20240101_20240101" are
    // replaced.
    for (auto c : std::vector<Case>{{"log_20240131", "log_00000000"},
                                    {"log_202401", "log_000000"},
                                    {"log_2024", "log_0000"},
                                    {"hr_position", "hr_position"},
                                    {"t1", "t1"},
                                    {"2024", "00000000"},  // shorter than eight: tested whole
                                    {"a\t1234567", "a\t00000000"},  // the trimmed text is what is replaced
                                    {"x_1e5", "x_1e5"},
                                    {"t-123.456", "t00000000"},
                                    {"d20240101_20240101", "d00000000_00000000"},
                                    {"임원_20240101", "임원_00000000"}})
        EXPECT_EQ(dateNormalised(c.name), c.normalised) << c.name;
}

TEST(StatementPieces, TableListFollowsTheKeywordsAndTokenRules) {
    struct Case { std::string sql; std::vector<std::string> names; };
    // Names are lowercased, merged when equal and listed in scan order rather than text order, as
    // t3 before t2 shows; words split on spaces only, so a tab or line break after from hides the
    // table, "t1)" keeps its parenthesis, the word after union is taken as a table, and only the
    // last quoted item keeps its quotes.
    std::vector<Case> cases = {
        {kPositionList, {"hr_members", "hr_position"}},
        {kDutyList, {"hr_members", "hr_duty"}},
        {"select * from T1 ,  t2 where a=1", {"t1", "t2"}},
        {"select a from t1 union all select a from t2", {"t1", "t2", "all"}},
        {"select * from t1 a left outer join t2 b on a.x=b.x inner join t3 on 1", {"t1", "t3", "t2"}},
        {"select * from ( t1 ) x", {"t1"}},
        {"select * from (select a from t1) x", {"t1)"}},
        {"select * from \"t1\",\"t2\",\"t3\"", {"t1", "t2", "\"t3\""}},
        {"select * from other.t1", {"other.t1"}},
        {"select * from\nt1", {}},
        {"select * from\tt1", {}},
        {"select * from t1 join T1 on 1", {"t1"}},
        {"select * from t1,,t2", {"t1", "t2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(scanTableNames(c.sql), c.names) << c.sql;
}

TEST(StatementPieces, WriteTableNameIsTheWordAfterTheVerb) {
    struct Case { const char* sql; WriteVerb verb; const char* name; };
    // The name is the word after INSERT INTO, UPDATE or DELETE FROM, up to the next space, so
    // "hr_position(a," keeps its punctuation; quotes go, case is lowered, a tab after INTO also
    // separates, and a verb with nothing after it gives an empty name.
    for (auto c : std::vector<Case>{
             {"INSERT INTO hr_position (a) VALUES (1)", WriteVerb::Insert, "hr_position"},
             {"INSERT INTO hr_position(a, b) VALUES (1, 2)", WriteVerb::Insert, "hr_position(a,"},
             {"UPDATE \"HR_Duty\" SET a = 1 WHERE b = 2", WriteVerb::Update, "hr_duty"},
             {"DELETE FROM other.t WHERE a = 1", WriteVerb::Delete, "other.t"},
             {"delete from t", WriteVerb::Delete, ""},
             {"INSERT INTO\thr_duty VALUES (1)", WriteVerb::Insert, "hr_duty"}})
        EXPECT_EQ(writeTableName(c.sql, c.verb), c.name) << c.sql;
}

TEST(ReadScan, AnswersOfThePart) {
    Site site;
    // Each shared read case names the refusal the scan must give for it.
    for (const Case& c : ordinaryReads()) EXPECT_EQ(scanReadStatement(c.sql, site.ctx()).refusal, c.answer) << c.sql;
    // A line break after the keyword hides the table from this scan (the tokenizer sees it).
    EXPECT_TRUE(scanReadStatement("select * from\nsecret", site.ctx()).allowed());
}

TEST(ReadScan, StatementIsTrimmedAndKindReported) {
    Site site;
    // The blanks and CR LF around the statement are trimmed before it is stored in the verdict, so
    // the stored statement equals the bare constant.
    ReadVerdict v = scanReadStatement(" \r\n" + kPositionList + " \r\n", site.ctx());
    EXPECT_TRUE(v.allowed());
    EXPECT_EQ(v.statement, kPositionList);
    EXPECT_FALSE(v.procedureCall);
    // Only the CALL form sets procedureCall.
    EXPECT_TRUE(scanReadStatement("CALL p()", site.ctx()).procedureCall);
}

TEST(ReadScan, RightsDependOnDatabaseAdministratorAndEmptyList) {
    Site site;
    const std::string sql = "select * from secret";
    site.database = "other";  // not managed: no table test
    EXPECT_TRUE(scanReadStatement(sql, site.ctx()).allowed());

    // Each block starts from a fresh Site, so only one field differs from the default at a time.
    site = Site();
    site.employee = site.admin;
    EXPECT_TRUE(scanReadStatement(sql, site.ctx()).allowed());

    site = Site();
    site.admin = site.employee = "";  // an empty administrator code exempts nobody
    EXPECT_EQ(scanReadStatement(sql, site.ctx()).refusal, no2080("secret"));

    site = Site();
    site.permissions = "";  // the default text grants no table
    // With empty permissions the global read check passes, and the refusal comes from the
    // per-table test instead.
    EXPECT_EQ(readRightRefusal(site.ctx()), "");
    EXPECT_EQ(scanReadStatement("select * from hr_duty", site.ctx()).refusal, no2080("hr_duty"));
}

TEST(ReadScan, NoReadRightAtAllOnAManagedDatabase) {
    Site site;
    // A write token alone leaves the managed database with no readable table, which the global
    // check refuses without looking at any statement; on an unmanaged database the same rights
    // pass.
    site.permissions = "[ins(zevidi-hr_duty)]";
    EXPECT_EQ(readRightRefusal(site.ctx()), "X:접근가능한 조회테이블이 없습니다(20180426a: 1911)!");
    site.database = "other";
    EXPECT_EQ(readRightRefusal(site.ctx()), "");
}

TEST(WriteScan, AnswersOfThePart) {
    Site site;
    for (const Case& c : ordinaryWrites())
        EXPECT_EQ(scanWriteStatement(c.sql, site.ctx(), site.write()).refusal, c.answer) << c.sql;
}

TEST(WriteScan, NoTokenOfTheVerb) {
    Site site;
    // With only a select token, each verb lacking its own token gets a verb-specific refusal that
    // names no table.
    site.permissions = "[sel(zevidi-hr_duty)]";
    struct Case { const char* sql; const char* answer; };
    for (auto c : std::vector<Case>{
             {"INSERT INTO hr_duty VALUES (1)", "X:입력가능한 테이블이 없습니다(20180426a: 2469)!"},
             {"UPDATE hr_duty SET a = 1 WHERE b = 2", "X:수정가능한 테이블이 없습니다(20180426a: 2499)!"},
             {"DELETE FROM hr_duty WHERE b = 2", "X:삭제가능한 테이블이 없습니다(20180426a: 2529)!"}})
        EXPECT_EQ(scanWriteStatement(c.sql, site.ctx(), site.write()).refusal, c.answer) << c.sql;

    site.employee = site.admin;  // the administrator passes, whatever the tokens
    EXPECT_TRUE(scanWriteStatement("INSERT INTO hr_duty VALUES (1)", site.ctx(), site.write()).allowed());
    // Administrator rights skip the token test but not the WHERE requirement of a delete.
    EXPECT_EQ(scanWriteStatement("DELETE FROM hr_duty", site.ctx(), site.write()).refusal,
              "X:조건절이 없습니다(20180426a: 2339)!");

    site = Site();
    site.permissions = "";  // no tokens at all: the default text, so the table refusal
    EXPECT_EQ(scanWriteStatement("INSERT INTO hr_duty VALUES (1)", site.ctx(), site.write()).refusal,
              "X:[hr_duty](은)는 [Insert] 불가합니다(20180426a: 2483)!");

    site = Site();
    site.database = "other";  // not managed: every table may be written
    EXPECT_TRUE(scanWriteStatement("UPDATE secret SET a = 1 WHERE b = 2", site.ctx(), site.write()).allowed());
}

TEST(WriteScan, TestProgramsOnPublicServersLoseTheirRights) {
    Site site;
    site.exe = "test_codekeep.exe";
    site.host = "127.1.0.5";
    // A program named with the test_ prefix on this host keeps only empty ins, upd and del tokens,
    // so the update is refused by table rather than for a missing token.
    EXPECT_EQ(writeAllowedText(site.permissions, site.write()), "[ins()][upd()][del()]");
    EXPECT_EQ(scanWriteStatement(kRetireDuty, site.ctx(), site.write()).refusal,
              "X:[hr_duty](은)는 [Update] 불가합니다(20180426a: 2513)!");

    Site rostered = site;
    // Naming a manager, using the internal host or leaving management each restores the writes,
    // with one field changed per copy of the site.
    rostered.manager = "M0003";
    EXPECT_EQ(writeAllowedText(rostered.permissions, rostered.write()), rostered.permissions);

    Site internal = site;
    internal.host = "127.0.0.1";
    EXPECT_EQ(writeAllowedText(internal.permissions, internal.write()), internal.permissions);

    Site unmanaged = site;
    unmanaged.database = "other";
    EXPECT_TRUE(scanWriteStatement(kRetireDuty, unmanaged.ctx(), unmanaged.write()).allowed());

    // With an empty permission text the default is four empty tokens, one per verb.
    EXPECT_EQ(writeAllowedText("", internal.write()), "[sel()][ins()][upd()][del()]");
}

TEST(StatementLine, LimitAndAuditTag) {
    Site site;
    // Each line is built only from an allowed verdict, so a refusal fails the EXPECT and shows its
    // text.
    auto line = [&](const std::string& sql, const char* protocol) {
        WriteVerdict v = checkWriteStatement(sql, site.ctx(), site.write());
        EXPECT_TRUE(v.allowed()) << v.refusal;
        return writeStatementLine(v, protocol, "codekeep.exe", "E1001");
    };
    // For a mysql protocol the update kRetireDuty gains " Limit 1" and the tag starts with "#"
    // after two spaces; inserts and calls get the tag only.
    EXPECT_EQ(line(kRetireDuty, "mysql-5"), kRetireDuty + " Limit 1  #codekeep.exe[E1001]");
    EXPECT_EQ(line(kInsertDuty, "mysql-5"), kInsertDuty + "  #codekeep.exe[E1001]");
    EXPECT_EQ(line("call p(1)", "mysql-5"), "call p(1)  #codekeep.exe[E1001]");
    EXPECT_EQ(line("UPDATE hr_duty SET a = 1 WHERE b = 2", "mssql"),
              "update Top (1) hr_duty SET a = 1 WHERE b = 2  /*codekeep.exe[E1001]*/");
    EXPECT_EQ(line("DELETE FROM hr_duty WHERE b = 2", "MSSQL"),
              "delete Top (1) FROM hr_duty WHERE b = 2  /*codekeep.exe[E1001]*/");
    EXPECT_EQ(line(kInsertDuty, "ado"), kInsertDuty + "  /*codekeep.exe[E1001]*/");
    // Reads take the same tag, and "MySQL-5" shows the protocol match ignores case.
    EXPECT_EQ(readStatementLine(kPositionList, "MySQL-5", "codekeep.exe", "E1001"),
              kPositionList + "  #codekeep.exe[E1001]");
}

TEST(StatementLine, TagValuesCannotEndTheComment) {
    EXPECT_EQ(auditTag("mysql-5", "a\r\nb.exe", "E1\n001"), "  #ab.exe[E1001]");
    EXPECT_EQ(auditTag("mssql", "x**//.exe", "*/E1"), "  /*x.exe[E1]*/");
}
