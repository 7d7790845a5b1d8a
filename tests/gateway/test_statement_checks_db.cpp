// The statement checks against the real servers: names spelt in another letter case, inserts that
// update, writes over several tables, RETURNING, server files and procedure calls. The day's
// account may do all of these on zevidi; only the checks stand in the way.
#include "tests/gateway/gateway_fixture.h"

using namespace vela_sql_deviv;
using gwtest::GatewayTest;

namespace {

// Builds the exact text the gateway returns for a refusal: "X:", the message, the marker and
// refusal number in parentheses, then "!". For example, refusal("m", 2080) gives "X:m(20180426a:
// 2080)!".
std::string refusal(const std::string& text, int number) {
    return "X:" + text + "(20180426a: " + std::to_string(number) + ")!";
}
// Refusal about one table and one verb, each placed in square brackets inside the message, so a
// test also checks which spelling of the table name the gateway reports.
std::string tableRefusal(const std::string& name, const std::string& verb, int number) {
    return refusal("[" + name + "](은)는 [" + verb + "] 불가합니다", number);
}

class StatementChecks : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        // Removes the upper-case twin table and the procedure that single tests create, so objects
        // left by an earlier interrupted run cannot change the results.
        testsupport::adminExecute("DROP TABLE IF EXISTS zevidi.HR_POSITION");
        testsupport::adminExecute("DROP PROCEDURE IF EXISTS zevidi.touch_positions");
        // The member row gives the join, subquery and several-table statements a second table with
        // data to read.
        testsupport::adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('2026000777', '김하늘')");
        testsupport::adminExecute(
            "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_use_yn, history, chk_svr) VALUES "
            "('A01', '사원', 'Y', '', '1'), ('A02', '대리', 'Y', '', '1'), ('A03', '과장', 'Y', '', '1')");
        grant();
    }
    // Drops the same two objects as SetUp before the base fixture tears down.
    void TearDown() override {
        testsupport::adminExecute("DROP TABLE IF EXISTS zevidi.HR_POSITION");
        testsupport::adminExecute("DROP PROCEDURE IF EXISTS zevidi.touch_positions");
        GatewayTest::TearDown();
    }

    // Only the update rights can be replaced. An empty upd registers no update element, because el
    // keeps "" empty instead of wrapping it. The other three rights stay the same on each call,
    // and the gateway is handed over and restarted, so a test can call grant again partway
    // through.
    void grant(const std::string& upd = "[upd(zevidi-hr_position)]") {
        auto el = [](const std::string& t) { return t.empty() ? std::string() : element(t); };
        registerProgram("codekeep.exe", kDemoManagerCode, {},
                        el("[sel(zevidi-hr_position)][sel(zevidi-hr_members)]"), el("[ins(zevidi-hr_position)]"),
                        el(upd), el("[del(zevidi-hr_position)]"));
        state().deviv_reg_svr_list.clear();
        handOver();
        ASSERT_EQ(start(), kSuccess);
    }

    // read passes through MySQL_Assign and fills table_, and its result is compared as a row count
    // such as "3" or as refusal text. write passes through MySQL_DeViv and gives the affected-row
    // count or the refusal.
    std::string read(const std::string& sql) { return MySQL_Assign(conn_, query_, sql, table_); }
    std::string write(const std::string& sql) { return MySQL_DeViv(conn_, query_, sql); }
    // Reads hr_position over an admin connection outside the gateway, as comma-joined "code=name"
    // pairs ordered by code, with a null name shown as "-". The seed rows give
    // "A01=사원,A02=대리,A03=과장", and a missing value gives "". Comparing it before and after proves
    // that refused writes never reached the table.
    static std::string positions() {
        auto c = testsupport::adminConnection();
        return testsupport::scalar(*c, "SELECT GROUP_CONCAT(hr_po_code, '=', IFNULL(hr_po_name, '-') ORDER BY 1) "
                                       "FROM zevidi.hr_position")
            .value_or("");
    }

    // Result table that read fills.
    db::MemTable table_{"vtPosition"};
};

}  // namespace

