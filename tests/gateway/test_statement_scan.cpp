// The classic statement scan: kind tests, table lists, rights and the line that is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/statement_scan.h"

using namespace vela_sql_deviv;

namespace {

const std::string kPositionList =
    "SELECT  hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, (SELECT hr_m_name FROM hr_members "
    "WHERE hr_m_code = hr_position.mpst_code) mpst_code, p_day FROM hr_position";
const std::string kDutyList =
    "SELECT  hr_du_code, hr_du_name, hr_du_ename, IF(hr_du_ab = \"B\", \"임원\", \"\") hr_du_ab, hr_use_yn, (SELECT "
    "hr_m_name FROM hr_members WHERE hr_m_code = hr_duty.mpst_code) mpst_code, p_day FROM hr_duty";

// A managed database "zevidi"; the program reads the three HR tables and a daily log, and writes
// the two code tables.
struct Site {
    std::string database = "zevidi";
    std::string permissions =
        "[ins(zevidi-hr_position)][ins(zevidi-hr_duty)][upd(zevidi-hr_position)][upd(zevidi-hr_duty)]"
        "[upd(zevidi-log_00000000)][del(zevidi-hr_duty)]"
        "[sel(zevidi-hr_position)][sel(zevidi-hr_duty)][sel(zevidi-hr_members)][sel(zevidi-log_00000000)]"
        "[sel(zevidi-hr_position)]";
    std::string accessDbs = "[velahr][zevidi][mrp]";
    std::string employee = "E1001";
    std::string admin = "A0001";
    std::string host = "127.0.0.1";
    std::string publicPrefix = "127.1.";
    std::string exe = "codekeep.exe";
    std::string testRoster = "[M0001]=Kim,[M0002][M0003]=Lee";
    std::string manager = "M0009";

    ScanContext ctx() const { return {database, permissions, accessDbs, employee, admin}; }
    WriteSite write() const { return {host, publicPrefix, exe, testRoster, manager}; }
};

std::string no2080(const std::string& name) { return "X:[" + name + "](은)는 [Select] 불가합니다(20180426a: 2080)!"; }

}  // namespace

TEST(StatementPieces, TrimRemovesBlanksAndControlCharactersOnly) {
    EXPECT_EQ(trimStatement(" \r\n\tSELECT 1 \x01"), "SELECT 1");
    EXPECT_EQ(trimStatement("\xEC\x9E\x84 "), "\xEC\x9E\x84");
    EXPECT_EQ(trimStatement("  "), "");
}

TEST(StatementPieces, FirstCharsCountsCharactersNotBytes) {
    EXPECT_EQ(firstChars("임원임원임원임원", 6), "임원임원임원");
    EXPECT_EQ(firstChars("sel", 6), "sel");
    EXPECT_EQ(lowerAscii("SeLECT 임원"), "select 임원");
}

TEST(StatementPieces, FloatTextAcceptsSignDigitsPointAndExponent) {
    struct Case { const char* text; bool accepted; };
    for (auto c : std::vector<Case>{{"20240101", true}, {"-1234567", true}, {"+1.5", true}, {"1.", true},
                                    {".5", true}, {"1e5", true}, {"1E-05", true}, {"12.5e+3", true},
                                    {"", false}, {"+", false}, {".", false}, {"1e", false}, {"e5", false},
                                    {"1,5", false}, {"1 5", false}, {"0x1F", false}, {"INF", false},
                                    {"1.2.3", false}, {"１２", false}})
        EXPECT_EQ(acceptsFloatText(c.text), c.accepted) << c.text;
}

TEST(StatementPieces, DateSuffixBecomesZeros) {
    struct Case { const char* name; const char* normalised; };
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
    struct Case { std::string sql; std::string answer; };
    std::vector<Case> cases = {
        {kPositionList, ""},
        {kPositionList + " WHERE hr_use_yn = \"Y\"", ""},
        {kDutyList + " WHERE hr_use_yn = \"N\"", ""},
        {"SELECT COUNT(*) cnt FROM hr_position WHERE hr_po_code =\"P01\"", ""},
        {"  \r\n(SELECT a FROM hr_duty WHERE 1)\r\n ", ""},
        {"(SELECT a FROM hr_duty)", no2080("hr_duty)")},
        {"update hr_duty set a=1", "X:[Select] Query만 가능합니다(20180426a: 1962[update])!"},
        {"Show TABLES", "X:[Select] Query만 가능합니다(20180426a: 1962[show t])!"},
        {"", "X:[Select] Query만 가능합니다(20180426a: 1962[])!"},
        {"EXEC sp_x 1", ""},
        {"call secret_proc(1)", ""},
        {"select * from hr_position, secret", no2080("secret")},
        {"select * from hr_position,secret where 1", no2080("secret")},
        {"select a from hr_duty union all select a from hr_position", ""},
        {"select a from hr_duty union select a from hr_position", no2080("select")},
        {"SELECT * FROM Log_20240131", ""},
        {"SELECT * FROM log_202401", no2080("log_202401")},
        {"select * from (select a from hr_duty) x", no2080("hr_duty)")},
        {"select * from \"hr_duty\",\"hr_position\"", no2080("\"hr_position\"")},
        {"select * from velahr.hr_duty", no2080("velahr.hr_duty")},
        {"select * from\nsecret", ""},  // the scan does not see it; the token reader does
        {"select a, (select b from secret where 1) c from hr_duty", no2080("secret")},
    };
    for (const auto& c : cases) EXPECT_EQ(scanReadStatement(c.sql, site.ctx()).refusal, c.answer) << c.sql;
}

