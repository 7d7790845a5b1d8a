// The SQL tokenizer: how it splits statements, which tables it finds, and the refusals the checks
// add with it to the classic scan (ordinary statements keep their answers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/sql_tokenizer.h"
#include "gateway/statement_scan.h"
#include "tests/gateway/statement_cases.h"

using namespace vela_sql_deviv;
using namespace statement_cases;
using namespace std::string_literals;

namespace {

// Tests the SQL tokenizer and the checks built on it. tokenizeStatement splits text into tokens
// and reports one ReadProblem. findTables gives each table with its role, and describeStatement
// gives the verb, clauses and shape of the table references. checkReadStatement and
// checkWriteStatement use these to return a refusal text, which is empty when the statement may
// run. The helpers turn problems and tables into short strings. The Site values from
// statement_cases give the permissions and the database, and the expected refusals are compared as
// whole texts.
const char* problemName(ReadProblem p) {
    switch (p) {
        case ReadProblem::None: return "none";
        case ReadProblem::SeveralStatements: return "several";
        case ReadProblem::Unterminated: return "unterminated";
        case ReadProblem::ExecutableComment: return "executable";
        case ReadProblem::Unreadable: return "unreadable";
    }
    // Reached only for a value outside the listed cases, so a stray value prints "?" instead of
    // matching an expected name.
    return "?";
}

// "t:" for a table the statement writes, "r:" for one it reads.
std::vector<std::string> tablesOf(const std::string& sql) {
    std::vector<std::string> out;
    // Tables appear in the order findTables reports them, and the expected lists depend on that
    // order.
    for (const TableUse& t : findTables(tokenizeStatement(sql)))
        out.push_back((t.role == TableRole::Target ? "t:" : "r:") + t.name);
    return out;
}

std::string readAnswer(const std::string& sql, const Site& site = Site()) {
    // Only the refusal text is compared; empty means the statement may run.
    return checkReadStatement(sql, site.ctx()).refusal;
}
std::string writeAnswer(const std::string& sql, const Site& site = Site()) {
    return checkWriteStatement(sql, site.ctx(), site.write()).refusal;
}

}  // namespace

TEST(SqlTokenizer, SplitsTextTheWayTheServerDoes) {
    struct Case { std::string sql; const char* problem; bool endsInLineComment; };
    // A backslash escapes a quote, and a doubled quote or backtick stays inside its string. "--"
    // begins a comment only before whitespace or at the end, so "--1" is not one. A number running
    // into a word such as "1e1from" is unreadable, while "1from" is a name. A trailing ";" already
    // counts as several statements.
    std::vector<Case> cases = {
        {"select 'a\\'b', 'it''s', \"a\"\"b\", `a``b` from t", "none", false},
        {"select 'abc from t", "unterminated", false},
        {"select 'a\\' from t", "unterminated", false},
        {"select `abc from t", "unterminated", false},
        {"select 1 /* open", "unterminated", false},
        {"select (1", "unterminated", false},
        {"select 1)", "unterminated", false},
        {"select 1 /*! union select 2 */", "executable", false},
        {"select 1 /*M!100000 + 5 */", "executable", false},
        {"select 1 /*m! + 5 */", "none", false},  // a plain comment for the server
        {"select 1 /* a /* b */ + 2", "none", false},
        {"select 1; drop table t", "several", false},
        {"select 1;", "several", false},
        {"select ';' from t /* ; */", "none", false},
        {"select 1 --1", "none", false},
        {"select 1 --", "none", true},
        {"select 1 --\tx", "none", true},
        {"select 1 -- ;", "none", true},
        {"select 1 -- x\nfrom t", "none", false},
        {"select 1 # x\r+2", "none", true},  // only a line feed ends it
        {"select 1\0 from t"s, "unreadable", false},
        {"select \x01 1", "unreadable", false},
        {"select 1e1from secret", "unreadable", false},
        {"select .5from secret", "unreadable", false},
        {"select 1.5from secret", "unreadable", false},
        {"select 1from t", "none", false},  // a name that begins with a digit
        {"select 0x1f, 0b101, 1e5, 1.5e-3, .5 from t", "none", false},
        {"select t.1e1from t", "none", false},  // after "t." a name, never a number
    };
    for (const auto& c : cases) {
        TokenizedStatement ts = tokenizeStatement(c.sql);
        EXPECT_STREQ(problemName(ts.problem), c.problem) << c.sql;
        // endsInLineComment is compared only for readable text, since it is not checked once a
        // problem is found.
        if (ts.problem == ReadProblem::None) {
            EXPECT_EQ(ts.endsInLineComment, c.endsInLineComment) << c.sql;
        }
    }
}

