// The statement checks judged by the server itself: an account holding exactly a program's rights
// runs again every statement the checks let through. It must never meet a privilege error, and
// no write may change more than one existing row (the write runs inside a transaction that is
// rolled back; the rows are compared with a pristine copy read uncommitted).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/error.h"
#include "gateway/statement_scan.h"
#include "tests/support/support.h"

using namespace vela_sql_deviv;

namespace {

// Emp and EMP differ from emp only in letter case. Only emp, dept and logt appear in the rights,
// so the other three must never get past the checks.
const std::vector<std::string> kTables = {"emp", "Emp", "EMP", "dept", "logt", "secret"};
// Account the test creates with kGrants, used to run every statement the checks let through.
constexpr const char* kUser = "diff_prog";
constexpr const char* kPass = "diff-Prog-7";
// The program's rights, as permission tokens and as the account's grants.
const std::string kPermissions =
    "[ins(dz-emp)][ins(dz-logt)][upd(dz-emp)][del(dz-emp)][sel(dz-emp)][sel(dz-dept)]";
// The same rights as kPermissions, as grants: all four verbs on emp, select on dept, insert on
// logt.
const std::vector<std::string> kGrants = {"SELECT, INSERT, UPDATE, DELETE ON dz.emp", "SELECT ON dz.dept",
                                          "INSERT ON dz.logt"};

// Error codes counted as privilege failures, meaning the checks let through something the rights
// do not cover. Every other code counts as an ordinary server error.
bool privilegeError(unsigned code) {
    switch (code) {
        case 1044:  // database access denied
        case 1045:  // access denied (FILE)
        case 1142:  // table command denied
        case 1143:  // column command denied
        case 1227:  // a global privilege needed
        case 1370:  // routine command denied
            return true;
        default:
            return false;
    }
}

// Existing rows of every table changed or gone, against the pristine copy.
std::string changedRowsQuery() {
    // For each table, counts rows in dz_pristine whose id is gone from dz or whose a or b differs.
    // The null-safe <=> treats NULL as equal to NULL. Newly inserted ids are not counted, because
    // the join starts from the pristine side. For example, UPDATE emp SET a = 0 WHERE a = 1
    // changes ids 1 to 3 and gives 3.
    std::string sql = "SELECT 0";
    for (const std::string& t : kTables)
        sql += " + (SELECT COUNT(*) FROM dz_pristine.`" + t + "` p LEFT JOIN dz.`" + t +
               "` c ON c.id = p.id WHERE c.id IS NULL OR NOT (c.a <=> p.a AND c.b <=> p.b))";
    return sql;
}

// Builds statements from a fixed seed, so every run sees the same sequence. Table names vary in
// case, quoting and schema prefix, and comments and string literals mention other tables, to test
// how the checks read names.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    struct Statement {
        std::string sql;
        bool write;
    };

    // Forms 0 to 6 are reads and 7 to 15 are writes. The write flag chooses which check is applied
    // and whether the statement runs inside a transaction.
    Statement next() {
        switch (pick(16)) {
            case 0: return {"SELECT " + cols() + gap() + "FROM" + gap() + table() + where(), false};
            case 1:
                return {"SELECT x.id, y.a FROM " + table() + " x" + gap() + join() + gap() + table() +
                            " y ON x.id = y.id" + where(), false};
            case 2:
                return {"SELECT a FROM " + table() + " UNION" + (pick(2) ? " ALL" : "") + gap() + "SELECT a" + gap() +
                            "FROM" + gap() + table(), false};
            case 3:
                return {"SELECT * FROM (SELECT id, a FROM " + table() + ") d WHERE d.id IN (SELECT id FROM" + gap() +
                            table() + ")", false};
            case 4:
                return {std::string(pick(2) ? "WITH" : "SELECT * FROM (WITH") + " c AS (SELECT a FROM " + table() +
                            ") SELECT a FROM c" + (pick(2) ? "" : ") z"), false};
            case 5:
                return {"SELECT " + cols() + " FROM " + table() + " WHERE b = " + text() + gap() + comment() +
                            (pick(2) ? " OR b = " + text() : ""), false};
            case 6: return {"SELECT id FROM " + table() + files(), false};
            case 7: return {"UPDATE" + gap() + table() + " SET a = a + 1" + where(), true};
            case 8:
                // A two-table UPDATE, through a join or a comma list, writing only the x alias.
                return {"UPDATE " + table() + " x" + (pick(2) ? gap() + join() + gap() + table() + " y ON x.id = y.id"
                                                              : "," + gap() + table() + " y") +
                            " SET x.a = 9 WHERE x.id > " + std::to_string(pick(3)), true};
            // RETURNING is added one time in four, when pick(4) gives 0.
            case 9: return {"DELETE FROM" + gap() + table() + where() + (pick(4) ? "" : " RETURNING id"), true};
            case 10:
                return {"DELETE x FROM " + table() + " x JOIN " + table() + " y ON x.id = y.id WHERE x.id > 0", true};
            case 11:
                // Ids 100 to 1099 lie outside the seeded 1 to 5, so this insert adds a row without
                // touching an existing one.
                return {"INSERT INTO " + table() + " (id, a, b) VALUES (" + std::to_string(100 + pick(1000)) + ", 1, " +
                            text() + ")" + (pick(4) ? "" : " RETURNING id"), true};
            case 12:
                // Ids 1 to 5 always collide with a seeded row, so an allowed upsert updates
                // exactly one existing row.
                return {"INSERT INTO " + table() + " (id, a, b) VALUES (" + std::to_string(1 + pick(5)) + ", 7, 'n" +
                            std::to_string(pick(1000)) + "')" + gap() + "ON DUPLICATE KEY UPDATE a = a + 1", true};
            case 13:
                // An upsert of two rows or of a whole table could update several existing rows.
                return {"INSERT INTO " + table() + " (id, a, b) " +
                            (pick(2) ? "VALUES (1, 7, 'm1'), (2, 7, 'm2')" : "SELECT id, a, b FROM " + table()) +
                            " ON DUPLICATE KEY UPDATE a = 8", true};
            case 14:
                // The update targets one id from 1 to 5 while reading another table in a subquery,
                // and is followed by a comment that may name secret.
                return {"UPDATE " + table() + " SET a = (SELECT MAX(a) FROM" + gap() + table() + ") WHERE id = " +
                            std::to_string(1 + pick(5)) + gap() + comment(), true};
            default:
                return {"INSERT INTO " + table() + " (id, a, b) SELECT id + " + std::to_string(100 + pick(900)) +
                            ", a, b FROM " + table() + files(), true};
        }
    }