TEST(ReadScan, StatementIsTrimmedAndKindReported) {
    Site site;
    ReadVerdict v = scanReadStatement(" \r\n" + kPositionList + " \r\n", site.ctx());
    EXPECT_TRUE(v.allowed());
    EXPECT_EQ(v.statement, kPositionList);
    EXPECT_FALSE(v.procedureCall);
    EXPECT_TRUE(scanReadStatement("CALL p()", site.ctx()).procedureCall);
}

TEST(ReadScan, RightsDependOnDatabaseAdministratorAndEmptyList) {
    Site site;
    const std::string sql = "select * from secret";
    site.database = "other";  // not managed: no table test
    EXPECT_TRUE(scanReadStatement(sql, site.ctx()).allowed());

    site = Site();
    site.employee = site.admin;
    EXPECT_TRUE(scanReadStatement(sql, site.ctx()).allowed());

    site = Site();
    site.admin = site.employee = "";  // an empty administrator code exempts nobody
    EXPECT_EQ(scanReadStatement(sql, site.ctx()).refusal, no2080("secret"));

    site = Site();
    site.permissions = "";  // the default text grants no table
    EXPECT_EQ(readRightRefusal(site.ctx()), "");
    EXPECT_EQ(scanReadStatement("select * from hr_duty", site.ctx()).refusal, no2080("hr_duty"));
}

TEST(ReadScan, NoReadRightAtAllOnAManagedDatabase) {
    Site site;
    site.permissions = "[ins(zevidi-hr_duty)]";
    EXPECT_EQ(readRightRefusal(site.ctx()), "X:접근가능한 조회테이블이 없습니다(20180426a: 1911)!");
    site.database = "other";
    EXPECT_EQ(readRightRefusal(site.ctx()), "");
}

namespace {

std::string position(const std::string& code, const std::string& history) {
    return "UPDATE hr_position SET hr_po_name = \"사원\", hr_po_ename = \"Staff\", hr_next_po_month = 24, hr_use_yn = "
           "\"Y\", mpst_code = \"E1001\", p_day = NOW(), history = concat(history, \"" + history +
           "\") , chk_svr = \"1\"  WHERE hr_po_code = \"" + code + "\"";
}

const std::string kHistory =
    "홍길동[E1001]-(2018-05-02 17:40:12)\r\nUPDATE hr_position SET hr_po_name = ∬사원∬, p_day = ∬2018-05-02 "
    "17:40:12∬  WHERE hr_po_code = ∬P01∬\r\n";

const std::string kInsertDuty =
    "INSERT INTO hr_duty (hr_du_code, hr_du_name, hr_du_ename, hr_du_ab, hr_use_yn, hr_mpst_code, hr_p_day, "
    "mpst_code, p_day, history, chk_svr) VALUES (\"D01\", \"팀장\", \"Leader\", \"B\", \"Y\", \"E1001\", NOW(), "
    "\"E1001\", NOW(), \"" + kHistory + "\", \"1\")";

const std::string kRetireDuty =
    "UPDATE hr_duty SET hr_use_yn = \"N\", mpst_code = \"E1001\", p_day = NOW(), chk_svr = \"1\"  WHERE hr_du_code "
    "= \"D01\"";

}  // namespace