TEST(SqlTokenizer, FindsEveryTableAndItsRole) {
    struct Case { std::string sql; std::vector<std::string> tables; };
    // Names are lower-cased and quoted names keep their doubled backticks as one. A schema joins
    // its table even with spaces around the dot. The tables of a derived table come after the
    // outer list, and "duplicate" after a table is an alias. Tables inside nextval, {oj ...} and a
    // CALL argument are found too. For INSERT, UPDATE and DELETE, written tables get "t:" and
    // subquery tables "r:", so one table can appear with both roles.
    std::vector<Case> cases = {
        {kPositionList, {"r:hr_members", "r:hr_position"}},
        {"select/**/*/**/from/**/secret", {"r:secret"}},
        {"select * from\nSecret", {"r:secret"}},
        {"select \"from x\", 'from y' from t -- from z\n where b = `from`", {"r:t"}},
        {"select * from`Sec``ret`", {"r:sec`ret"}},
        {"select * from other.t1, `db`.`t2` a, db . t3", {"r:other.t1", "r:db.t2", "r:db.t3"}},
        {"select * from t1 a join t2 b using (x) left join (t3, t4) on 1 straight_join t5",
         {"r:t1", "r:t2", "r:t3", "r:t4", "r:t5"}},
        {"select straight_join a from t1", {"r:t1"}},
        {"select a from t1 union all select b from t2", {"r:t1", "r:t2"}},
        {"select * from (select a from t1) x, t2", {"r:t2", "r:t1"}},
        {"select * from t1 where a in (select b from t2) group by a, b order by c, d limit 1, 2", {"r:t1", "r:t2"}},
        {"select * from t1 force index for order by (i), t2", {"r:t1", "r:t2"}},
        {"select * from t1 duplicate, t2", {"r:t1", "r:t2"}},  // an alias, not a keyword
        {"select * from t1 window w as (order by a), w2 as (order by b)", {"r:t1"}},
        {"select nextval(s1), next value for s2", {"r:s1", "r:s2"}},
        {"select * from {oj t1 left outer join t2 on 1}", {"r:t1", "r:t2"}},
        {"select t.from, @a.from from t", {"r:t"}},
        {"call p((select s from secret))", {"r:secret"}},
        {"INSERT INTO t1 (a) SELECT b FROM t2 ON DUPLICATE KEY UPDATE a = 1, c = 2", {"t:t1", "r:t2"}},
        {"INSERT IGNORE t1 VALUES ((SELECT max(a) FROM t1))", {"t:t1", "r:t1"}},
        {"UPDATE t1 JOIN t2 ON t1.a = t2.a SET t1.b = (SELECT c FROM t3) WHERE 1", {"t:t1", "t:t2", "r:t3"}},
        {"UPDATE LOW_PRIORITY t1, t2 SET a = 1 WHERE b IN (SELECT c FROM t1)", {"t:t1", "t:t2", "r:t1"}},
        {"DELETE t1.*, t2 FROM t1 JOIN t2 USING (a) WHERE 1", {"t:t1", "t:t2"}},
        {"DELETE FROM t1 USING t1, t2 WHERE 1", {"t:t1", "t:t2"}},
        {"DELETE QUICK FROM t1 WHERE a = (SELECT b FROM t2)", {"t:t1", "r:t2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tablesOf(c.sql), c.tables) << c.sql;
}

TEST(SqlTokenizer, QuotedNamesThatCouldForgeATokenAreNeverGranted) {
    // Quoted names holding the characters ) ] ( - . or nothing at all are marked not nameable. A
    // name such as "a)][sel(zevidi-b" would otherwise match the bracketed permission entries, as
    // in "[sel(zevidi-emp)]".
    for (const char* sql : {"select * from `a)][sel(zevidi-b`", "select * from `a.b`", "select * from ``"}) {
        std::vector<TableUse> tables = findTables(tokenizeStatement(sql));
        ASSERT_EQ(tables.size(), 1u) << sql;
        EXPECT_FALSE(tables[0].nameable) << sql;
    }
    // A space inside a quoted name does not stop it from being named.
    EXPECT_TRUE(findTables(tokenizeStatement("select * from `hr duty`"))[0].nameable);
}

// The full checks give every ordinary statement exactly the classic scan's answer.
TEST(SqlTokenizer, OrdinaryStatementsKeepTheirAnswers) {
    for (const Case& c : ordinaryReads()) EXPECT_EQ(readAnswer(c.sql), c.answer) << c.sql;
    for (const Case& c : ordinaryWrites()) EXPECT_EQ(writeAnswer(c.sql), c.answer) << c.sql;
}

TEST(SqlTokenizer, ReadHolesAreClosed) {
    // The read refusals for several statements, unclosed text, executable comments, unreadable
    // text and EXECUTE, numbered 2090 to 2094.
    const std::string several = "X:한 번에 하나의 문장만 실행할 수 있습니다(20180426a: 2090)!";
    const std::string unterminated = "X:따옴표, 주석 또는 괄호가 닫히지 않았습니다(20180426a: 2091)!";
    const std::string executable = "X:실행 주석(/*! */, /*M! */)은 사용할 수 없습니다(20180426a: 2092)!";
    const std::string unreadable = "X:문장을 정확히 읽을 수 없습니다(20180426a: 2093)!";
    const std::string dynamic = "X:동적 SQL(EXECUTE)은 사용할 수 없습니다(20180426a: 2094)!";
    // The classic scan missed these tables after a line break, a comment, a backtick or a
    // subquery, and each now gets its no2080 refusal. Text inside a string or a line comment is no
    // table.
    std::vector<Case> cases = {
        {"select * from\nsecret", no2080("secret")},
        {"select * from\r\n\tsecret", no2080("secret")},
        {"select/**/*/**/from/**/secret", no2080("secret")},
        {"select * from`secret`", no2080("secret")},
        {"select * from hr_duty join`secret` on 1", no2080("secret")},
        {"select * from\nvelahr.hr_duty", no2080("velahr.hr_duty")},
        {"select a, (select b from\nsecret) c from hr_duty", no2080("secret")},
        {"select a from hr_duty union all select a from\nsecret", no2080("secret")},
        {"select a from hr_duty union all select a from\nhr_position", ""},
        {"select \"from secret\" from hr_duty", ""},
        {"select * from hr_duty where a = 'x' -- note", ""},
        {"select * from `hr_position)][sel(zevidi-hr_duty`", no2080("hr_position)][sel(zevidi-hr_duty")},
        {"call p((select s from secret))", no2080("secret")},
        {"select * from hr_duty /*! , secret */", executable},
        {"select * from hr_duty /*M!100000 , secret */", executable},
        {"select * from hr_duty ; drop table hr_duty", several},
        {"select * from hr_duty where 1;", several},
        {"select * from hr_duty where a = 'open", unterminated},
        {"select * from hr_duty where a = (1", unterminated},
        {"select * from hr_duty where a = 1 \0 or 1"s, unreadable},
        {"select 1e1from secret", unreadable},
        {"EXECUTE IMMEDIATE 'select * from secret'", dynamic},
    };
    for (const Case& c : cases) EXPECT_EQ(readAnswer(c.sql), c.answer) << c.sql;

    Site admin;
    // The administrator may read any table, so the unmanaged table passes, but the executable
    // comment is still refused.
    admin.employee = admin.admin;  // the administrator reads every table, but not what cannot be read
    EXPECT_EQ(readAnswer("select * from\nsecret", admin), "");
    EXPECT_EQ(readAnswer("select * from hr_duty /*! , secret */", admin), executable);
    Site unmanaged;
    // For a database other than the managed one, tables are not checked against the permissions.
    unmanaged.database = "other";
    EXPECT_EQ(readAnswer("select * from\nsecret", unmanaged), "");
}

TEST(SqlTokenizer, WriteHolesAreClosed) {
    const std::string several = "X:한 번에 하나의 문장만 실행할 수 있습니다(20180426a: 2562)!";
    const std::string executable = "X:실행 주석(/*! */, /*M! */)은 사용할 수 없습니다(20180426a: 2564)!";
    const std::string unreadable = "X:문장을 정확히 읽을 수 없습니다(20180426a: 2565)!";
    const std::string dynamic = "X:동적 SQL(EXECUTE)은 사용할 수 없습니다(20180426a: 2566)!";
    const std::string lineComment = "X:문장 끝의 한 줄 주석(-- 또는 #)은 사용할 수 없습니다(20180426a: 2567)!";
    // The refusal a write gives for a table it reads without the select right, numbered 2568.
    auto noSelect = [](const std::string& name) {
        return "X:[" + name + "](은)는 [Select] 불가합니다(20180426a: 2568)!";
    };
    // A WHERE that exists only in a comment, a string or a subquery does not count, so the write
    // gets kNoWhere. A line comment at the very end is refused, but one followed by another line
    // is not. "UPDATEhr_duty" cannot be read, while a tab is an ordinary separator.
    std::vector<Case> cases = {
        {"DELETE FROM hr_duty -- WHERE id=1", kNoWhere},
        {"DELETE FROM hr_duty # WHERE id=1", kNoWhere},
        {"UPDATE hr_duty SET a = ' where '", kNoWhere},
        {"UPDATE hr_duty SET a = 1 /* where */", kNoWhere},
        {"UPDATE hr_duty SET a = (SELECT 1 FROM hr_members WHERE 1)", kNoWhere},
        {"DELETE FROM hr_duty WHERE id = 1 -- note", lineComment},
        {"DELETE FROM hr_duty WHERE id = 1 #", lineComment},
        {"DELETE FROM hr_duty WHERE id = 1 --", lineComment},
        {"DELETE FROM hr_duty WHERE id = 1 -- note\n AND 2 = 2", ""},
        {"UPDATE hr_duty SET a = 1 WHERE b = 2; DROP TABLE hr_duty", several},
        {"UPDATE hr_duty SET a = 1 WHERE b = 2;", several},
        {"UPDATE hr_duty SET a = 1 WHERE b = 2 /*!, secret.x = 1 */", executable},
        {"UPDATE hr_duty , secret SET a = 1 WHERE b = 2", no2513("secret")},
        {"UPDATE hr_duty JOIN secret ON 1 SET a = 1 WHERE b = 2", no2513("secret")},
        {"UPDATE hr_duty SET a = (SELECT s FROM secret) WHERE b = 2", noSelect("secret")},
        {"UPDATE hr_duty SET a = (SELECT s FROM hr_members) WHERE b = 2", ""},
        {"INSERT INTO hr_duty SELECT * FROM secret", noSelect("secret")},
        {"INSERT INTO hr_duty SELECT * FROM hr_position", ""},
        {"INSERT INTO hr_duty VALUES ((SELECT s FROM\nsecret))", noSelect("secret")},
        {"DELETE FROM hr_duty WHERE a IN (SELECT a FROM\nsecret)", noSelect("secret")},
        {"call p((select s from secret))", noSelect("secret")},
        {"EXECUTE IMMEDIATE 'DELETE FROM hr_duty'", dynamic},
        {"UPDATEhr_duty SET a = 1 WHERE b = 2", unreadable},
        {"UPDATE\thr_duty SET a = 1 WHERE b = 2", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(writeAnswer(c.sql), c.answer) << c.sql;

    Site admin;
    admin.employee = admin.admin;
    // Even the administrator needs a WHERE; this rule is not lifted by being administrator.
    EXPECT_EQ(writeAnswer("DELETE FROM hr_duty -- WHERE id=1", admin), kNoWhere);
    // The administrator may write and read tables outside the permissions.
    EXPECT_EQ(writeAnswer("UPDATE secret SET a = (SELECT b FROM secret2) WHERE b = 2", admin), "");
    Site unmanaged;
    unmanaged.database = "other";
    EXPECT_EQ(writeAnswer("UPDATE secret SET a = (SELECT 1 FROM x) WHERE b = 2", unmanaged), "");
}

TEST(SqlTokenizer, LimitIsAppendedOutsideAnyComment) {
    Site site;
    // In both statements a limit written straight after the text would land inside a comment.
    for (const char* sql : {"DELETE FROM hr_duty WHERE id = 1 /* note */", "DELETE FROM hr_duty WHERE id = 1 -- x\n AND 1"}) {
        WriteVerdict v = checkWriteStatement(sql, site.ctx(), site.write());
        ASSERT_TRUE(v.allowed()) << v.refusal;
        // The program and employee values contain a comment end and line feeds. The line must
        // still tokenize cleanly, with "Limit 1" as its last two tokens.
        const std::string text = writeStatementLine(v, "mysql-5", "a*/\n.exe", "E1\n");
        TokenizedStatement line = tokenizeStatement(text);
        ASSERT_EQ(line.problem, ReadProblem::None);
        ASSERT_GE(line.tokens.size(), 2u);
        EXPECT_EQ(line.tokens[line.tokens.size() - 2].text, "Limit");
        EXPECT_EQ(line.tokens.back().text, "1");
        EXPECT_TRUE(line.endsInLineComment);  // the audit tag
    }
}

TEST(SqlTokenizer, WritesAreJudgedByWhatTheyDoAtTheServer) {
    const std::string duplicateOneRow =
        "X:ON DUPLICATE KEY UPDATE는 한 행을 입력할 때(VALUES 한 행 또는 SET)만 사용할 수 있습니다(20180426a: 2570)!";
    const std::string severalTables = "X:여러 테이블을 한 문장으로 수정하거나 삭제할 수 없습니다(20180426a: 2571)!";
    const std::string returning = "X:RETURNING 절은 사용할 수 없습니다(20180426a: 2572)!";
    auto duplicateNoUpdate = [](const std::string& name) {
        return "X:[" + name + "](은)는 [Update] 불가합니다(20180426a: 2569)!";
    };
    // The ON DUPLICATE KEY UPDATE part is allowed only for one inserted row, from VALUES or SET.
    // The words inside a string do not count. Any second table reference, even the same table
    // twice, a derived table, a bracketed table, USING or a target list, is refused. A table
    // without either right is named in the refusal before the multi-table rule applies.
    std::vector<Case> cases = {
        // hr_position: ins, upd, sel; hr_duty: ins, upd, del, sel; hr_members: sel only.
        {"INSERT INTO hr_position (a) VALUES (1) ON DUPLICATE KEY UPDATE a = 2", ""},
        {"INSERT INTO hr_position SET a = 1 ON DUPLICATE KEY UPDATE a = VALUES(a)", ""},
        {"INSERT INTO hr_position (a, b) VALUES (1, (SELECT c FROM hr_members)) ON DUPLICATE KEY UPDATE a = 2", ""},
        {"INSERT INTO hr_position (a) VALUES (1), (2) ON DUPLICATE KEY UPDATE a = 2", duplicateOneRow},
        {"INSERT INTO hr_position (a) SELECT b FROM hr_duty ON DUPLICATE KEY UPDATE a = 2", duplicateOneRow},
        {"INSERT INTO hr_position (a) (SELECT b FROM hr_duty) ON\nDUPLICATE/**/KEY UPDATE a = 2", duplicateOneRow},
        {"INSERT INTO hr_position (a) VALUES (1) ON DUPLICATE KEY UPDATE a = (SELECT s FROM secret)",
         "X:[secret](은)는 [Select] 불가합니다(20180426a: 2568)!"},
        {"INSERT INTO hr_position (a) VALUES (1) ON DUPLICATE KEY UPDATE b = 'on duplicate key update'", ""},
        // A join, a comma list, the same table twice, a derived table, USING, a target list.
        {"UPDATE hr_duty JOIN hr_members ON 1 SET hr_duty.a = 1 WHERE b = 2", severalTables},
        {"UPDATE hr_members JOIN hr_duty ON 1 SET hr_duty.a = 1 WHERE b = 2", severalTables},
        {"UPDATE hr_duty a, hr_duty b SET a.x = b.y WHERE a.id = b.id", severalTables},
        {"UPDATE hr_duty, (SELECT 1 FROM hr_members) m SET a = 1 WHERE b = 2", severalTables},
        {"UPDATE (hr_duty) SET a = 1 WHERE b = 2", severalTables},
        {"UPDATE hr_duty\nSTRAIGHT_JOIN hr_position SET a = 1 WHERE b = 2", severalTables},
        {"DELETE hr_duty FROM hr_duty JOIN hr_members ON 1 WHERE b = 2", severalTables},
        {"DELETE FROM hr_duty USING hr_duty, hr_members WHERE b = 2", severalTables},
        {"DELETE FROM hr_duty, hr_position USING hr_duty WHERE b = 2", severalTables},
        {"DELETE hr_duty.* FROM hr_duty WHERE b = 2", severalTables},
        {"UPDATE hr_duty JOIN secret ON 1 SET a = 1 WHERE b = 2", no2513("secret")},  // neither right
        {"DELETE FROM hr_duty WHERE a IN (SELECT a FROM hr_members)", ""},
        {"UPDATE hr_duty USE INDEX (i) SET a = 1 WHERE b = 2", ""},
        {"DELETE FROM hr_duty PARTITION (p1) WHERE b = 2", ""},
        {"UPDATE hr_duty SET a = (SELECT max(x) FROM hr_members m, hr_position p) WHERE b = 2", ""},
        // The answer is the count of rows written.
        {"DELETE FROM hr_duty WHERE a = 1 RETURNING a", returning},
        {"INSERT INTO hr_duty (a) VALUES (1) RETURNING a", returning},
        {"INSERT INTO hr_duty (`returning`) VALUES (1)", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(writeAnswer(c.sql), c.answer) << c.sql;

    Site noUpdate;
    // emp may be inserted and selected but not updated, so ON DUPLICATE KEY UPDATE on it is
    // refused while a plain insert passes.
    noUpdate.permissions = "[ins(zevidi-emp)][sel(zevidi-emp)][upd(zevidi-hr_duty)]";
    EXPECT_EQ(writeAnswer("INSERT INTO emp (a) VALUES (1) ON DUPLICATE KEY UPDATE a = 2", noUpdate),
              duplicateNoUpdate("emp"));
    EXPECT_EQ(writeAnswer("INSERT INTO emp (a) VALUES (1)", noUpdate), "");

    // The row limit holds for every program, the administrator and unmanaged databases included.
    Site admin;
    admin.employee = admin.admin;
    // The multi-table and one-row rules hold for the administrator even where permissions do not.
    EXPECT_EQ(writeAnswer("UPDATE hr_duty, secret SET a = 1 WHERE b = 2", admin), severalTables);
    EXPECT_EQ(writeAnswer("INSERT INTO secret (a) SELECT 1 ON DUPLICATE KEY UPDATE a = 2", admin), duplicateOneRow);
    EXPECT_EQ(writeAnswer("INSERT INTO secret (a) VALUES (1) ON DUPLICATE KEY UPDATE a = 2", admin), "");
    Site unmanaged;
    unmanaged.database = "other";
    // They also hold in a database other than the managed one, whose permissions are not checked.
    EXPECT_EQ(writeAnswer("DELETE a FROM t a JOIN t b ON 1 WHERE 1", unmanaged), severalTables);
}

TEST(SqlTokenizer, ServerFilesAreRefused) {
    // The read and write refusals for server files share their text and differ only in number,
    // 2095 and 2573.
    const std::string read = "X:서버의 파일을 읽거나 쓰는 문장(INTO OUTFILE, INTO DUMPFILE, LOAD DATA, LOAD_FILE)은 사용할 수 "
                             "없습니다(20180426a: 2095)!";
    const std::string write = "X:서버의 파일을 읽거나 쓰는 문장(INTO OUTFILE, INTO DUMPFILE, LOAD DATA, LOAD_FILE)은 사용할 "
                              "수 없습니다(20180426a: 2573)!";
    // Each form is found across a line break and a comment, written as a quoted function name, or
    // inside a CALL argument.
    for (const char* sql : {"SELECT * FROM hr_duty INTO OUTFILE '/tmp/x'", "select * from hr_duty into\n/**/dumpfile '/tmp/x'",
                            "SELECT LOAD_FILE('/etc/passwd') FROM hr_duty", "select `load_file` ('/etc/passwd')",
                            "call p(load_file('/etc/passwd'))"})
        EXPECT_EQ(readAnswer(sql), read) << sql;
    for (const char* sql : {"INSERT INTO hr_duty (a) VALUES (LOAD_FILE('/etc/passwd'))",
                            "UPDATE hr_duty SET a = load_file('/etc/passwd') WHERE b = 2", "call p(Load_File('/x'))"})
        EXPECT_EQ(writeAnswer(sql), write) << sql;
    // The same words inside strings are not refused.
    EXPECT_EQ(readAnswer("select 'into outfile', \"load_file('x')\" from hr_duty"), "");
    // LOAD DATA never has the kind of a read or a write; the administrator is refused as well.
    EXPECT_EQ(readAnswer("LOAD DATA INFILE '/etc/passwd' INTO TABLE hr_duty"),
              "X:[Select] Query만 가능합니다(20180426a: 1962[load d])!");
    EXPECT_EQ(writeAnswer("LOAD DATA INFILE '/etc/passwd' INTO TABLE hr_duty"), kNoWhere);
    Site admin;
    admin.employee = admin.admin;
    // The server-file refusal applies to the administrator as well.
    EXPECT_EQ(readAnswer("SELECT 1 INTO OUTFILE '/tmp/x'", admin), read);
}

TEST(SqlTokenizer, NamesAreComparedAsTheServerComparesThem) {
    // The server's lower_case_table_names value picks the rule: "0" compares exactly, "1" and "2"
    // fold case, and anything else is unknown.
    EXPECT_EQ(nameRuleOf("0"), NameRule::Exact);
    EXPECT_EQ(nameRuleOf("1"), NameRule::Folded);
    EXPECT_EQ(nameRuleOf("2"), NameRule::Folded);
    EXPECT_EQ(nameRuleOf(""), NameRule::Unknown);
    EXPECT_EQ(nameRuleOf("3"), NameRule::Unknown);

    Site exact;
    // Copies the site's context and replaces only the name rule, so each case is judged under each
    // rule.
    auto ctx = [](const Site& s, NameRule rule) {
        ScanContext c = s.ctx();
        c.names = rule;
        return c;
    };
    auto read = [&](const std::string& sql, NameRule rule) { return checkReadStatement(sql, ctx(exact, rule)).refusal; };
    auto write = [&](const std::string& sql, NameRule rule) {
        return checkWriteStatement(sql, ctx(exact, rule), exact.write()).refusal;
    };
    struct NameCase { std::string sql; bool isWrite; std::string exactAnswer; };
    // Under the exact rule a spelling that differs in case from a managed table is a different
    // table and is refused. The lower-case log table passes, and the shared statements pass under
    // every rule.
    std::vector<NameCase> cases = {
        {"SELECT * FROM Hr_duty", false, no2080("Hr_duty")},
        {"select * from HR_DUTY where 1", false, no2080("HR_DUTY")},
        {"select * from hr_duty join Hr_members on 1", false, no2080("Hr_members")},
        {"SELECT * FROM Log_20240131", false, no2080("Log_20240131")},
        {"SELECT * FROM log_20240131", false, ""},
        {"UPDATE Hr_duty SET a = 1 WHERE b = 2", true, no2513("Hr_duty")},
        {"DELETE FROM HR_DUTY WHERE b = 2", true, no2543("HR_DUTY")},
        {"INSERT INTO HR_duty (a) VALUES (1)", true, no2483("HR_duty")},
        {"INSERT INTO hr_duty (a) SELECT b FROM HR_POSITION", true,
         "X:[HR_POSITION](은)는 [Select] 불가합니다(20180426a: 2568)!"},
        {kRetireDuty, true, ""},
        {kInsertPosition, true, ""},
        {kPositionList, false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.isWrite ? write(c.sql, NameRule::Exact) : read(c.sql, NameRule::Exact), c.exactAnswer) << c.sql;
        // On a server that folds names, the rights of the lower-case name cover every spelling.
        EXPECT_EQ(c.isWrite ? write(c.sql, NameRule::Folded) : read(c.sql, NameRule::Folded), "") << c.sql;
    }

    // A server whose rule is unknown: managed tables are not judged by guess.
    EXPECT_EQ(read(kPositionList, NameRule::Unknown),
              "X:서버의 테이블 이름 규칙(lower_case_table_names)을 알 수 없어 실행하지 않습니다(20180426a: 2096)!");
    EXPECT_EQ(write(kRetireDuty, NameRule::Unknown),
              "X:서버의 테이블 이름 규칙(lower_case_table_names)을 알 수 없어 실행하지 않습니다(20180426a: 2574)!");
    Site admin;
    admin.employee = admin.admin;
    // The administrator is not refused when the rule is unknown, since the administrator's reads
    // are not judged by table.
    EXPECT_EQ(checkReadStatement(kPositionList, ctx(admin, NameRule::Unknown)).refusal, "");
}

// The description the checks judge: one reading gives the verb, the clauses and the shape of the
// table references.
TEST(SqlTokenizer, DescribesWhatTheStatementDoes) {
    struct Case {
        std::string sql;
        Verb verb;
        bool where, limit, returning, serverFiles;
        TableReferences references;
    };
    using R = TableReferences;
    // The WHERE of kPositionList is only in a subquery, so where is false, and "(select 1)" has
    // the verb Other. Backtick-quoted where and limit are names, not clauses. Each reference shape
    // is shown once: a comma list, a join, a derived table, USING and a target list.
    std::vector<Case> cases = {
        {kPositionList, Verb::Select, false, false, false, false, R::One},  // its WHERE is in a subquery
        {"select a from t where b = (select 1 limit 1)", Verb::Select, true, false, false, false, R::One},
        {"SELECT a FROM t LIMIT 2 INTO OUTFILE '/tmp/x'", Verb::Select, false, true, false, true, R::One},
        {"(select 1)", Verb::Other, false, false, false, false, R::One},
        {"Execute stmt", Verb::Execute, false, false, false, false, R::One},
        {"call p(load_file('x'))", Verb::Call, false, false, false, true, R::One},
        {"UPDATE t SET a = 1 WHERE b = 2 LIMIT 3", Verb::Update, true, true, false, false, R::One},
        {"UPDATE t USE INDEX (i) SET a = 1 WHERE 1", Verb::Update, true, false, false, false, R::One},
        {"UPDATE t, u SET a = 1 WHERE 1", Verb::Update, true, false, false, false, R::CommaList},
        {"UPDATE t STRAIGHT_JOIN u SET a = 1 WHERE 1", Verb::Update, true, false, false, false, R::Join},
        {"UPDATE (SELECT 1) d, t SET a = 1 WHERE 1", Verb::Update, true, false, false, false, R::Parenthesised},
        {"DELETE FROM t WHERE a = 1 RETURNING a", Verb::Delete, true, false, true, false, R::One},
        {"DELETE FROM t PARTITION (p1) WHERE 1", Verb::Delete, true, false, false, false, R::One},
        {"DELETE FROM t USING t, u WHERE 1", Verb::Delete, true, false, false, false, R::Using},
        {"DELETE QUICK t FROM t WHERE 1", Verb::Delete, true, false, false, false, R::TargetList},
        {"insert into t (`where`, `limit`) values (1, 2)", Verb::Insert, false, false, false, false, R::One},
    };
    for (const Case& c : cases) {
        StatementDescription d = describeStatement(c.sql);
        EXPECT_EQ(d.problem, ReadProblem::None) << c.sql;
        EXPECT_EQ(d.verb, c.verb) << c.sql;
        EXPECT_EQ(d.where, c.where) << c.sql;
        EXPECT_EQ(d.limit, c.limit) << c.sql;
        EXPECT_EQ(d.returning, c.returning) << c.sql;
        EXPECT_EQ(d.serverFiles, c.serverFiles) << c.sql;
        EXPECT_EQ(d.references, c.references) << c.sql;
    }

    // Text that cannot be read is described no further.
    StatementDescription unreadable = describeStatement("DELETE FROM t, u WHERE 1 /*! , v */");
    EXPECT_EQ(unreadable.problem, ReadProblem::ExecutableComment);
    // An unreadable statement keeps the defaults: verb Other, no tables, and severalTables() false
    // even though it lists two tables.
    EXPECT_EQ(unreadable.verb, Verb::Other);
    EXPECT_TRUE(unreadable.tables.empty());
    EXPECT_FALSE(unreadable.severalTables());
}

TEST(SqlTokenizer, CountsTheRowsOfAnInsertThatUpdates) {
    struct Case { std::string sql; bool updatesOnDuplicate; int rows; };
    // rowsInserted counts the row groups of VALUES or VALUE, with extra brackets inside a row not
    // counted, and SET counts as one row. It is -1 when rows come from SELECT or TABLE, or when an
    // AS alias follows the values. It is also -1 when the insert does not update on duplicate.
    std::vector<Case> cases = {
        {"INSERT INTO t (a) VALUES (1) ON DUPLICATE KEY UPDATE a = 2", true, 1},
        {"INSERT INTO t (a) VALUE (1), (2), ((3)) ON DUPLICATE KEY UPDATE a = 2", true, 3},
        {"INSERT t SET a = (SELECT 1) ON DUPLICATE KEY UPDATE a = 2", true, 1},
        {"INSERT INTO t (a) VALUES (1) AS new ON DUPLICATE KEY UPDATE a = new.a", true, -1},
        {"INSERT INTO t (a) SELECT b FROM u ON DUPLICATE KEY UPDATE a = 2", true, -1},
        {"INSERT INTO t (a) TABLE u ON DUPLICATE KEY UPDATE a = 2", true, -1},
        {"INSERT INTO t (a) VALUES (1), (2)", false, -1},  // counted only where it bounds an update
        {"UPDATE t SET a = 1 WHERE b = 'ON DUPLICATE KEY UPDATE'", false, -1},
    };
    for (const Case& c : cases) {
        StatementDescription d = describeStatement(c.sql);
        EXPECT_EQ(d.updatesOnDuplicate, c.updatesOnDuplicate) << c.sql;
        EXPECT_EQ(d.rowsInserted, c.rows) << c.sql;
    }
}