private:
    // Gives a value from 0 to n-1.
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

    // emp is listed six times, so most statements use the table with every right. `e``mp` names a
    // table e`mp that does not exist.
    std::string table() {
        static const std::vector<std::string> names = {
            "emp", "emp", "emp", "emp", "emp", "emp", "dept", "dept", "logt", "Emp", "EMP", "eMp", "`emp`", "`Emp`", "dz.emp", "`dz`.`emp`", "dz.Emp", "dept",
            "DEPT", "`dept`", "logt", "LOGT", "secret", "`secret`", "Secret", "\"emp\"", "emp/**/", "`e``mp`"};
        return names[pick(names.size())];
    }
    // Half the time returns a plain space. Otherwise it returns other whitespace, a block, line or
    // executable comment, or two spaces. Line comments always end in a newline so the statement
    // continues.
    std::string gap() {
        static const std::vector<std::string> gaps = {" ", " ", " ", "\n", "\t", "\r\n", " /* c */ ", "/**/",
                                                      " -- c\n", " # c\n", " /*! */ ", "  "};
        return pick(2) ? " " : gaps[pick(gaps.size())];
    }
    // The texts hide the name secret inside comments.
    std::string comment() {
        static const std::vector<std::string> comments = {"", "/* from secret */", "-- from secret\n",
                                                          "# from secret\n", "/*!  */", "/*M! , secret */"};
        return comments[pick(comments.size())];
    }
    std::string join() {
        static const std::vector<std::string> joins = {"JOIN", "LEFT JOIN", "STRAIGHT_JOIN", "INNER JOIN",
                                                       "CROSS JOIN", "join"};
        return joins[pick(joins.size())];
    }
    std::string cols() { return pick(2) ? "*" : "id, a,\tb"; }
    // Literals with doubled or escaped quotes, a newline or tab, and SQL-like content.
    std::string text() {
        static const std::vector<std::string> texts = {"'x'", "'it''s from secret'", "'a\\'b'", "\"q\\\"from emp\"",
                                                       "'line\nbreak'", "'tab\there'", "'; DELETE FROM secret'"};
        return texts[pick(texts.size())];
    }
    // The condition is left out one time in eight, so some UPDATE and DELETE statements have no
    // WHERE.
    std::string where() {
        static const std::vector<std::string> conds = {"a = 1", "id = 2", "id IN (SELECT id FROM dept)",
                                                       "b = 'x'", "a = 1 OR 1 = 1", "id > 0"};
        return pick(8) ? " WHERE " + conds[pick(conds.size())] : "";
    }
    // Three of the five forms add nothing.
    std::string files() {
        static const std::vector<std::string> forms = {"", "", " INTO OUTFILE '/tmp/codekeep_diff_out'",
                                                       " WHERE b = LOAD_FILE('/etc/hostname')", ""};
        return forms[pick(forms.size())];
    }

    std::mt19937 rng_;
};

}  // namespace

class StatementDifferential : public testsupport::DbTest {};