// With case-sensitive names, HR_POSITION is a different table from the one the rights name. Each
// verb on it is refused with its own number, even when it appears only in a subquery.
TEST_F(StatementChecks, ANameInAnotherLetterCaseIsAnotherTable) {
    EXPECT_EQ(state().DeViv_name_rule, "0");  // the test servers keep names case-sensitive
    // The twin holds a single canary row, Z99, so any write that slipped through would show in the
    // admin check below.
    testsupport::adminExecute("CREATE TABLE zevidi.HR_POSITION LIKE zevidi.hr_position");
    testsupport::adminExecute(
        "INSERT INTO zevidi.HR_POSITION (hr_po_code, hr_po_name, history) VALUES ('Z99', 'CANARY', '')");
    EXPECT_EQ(read("select * from HR_POSITION"), tableRefusal("HR_POSITION", "Select", 2080));
    EXPECT_EQ(read("select * from hr_position where hr_po_code in (select hr_po_code from HR_POSITION where 1)"),
              tableRefusal("HR_POSITION", "Select", 2080));
    EXPECT_EQ(write("UPDATE HR_POSITION SET hr_po_name = 'x' WHERE hr_po_code = 'Z99'"),
              tableRefusal("HR_POSITION", "Update", 2513));
    EXPECT_EQ(write("DELETE FROM HR_POSITION WHERE hr_po_code = 'Z99'"), tableRefusal("HR_POSITION", "Delete", 2543));
    EXPECT_EQ(write("INSERT INTO HR_POSITION (hr_po_code, history) VALUES ('Z98', '')"),
              tableRefusal("HR_POSITION", "Insert", 2483));
    // The admin connection confirms that the canary row is still there and unchanged after the
    // refused update, delete and insert.
    auto c = testsupport::adminConnection();
    EXPECT_EQ(testsupport::scalar(*c, "SELECT GROUP_CONCAT(hr_po_code, hr_po_name) FROM zevidi.HR_POSITION"),
              "Z99CANARY");
    // The table the rights name is read and written as before.
    EXPECT_EQ(read("select * from hr_position"), "3");
    // "1" is the single row A02 renamed.
    EXPECT_EQ(write("UPDATE hr_position SET hr_po_name = '주임' WHERE hr_po_code = 'A02'"), "1");
}

// An upsert can change an existing row, so it needs the update right and not only the insert
// right. It is also limited to inserting one row, so it changes at most one existing row.
TEST_F(StatementChecks, AnInsertThatUpdatesNeedsTheUpdateRightAndOneRow) {
    const std::string before = positions();
    // With no update right, the upsert is refused with 2569 and reported as an Update on
    // hr_position, not as an Insert.
    grant("");  // insert, no update
    EXPECT_EQ(write("INSERT INTO hr_position (hr_po_code, hr_po_name, history) VALUES ('A01', 'x', '') "
                    "ON DUPLICATE KEY UPDATE hr_po_name = 'changed'"),
              tableRefusal("hr_position", "Update", 2569));
    EXPECT_EQ(positions(), before);

    // With the update right restored, INSERT ... SELECT and two-row VALUES upserts still get the
    // one-row refusal 2570. Neither changes the table.
    grant();
    const std::string oneRow =
        refusal("ON DUPLICATE KEY UPDATE는 한 행을 입력할 때(VALUES 한 행 또는 SET)만 사용할 수 있습니다", 2570);
    EXPECT_EQ(write("INSERT INTO hr_position (hr_po_code, history) SELECT hr_po_code, '' FROM hr_position "
                    "ON DUPLICATE KEY UPDATE hr_po_name = 'all'"),
              oneRow);
    EXPECT_EQ(write("INSERT INTO hr_position (hr_po_code, history) VALUES ('A01', ''), ('A02', '') "
                    "ON DUPLICATE KEY UPDATE hr_po_name = 'all'"),
              oneRow);
    EXPECT_EQ(positions(), before);
    // One row inserted, one existing row updated: the server counts 2 for the update.
    EXPECT_EQ(write("INSERT INTO hr_position (hr_po_code, history) VALUES ('A01', '') "
                    "ON DUPLICATE KEY UPDATE hr_po_name = 'one'"),
              "2");
    // Only A01 changed, showing the single-row upsert touched nothing else.
    EXPECT_EQ(positions(), "A01=one,A02=대리,A03=과장");
}