TEST(WriteScan, AnswersOfThePart) {
    Site site;
    struct Case { std::string sql; std::string answer; };
    std::vector<Case> cases = {
        {position("P01", kHistory), ""},
        {kInsertDuty, ""},
        {kRetireDuty, ""},
        {"UPDATE hr_duty SET a = 1", "X:조건절이 없습니다(20180426a: 2339)!"},
        {"DELETE FROM hr_duty\tWHERE a = 1", "X:조건절이 없습니다(20180426a: 2339)!"},
        {"UPDATE hr_duty SET a = 1\r\nWHERE b = 2", "X:조건절이 없습니다(20180426a: 2339)!"},
        {"SELECT * FROM hr_duty", "X:조건절이 없습니다(20180426a: 2339)!"},
        {"SELECT * FROM hr_duty where 1", "X:[Update, Delete, Insert] Query만 가능합니다(20180426a: 2423)!"},
        {"REPLACE INTO hr_duty VALUES (1)", "X:조건절이 없습니다(20180426a: 2339)!"},
        {"CALL p(1)", ""},
        {"exec p", ""},
        {"INSERT INTO secret VALUES (1)", "X:[secret](은)는 [Insert] 불가합니다(20180426a: 2483)!"},
        {"INSERT INTO hr_duty(a) VALUES (1)", "X:[hr_duty(a)](은)는 [Insert] 불가합니다(20180426a: 2483)!"},
        {"UPDATE secret SET a = 1 WHERE b = 2", "X:[secret](은)는 [Update] 불가합니다(20180426a: 2513)!"},
        {"UPDATE \"HR_DUTY\" SET a = 1 WHERE b = 2", ""},
        {"UPDATE log_20240131 SET a = 1 WHERE b = 2", ""},
        {"UPDATE log_2024013x SET a = 1 WHERE b = 2", "X:[log_2024013x](은)는 [Update] 불가합니다(20180426a: 2513)!"},
        {"UPDATE zevidi.hr_duty SET a = 1 WHERE b = 2",
         "X:[zevidi.hr_duty](은)는 [Update] 불가합니다(20180426a: 2513)!"},
        {"DELETE FROM hr_position WHERE a = 1", "X:[hr_position](은)는 [Delete] 불가합니다(20180426a: 2543)!"},
        {"DELETE FROM hr_duty WHERE a = 1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scanWriteStatement(c.sql, site.ctx(), site.write()).refusal, c.answer) << c.sql;
}

TEST(WriteScan, NoTokenOfTheVerb) {
    Site site;
    site.permissions = "[sel(zevidi-hr_duty)]";
    struct Case { const char* sql; const char* answer; };
    for (auto c : std::vector<Case>{
             {"INSERT INTO hr_duty VALUES (1)", "X:입력가능한 테이블이 없습니다(20180426a: 2469)!"},
             {"UPDATE hr_duty SET a = 1 WHERE b = 2", "X:수정가능한 테이블이 없습니다(20180426a: 2499)!"},
             {"DELETE FROM hr_duty WHERE b = 2", "X:삭제가능한 테이블이 없습니다(20180426a: 2529)!"}})
        EXPECT_EQ(scanWriteStatement(c.sql, site.ctx(), site.write()).refusal, c.answer) << c.sql;

    site.employee = site.admin;  // the administrator passes, whatever the tokens
    EXPECT_TRUE(scanWriteStatement("INSERT INTO hr_duty VALUES (1)", site.ctx(), site.write()).allowed());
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
    EXPECT_EQ(writeAllowedText(site.permissions, site.write()), "[ins()][upd()][del()]");
    EXPECT_EQ(scanWriteStatement(kRetireDuty, site.ctx(), site.write()).refusal,
              "X:[hr_duty](은)는 [Update] 불가합니다(20180426a: 2513)!");

    Site rostered = site;
    rostered.manager = "M0003";
    EXPECT_EQ(writeAllowedText(rostered.permissions, rostered.write()), rostered.permissions);

    Site internal = site;
    internal.host = "127.0.0.1";
    EXPECT_EQ(writeAllowedText(internal.permissions, internal.write()), internal.permissions);

    Site unmanaged = site;
    unmanaged.database = "other";
    EXPECT_TRUE(scanWriteStatement(kRetireDuty, unmanaged.ctx(), unmanaged.write()).allowed());

    EXPECT_EQ(writeAllowedText("", internal.write()), "[sel()][ins()][upd()][del()]");
}

TEST(StatementLine, LimitAndAuditTag) {
    Site site;
    auto line = [&](const std::string& sql, const char* protocol) {
        WriteVerdict v = checkWriteStatement(sql, site.ctx(), site.write());
        EXPECT_TRUE(v.allowed()) << v.refusal;
        return writeStatementLine(v, protocol, "codekeep.exe", "E1001");
    };
    EXPECT_EQ(line(kRetireDuty, "mysql-5"), kRetireDuty + " Limit 1  #codekeep.exe[E1001]");
    EXPECT_EQ(line(kInsertDuty, "mysql-5"), kInsertDuty + "  #codekeep.exe[E1001]");
    EXPECT_EQ(line("call p(1)", "mysql-5"), "call p(1)  #codekeep.exe[E1001]");
    EXPECT_EQ(line("UPDATE hr_duty SET a = 1 WHERE b = 2", "mssql"),
              "update Top (1) hr_duty SET a = 1 WHERE b = 2  /*codekeep.exe[E1001]*/");
    EXPECT_EQ(line("DELETE FROM hr_duty WHERE b = 2", "MSSQL"),
              "delete Top (1) FROM hr_duty WHERE b = 2  /*codekeep.exe[E1001]*/");
    EXPECT_EQ(line(kInsertDuty, "ado"), kInsertDuty + "  /*codekeep.exe[E1001]*/");
    EXPECT_EQ(readStatementLine(kPositionList, "MySQL-5", "codekeep.exe", "E1001"),
              kPositionList + "  #codekeep.exe[E1001]");
}

TEST(StatementLine, TagValuesCannotEndTheComment) {
    EXPECT_EQ(auditTag("mysql-5", "a\r\nb.exe", "E1\n001"), "  #ab.exe[E1001]");
    EXPECT_EQ(auditTag("mssql", "x**//.exe", "*/E1"), "  /*x.exe[E1]*/");
}