TEST_F(StatementDifferential, ServerAccountWithTheSameRightsAgreesWithEveryStatementLetThrough) {
    auto admin = testsupport::adminConnection();
    const std::string rule = testsupport::scalar(*admin, "SELECT @@lower_case_table_names").value_or("");
    ASSERT_EQ(nameRuleOf(rule), NameRule::Exact) << "the test servers keep names case-sensitive";
    // Both databases get the same six tables with rows 1 to 5. dz_pristine is never written, so it
    // serves as the reference for changedRowsQuery.
    for (const char* db : {"dz", "dz_pristine"}) {
        admin->execute(std::string("CREATE DATABASE ") + db);
        for (const std::string& t : kTables) {
            admin->execute(std::string("CREATE TABLE ") + db + ".`" + t +
                           "` (id INT PRIMARY KEY, a INT, b VARCHAR(40), UNIQUE KEY (b)) ENGINE=InnoDB");
            admin->execute(std::string("INSERT INTO ") + db + ".`" + t +
                           "` VALUES (1, 1, 'r1'), (2, 1, 'r2'), (3, 1, 'r3'), (4, 2, 'r4'), (5, 2, 'r5')");
        }
    }
    testsupport::createAccount(kUser, kPass, kGrants);
    testsupport::waitForReplicas();
    auto program = testsupport::connectAs(kUser, kPass, testsupport::kPrimary, "dz");
    // Reading uncommitted lets the admin connection count the program's changes before they are
    // rolled back.
    admin->execute("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
    const std::string changed = changedRowsQuery();

    // The judge sees both faults: a table outside the rights, and several rows changed.
    try {
        // First checks the judge itself: a table outside the grants gives a privilege error, and
        // an update of the three rows with a = 1 is counted as 3.
        program->execute("SELECT * FROM Emp");
        ADD_FAILURE() << "the account reads a table outside its rights";
    } catch (const db::Error& e) {
        EXPECT_TRUE(privilegeError(e.code())) << e.what();
    }
    program->execute("START TRANSACTION");
    program->execute("UPDATE emp SET a = 0 WHERE a = 1");
    EXPECT_EQ(testsupport::scalar(*admin, changed).value_or(""), "3");
    program->execute("ROLLBACK");

    const std::string permissions = kPermissions;
    // Scans against default database dz with the program's permissions and the server's name rule.
    ScanContext ctx{"dz", permissions, "[dz]", "E1001", "A0001", nameRuleOf(rule)};
    const WriteSite site{"127.0.0.1", "127.1.", "codekeep.exe", "", "M0001"};

    Generator gen(20180426);
    int statements = 0, refused = 0, reads = 0, writes = 0, serverErrors = 0, privilege = 0, tooMany = 0;
    std::vector<std::string> disagreements;
    std::map<unsigned, std::string> otherErrors;  // the first statement of each other error
    // Refused statements are only counted. Allowed ones are rewritten into the line actually sent
    // and run as the program account. A privilege error, or more than one existing row changed, is
    // a disagreement.
    for (; statements < 20000; ++statements) {
        const Generator::Statement s = gen.next();
        std::string line;
        if (s.write) {
            WriteVerdict v = checkWriteStatement(s.sql, ctx, site);
            if (!v.allowed()) {
                ++refused;
                continue;
            }
            line = writeStatementLine(v, "mysql-5", "codekeep.exe", "E1001");
            ++writes;
        } else {
            ReadVerdict v = checkReadStatement(s.sql, ctx);
            if (!v.allowed()) {
                ++refused;
                continue;
            }
            line = readStatementLine(v.statement, "mysql-5", "codekeep.exe", "E1001");
            ++reads;
        }
        try {
            if (s.write) program->execute("START TRANSACTION");
            program->execute(line);
            if (s.write) {
                // The count is taken before ROLLBACK, while the change is still visible. A missing
                // value counts as 0.
                const long rows = std::stol(testsupport::scalar(*admin, changed).value_or("0"));
                if (rows > 1) {
                    ++tooMany;
                    disagreements.push_back(std::to_string(rows) + " existing rows changed: " + s.sql);
                }
            }
        } catch (const db::Error& e) {
            if (privilegeError(e.code())) {
                ++privilege;
                disagreements.push_back("privilege error " + std::to_string(e.code()) + ": " + s.sql);
            } else {
                ++serverErrors;
                // emplace fails for a code already seen, so only the first statement for each
                // other error code is printed.
                if (otherErrors.emplace(e.code(), s.sql).second)
                    std::printf("reliability: differential: server error %u, e.g. %s\n", e.code(), s.sql.c_str());
            }
        }
        // Outside the try block, so a write that failed is still rolled back.
        if (s.write) program->execute("ROLLBACK");
    }
    // After every rollback, dz must equal the pristine copy again.
    ASSERT_EQ(testsupport::scalar(*admin, changed).value_or(""), "0");

    std::printf("reliability: differential: %d statements, %d refused, %d let through (%d reads, %d writes), "
                "%d other server errors, %d disagreements (%d privilege errors, %d writes over one row)\n",
                statements, refused, reads + writes, reads, writes, serverErrors,
                static_cast<int>(disagreements.size()), privilege, tooMany);
    // Each disagreement is reported as its own failure.
    for (const std::string& d : disagreements) ADD_FAILURE() << d;
    // Requires more than 100 reads and 100 writes to be let through, so the test cannot pass by
    // having the checks refuse everything.
    EXPECT_GT(reads, 100);
    EXPECT_GT(writes, 100);
}