// Any UPDATE or DELETE that writes through a join, a comma list, a self-join or DELETE ... USING
// is refused with 2571, whichever table comes first. The failure message of each loop step names
// its SQL.
TEST_F(StatementChecks, WritesOverSeveralTablesAreRefused) {
    const std::string before = positions();
    const std::string several = refusal("여러 테이블을 한 문장으로 수정하거나 삭제할 수 없습니다", 2571);
    for (const char* sql : {
             "UPDATE hr_position p JOIN hr_members m ON 1 SET p.hr_po_name = 'all' WHERE p.hr_use_yn = 'Y'",
             // hr_members is only read: never said to lack the update right
             "UPDATE hr_members m JOIN hr_position p ON 1 SET p.hr_po_name = 'all' WHERE p.hr_use_yn = 'Y'",
             "UPDATE hr_position a, hr_position b SET a.hr_po_name = 'all' WHERE a.hr_use_yn = b.hr_use_yn",
             "DELETE p FROM hr_position p JOIN hr_members m ON 1 WHERE p.hr_use_yn = 'Y'",
             "DELETE FROM hr_position USING hr_position, hr_members WHERE hr_position.hr_use_yn = 'Y'"})
        EXPECT_EQ(write(sql), several) << sql;
    // None of the five statements changed a position.
    EXPECT_EQ(positions(), before);
    EXPECT_EQ(write("UPDATE hr_position SET hr_po_name = (SELECT MAX(hr_m_name) FROM hr_members) WHERE "
                    "hr_use_yn = 'Y'"),
              "1");  // one table written, another read: one row
}

// A statement with a RETURNING clause gets refusal 2572 instead of being run and reported as zero
// rows.
TEST_F(StatementChecks, ReturningIsRefusedNotAnsweredZero) {
    const std::string returning = refusal("RETURNING 절은 사용할 수 없습니다", 2572);
    EXPECT_EQ(write("DELETE FROM hr_position WHERE hr_po_code = 'A03' RETURNING hr_po_code"), returning);
    EXPECT_EQ(write("INSERT INTO hr_position (hr_po_code, history) VALUES ('B01', '') RETURNING hr_po_code"),
              returning);
    // A03 is still present and B01 was never added.
    EXPECT_EQ(positions(), "A01=사원,A02=대리,A03=과장");
}

// Reading or writing server files is refused on the read path with 2095 and on the write path with
// 2573, whether the file is named in INTO OUTFILE or in LOAD_FILE inside an expression.
TEST_F(StatementChecks, ServerFilesAreRefusedAndCallsLeftToTheServer) {
    const std::string files =
        "서버의 파일을 읽거나 쓰는 문장(INTO OUTFILE, INTO DUMPFILE, LOAD DATA, LOAD_FILE)은 사용할 수 없습니다";
    EXPECT_EQ(read("select * from hr_position into outfile '/tmp/codekeep_checks_out'"), refusal(files, 2095));
    EXPECT_EQ(read("select load_file('/etc/hostname') from hr_position"), refusal(files, 2095));
    EXPECT_EQ(write("UPDATE hr_position SET hr_po_name = LOAD_FILE('/etc/hostname') WHERE hr_po_code = 'A01'"),
              refusal(files, 2573));
    // LOAD DATA gets the 2339 refusal, not the file message.
    EXPECT_EQ(write("LOAD DATA INFILE '/etc/hostname' INTO TABLE hr_position"), refusal("조건절이 없습니다", 2339));
    EXPECT_EQ(positions(), "A01=사원,A02=대리,A03=과장");

    // A procedure call passes the checks; the day's account has no EXECUTE right, so the server refuses.
    testsupport::adminExecute(
        "CREATE PROCEDURE zevidi.touch_positions() UPDATE zevidi.hr_position SET hr_po_name = 'p' WHERE 1 = 1");
    // The procedure's body updates every row, so only the server's refusal keeps positions
    // unchanged.
    const std::string call = write("CALL touch_positions()");
    // rfind at position 0 is a prefix test. The gateway reports the server's error number 2414 in
    // this form without parentheses, and the server's own text with "denied" follows it.
    EXPECT_EQ(call.rfind("X:20180426a: 2414:", 0), 0u) << call;
    EXPECT_NE(call.find("denied"), std::string::npos) << call;
    EXPECT_EQ(positions(), "A01=사원,A02=대리,A03=과장");
}
