// Reads and writes through the gateway against the real primary and replicas.
#include <chrono>
#include <thread>

#include "tests/gateway/gateway_fixture.h"

using namespace vela_sql_deviv;
using gwtest::GatewayTest;

namespace {

// The subquery reads hr_members for each position, so this statement needs select rights on both
// tables.
const std::string kPositionList =
    "SELECT  hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, (SELECT hr_m_name FROM hr_members "
    "WHERE hr_m_code = hr_position.mpst_code) mpst_code, p_day FROM hr_position";

// Each test starts with two members and three positions on the primary, waits until the replicas
// hold them, then registers the default rights and starts the connection.
class Statements : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        testsupport::adminExecute(
            "INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('2026000777', '김하늘'), ('2018000001', 'Manager')");
        testsupport::adminExecute(
            "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, "
            "mpst_code, history, chk_svr) VALUES "
            "('A01', '사원', 'Staff', 24, 'Y', '2026000777', '', '1'), "
            "('A02', '대리 😀', 'Assistant', 36, 'Y', '2026000777', '', '1'), "
            "('A03', '과장', 'Manager', 48, 'N', NULL, '', '1')");
        // Waiting before the grant keeps the replicas from lagging behind the seeded rows when a
        // test begins.
        testsupport::waitForReplicas();
        grant();
    }

    // Registers the program with these rights and starts the connection.
    void grant(const std::string& sel = "[sel(zevidi-hr_position)][sel(zevidi-hr_members)][sel(zevidi-hr_duty)]",
               const std::string& ins = "[ins(zevidi-hr_position)]",
               const std::string& upd = "[upd(zevidi-hr_position)]",
               const std::string& del = "[del(zevidi-hr_position)]") {
        // An empty right text is registered as nothing rather than wrapped by element, so
        // grant("") leaves no select token at all, as NoReadRightAtAll needs.
        auto el = [](const std::string& t) { return t.empty() ? std::string() : element(t); };
        registerProgram("codekeep.exe", kDemoManagerCode, {}, el(sel), el(ins), el(upd), el(del));
        state().deviv_reg_svr_list.clear();
        handOver();
        // ASSERT ends the test at once if the start fails, rather than running statements on an
        // unstarted connection.
        ASSERT_EQ(start(), "Success: 20180426a");
    }

    std::string read(const std::string& sql) {
        // MySQL_Assign answers the row count as text or an "X:" refusal; the query must stay bound
        // to conn_ and be closed afterwards.
        const std::string r = MySQL_Assign(conn_, query_, sql, table_);
        EXPECT_EQ(query_.connection(), &conn_) << sql;
        EXPECT_FALSE(query_.active());
        return r;
    }
    std::string write(const std::string& sql) {
        const std::string r = MySQL_DeViv(conn_, query_, sql);
        EXPECT_EQ(query_.connection(), &conn_) << sql;
        return r;
    }
    // Reads straight from the primary on an admin connection, so checks see the stored value
    // whatever the gateway's rights are.
    static std::optional<std::string> primary(const std::string& sql) {
        auto c = testsupport::adminConnection();
        return testsupport::scalar(*c, sql);
    }

    db::MemTable table_{"vtPosition"};
};

}  // namespace

TEST_F(Statements, ReadFillsTheMemoryTable) {
    // The answer is the row count; the memory table is open on its first record, and the subquery
    // column holds the member name rather than the code.
    EXPECT_EQ(read(kPositionList), "3");
    ASSERT_EQ(table_.recordCount(), 3u);
    EXPECT_EQ(table_.recNo(), 1);
    EXPECT_TRUE(table_.active());
    ASSERT_TRUE(table_.locate("hr_po_code", "A02"));
    EXPECT_EQ(table_.fieldByName("hr_po_name").asString(), "대리 😀");
    EXPECT_EQ(table_.fieldByName("mpst_code").asString(), "김하늘");
    // The WHERE is appended after the whole statement, so it filters positions, not the subquery.
    EXPECT_EQ(read(kPositionList + " WHERE hr_use_yn = \"N\""), "1");
    EXPECT_EQ(read(kPositionList + " WHERE hr_use_yn = \"X\""), "0");
    // No connection opened by the reads is left open.
    EXPECT_EQ(db::Connection::openCount(), 0);
}

TEST_F(Statements, ReadRefusals) {
    struct Case {
        std::string sql, answer;
    };
    // A non-select verb is refused with the verb named, and an unlisted table is refused even
    // after union all, its name reported lowercased.
    const Case cases[] = {
        {"update hr_position set hr_use_yn='N' where hr_po_code='A01'",
         "X:[Select] Query만 가능합니다(20180426a: 1962[update])!"},
        {"select * from hr_position, velatest", "X:[velatest](은)는 [Select] 불가합니다(20180426a: 2080)!"},
        {"select * from hr_position union all select * from HR_secret",
         "X:[hr_secret](은)는 [Select] 불가합니다(20180426a: 2080)!"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.sql), c.answer) << c.sql;
}

TEST_F(Statements, SubqueryTableNeedsItsOwnRight) {
    // Only positions are granted, so the subquery's table is refused while a plain position select
    // still answers three rows.
    grant("[sel(zevidi-hr_position)]");
    EXPECT_EQ(read(kPositionList), "X:[hr_members](은)는 [Select] 불가합니다(20180426a: 2080)!");
    EXPECT_EQ(read("select hr_po_code from hr_position"), "3");
}

TEST_F(Statements, HiddenTablesAreStillTested) {
    grant("[sel(zevidi-hr_position)]");
    // A line break, inline comments, an executable comment and a second statement each hide
    // hr_members from a space-split scan, yet every one must be refused.
    for (const char* sql : {"select * from\nhr_members", "select/**/*/**/from/**/hr_members",
                            "select * from hr_position where 1=1 /*! union select * from hr_members */",
                            "select * from hr_position; select * from hr_members"}) {
        const std::string r = read(sql);
        EXPECT_EQ(r.rfind("X:", 0), 0u) << sql;
        // find equal to rfind means the marker text appears once, so exactly one refusal is given
        // rather than two nested ones.
        EXPECT_EQ(r.find("(20180426a: "), r.rfind("(20180426a: ")) << r;
    }
}

TEST_F(Statements, NoReadRightAtAll) {
    // An insert right without any select right registers the program but leaves it nothing to
    // read.
    grant("", "[ins(zevidi-hr_position)]");
    EXPECT_EQ(read(kPositionList), "X:접근가능한 조회테이블이 없습니다(20180426a: 1911)!");
}

TEST_F(Statements, OpeningRefusals) {
    // After reset the database is no longer registered, and reads and writes refuse it with
    // different codes; handing over and starting again restores it.
    state().reset();
    EXPECT_EQ(read(kPositionList), "X:[zevidi]은 접근가능한 DB가 아닙니다(20180426a: 1851)!");
    EXPECT_EQ(write("DELETE FROM hr_position WHERE hr_po_code=\"A01\""),
              "X:[zevidi]은 접근가능한 DB가 아닙니다(20180426a: 2220)!");
    handOver();
    ASSERT_EQ(start(), "Success: 20180426a");

    // Each later block changes one connection field and restores it, so each refusal comes from
    // that field alone.
    conn_.database = "extra_db";
    state().loginCache();
    EXPECT_EQ(read(kPositionList), "X:[extra_db]은 접근가능한 DB가 아닙니다(20180426a: 1849)!");
    conn_.database = "zevidi";

    conn_.hostName = "127.0.0.4";
    EXPECT_EQ(read(kPositionList), "X:[127.0.0.4]은 접근가능한 호스트가 아닙니다(20180426a: 1860)!");
    EXPECT_EQ(write("DELETE FROM hr_position WHERE hr_po_code=\"A01\""),
              "X:[127.0.0.4]은 접근가능한 호스트가 아닙니다(20180426a: 2229)!");
    conn_.hostName = "127.0.0.2";   // handed over but never started
    EXPECT_EQ(read(kPositionList), "X:20180426a: 1883: 인증된 호스트[127.0.0.2]가 아닙니다!");
    EXPECT_EQ(write("DELETE FROM hr_position WHERE hr_po_code=\"A01\""),
              "X:20180426a: 2253: 인증된 호스트[127.0.0.2]가 아닙니다!");
    conn_.hostName = "127.0.0.1";

    // A changed management code keeps the connection valid but takes away the right to call either
    // function.
    state().DeViv_mngm_code = "nobody";
    EXPECT_EQ(read(kPositionList), "X:20180426a: 1888: [MySQL_Assign]에 권한이 없습니다");
    EXPECT_EQ(write("DELETE FROM hr_position WHERE hr_po_code=\"A01\""),
              "X:20180426a: 2258: [MySQL_DeViv]에 권한이 없습니다");
}

TEST_F(Statements, AnUnmanagedDatabaseInTheLoginCacheStillPassesTheHostTest) {
    // A database outside management whose launcher login is cached: the host test still holds.
    conn_.database = "extra_db";
    auto& cache = state().loginCache();
    // The cache key is the connection name followed by the database name, and the user and
    // password are pushed alongside so the three lists stay the same length.
    cache.Deviv0521_db_list.push_back(conn_.name() + "extra_db");
    cache.Deviv0521_user_list.push_back("extrauser");
    cache.Deviv0521_pass_list.push_back("extrapass");
    conn_.hostName = "127.0.0.4";   // never handed over by the launcher
    EXPECT_EQ(read("SELECT 1"), "X:[127.0.0.4]은 접근가능한 호스트가 아닙니다(20180426a: 1860)!");
    EXPECT_EQ(write("DELETE FROM t WHERE id=1"), "X:[127.0.0.4]은 접근가능한 호스트가 아닙니다(20180426a: 2229)!");
}

// The clock is set five seconds into a new day with that day's account created, so the first read
// restarts with it and records the new day string.
TEST_F(Statements, NewDayRestartsWithTheNextDaysLogin) {
    createDailyAccount({2026, 12, 14, 0, 0, 0});
    clock_.set({2026, 12, 14, 0, 0, 5});
    EXPECT_EQ(read(kPositionList), "3");
    EXPECT_EQ(state().deviv_NowDayStr, "20261214");
    EXPECT_EQ(write("UPDATE hr_position SET hr_use_yn = \"N\" WHERE hr_po_code = \"A01\""), "1");
}

TEST_F(Statements, NewDayWithoutTheNextDaysAccountsStops) {
    clock_.set({2026, 12, 14, 0, 0, 5});
    // The control lookup cannot log in either: the start stops the program.
    const std::string r = MySQL_Assign(conn_, query_, kPositionList, table_);
    // The read gives a re-initialisation refusal, the host gets one stop message and one terminate
    // request, and the connection's host name is cleared.
    EXPECT_EQ(r, "X:20180426a: 1876: 재 초기화에 실패하였습니다!");
    ASSERT_FALSE(host_.messages.empty());
    EXPECT_EQ(host_.messages.back(), "20180426a[1422]: 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!");
    EXPECT_EQ(host_.terminateRequests, 1);
    EXPECT_EQ(conn_.hostName, "");
    // The stopped start leaves its control connection with the query while the program ends.
    EXPECT_EQ(MySQL_DeViv(conn_, query_, "DELETE FROM hr_position WHERE hr_po_code=\"A01\"").rfind("X:", 0), 0u);
}

TEST_F(Statements, AServerErrorIsRetriedOnceThenAnswered) {
    // The misspelt WHERE gives a server error; after one retry the answer carries the server's own
    // syntax message behind the prefix.
    const std::string r = read("select * from hr_position wher hr_po_code = 1");
    EXPECT_EQ(r.rfind("X:20180426a: 2175:", 0), 0u) << r;
    EXPECT_NE(r.find("SQL syntax"), std::string::npos) << r;
}

TEST_F(Statements, WritesRunOnceWithTheirRightsAndOneRowAtMost) {
    // An insert answers one affected row, and the new name reaches the primary.
    EXPECT_EQ(write("INSERT INTO hr_position (hr_po_code, hr_po_name, history) VALUES (\"B01\", \"부장\", \"\")"), "1");
    EXPECT_EQ(primary("SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code='B01'"), "부장");
    // One row at most, whatever the WHERE matches.
    EXPECT_EQ(write("UPDATE hr_position SET hr_use_yn = \"X\" WHERE hr_use_yn = \"Y\""), "1");
    EXPECT_EQ(primary("SELECT COUNT(*) FROM zevidi.hr_position WHERE hr_use_yn='X'"), "1");
    // A WHERE matching nothing answers "0"; deleting B01 then brings the count back to three.
    EXPECT_EQ(write("UPDATE hr_position SET hr_use_yn = \"Y\" WHERE hr_po_code = \"ZZZ\""), "0");
    EXPECT_EQ(write("DELETE FROM hr_position WHERE hr_po_code = \"B01\""), "1");
    EXPECT_EQ(primary("SELECT COUNT(*) FROM zevidi.hr_position"), "3");
    EXPECT_EQ(db::Connection::openCount(), 0);
}

TEST_F(Statements, WriteRefusals) {
    struct Case {
        std::string sql, answer;
    };
    // A WHERE after a line break is not taken as a condition, a select is refused on the write
    // path, and each verb is refused on hr_duty, which has no write rights.
    const Case cases[] = {
        {"UPDATE hr_position SET hr_use_yn = \"N\"", "X:조건절이 없습니다(20180426a: 2339)!"},
        {"UPDATE hr_position SET hr_use_yn = \"N\"\nWHERE hr_po_code = \"A01\"", "X:조건절이 없습니다(20180426a: 2339)!"},
        {"SELECT * FROM hr_position WHERE 1=1", "X:[Update, Delete, Insert] Query만 가능합니다(20180426a: 2423)!"},
        {"INSERT INTO hr_duty (hr_du_code) VALUES (\"D\")", "X:[hr_duty](은)는 [Insert] 불가합니다(20180426a: 2483)!"},
        {"UPDATE hr_duty SET hr_du_name = \"x\" WHERE 1=1", "X:[hr_duty](은)는 [Update] 불가합니다(20180426a: 2513)!"},
        {"DELETE FROM hr_duty WHERE 1=1", "X:[hr_duty](은)는 [Delete] 불가합니다(20180426a: 2543)!"},
    };
    for (const Case& c : cases) EXPECT_EQ(write(c.sql), c.answer) << c.sql;
    // A WHERE inside a comment does not count, and nothing was written.
    const std::string r = write("DELETE FROM hr_position -- WHERE hr_po_code = \"A01\"");
    EXPECT_EQ(r.rfind("X:", 0), 0u) << r;
    EXPECT_EQ(primary("SELECT COUNT(*) FROM zevidi.hr_position"), "3");

    // Registering empty insert, update and delete texts leaves no write token, which gives the
    // no-table refusal for each verb.
    grant("[sel(zevidi-hr_position)]", "", "", "");
    EXPECT_EQ(write("INSERT INTO hr_position (hr_po_code) VALUES (\"Q\")"), "X:입력가능한 테이블이 없습니다(20180426a: 2469)!");
    EXPECT_EQ(write("UPDATE hr_position SET hr_use_yn=\"N\" WHERE 1=1"), "X:수정가능한 테이블이 없습니다(20180426a: 2499)!");
    EXPECT_EQ(write("DELETE FROM hr_position WHERE 1=1"), "X:삭제가능한 테이블이 없습니다(20180426a: 2529)!");
}

TEST_F(Statements, AFailedWriteAnswersTheServersMessageAndChangesNothing) {
    // A duplicate key answers with the prefix and the server's message; a 300-character name is
    // rejected for its length, and A01 keeps its old name.
    const std::string r = write("INSERT INTO hr_position (hr_po_code, hr_po_name) VALUES (\"A01\", \"again\")");
    EXPECT_EQ(r.rfind("X:20180426a: 2645:", 0), 0u) << r;
    EXPECT_NE(r.find("Duplicate entry"), std::string::npos) << r;
    const std::string tooLong(300, 'x');
    const std::string r2 = write("UPDATE hr_position SET hr_po_name = \"" + tooLong + "\" WHERE hr_po_code = \"A01\"");
    EXPECT_NE(r2.find("Data too long"), std::string::npos) << r2;
    EXPECT_EQ(primary("SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code='A01'"), "사원");
}

TEST_F(Statements, AWriteToAReplicaGoesToThePrimary) {
    // A separate connection is started against a replica host; its update still lands on the
    // primary and then reaches the replica.
    db::Connection replicaConn("db_zevidi");
    replicaConn.hostName = "127.0.0.2";
    replicaConn.database = "zevidi";
    db::Query q("q", &replicaConn);
    ASSERT_EQ(MySQL_Initiate(replicaConn, q), "Success: 20180426a");
    EXPECT_EQ(MySQL_DeViv(replicaConn, q, "UPDATE hr_position SET hr_po_name = \"이사\" WHERE hr_po_code = \"A03\""),
              "1");
    EXPECT_EQ(primary("SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code='A03'"), "이사");
    testsupport::waitForReplicas();
    auto replica = testsupport::adminConnection(testsupport::kReplica1);
    EXPECT_EQ(testsupport::scalar(*replica, "SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code='A03'"),
              "이사");
}

TEST_F(Statements, InsertIntoAnIdTableAnswersTheNewId) {
    // AUTO_INCREMENT=41 makes the first new id 41 and the next 42; an insert into this table
    // answers the new id instead of a row count.
    testsupport::adminExecute(
        "CREATE TABLE zevidi.m_join (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10)) AUTO_INCREMENT=41");
    testsupport::waitForReplicas();
    grant("[sel(zevidi-hr_position)]", "[ins(zevidi-m_join)]");
    EXPECT_EQ(write("INSERT INTO m_join (v) VALUES (\"a\")"), "41");
    EXPECT_EQ(write("INSERT INTO m_join (v) VALUES (\"b\")"), "42");
    // The EXPECTs do not stop the test, so the table is dropped even when an answer differs.
    testsupport::adminExecute("DROP TABLE zevidi.m_join");
}

TEST_F(Statements, ServerBackWithinTheRetryWindowIsRecovered) {
    // The primary is stopped and restarted two seconds later on another thread; the read must wait
    // through the outage and answer three rows.
    testsupport::stopServer(testsupport::kPrimary);
    std::thread restart([] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        testsupport::startServer(testsupport::kPrimary);
    });
    const std::string r = read(kPositionList);
    restart.join();
    EXPECT_EQ(r, "3");

    testsupport::stopServer(testsupport::kPrimary);
    std::thread restart2([] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        testsupport::startServer(testsupport::kPrimary);
    });
    const std::string w = write("UPDATE hr_position SET hr_next_po_month = hr_next_po_month + 1 WHERE hr_po_code = \"A01\"");
    restart2.join();
    EXPECT_EQ(w, "1");
    // The seeded value 24 plus one gives 25, showing the update was applied once despite the
    // outage.
    EXPECT_EQ(primary("SELECT hr_next_po_month FROM zevidi.hr_position WHERE hr_po_code='A01'"), "25");
}

TEST_F(Statements, AWriteWhoseOutcomeIsUnknownIsNotSentAgain) {
    std::thread crash([] {
        // The server is killed 700 ms into an update that sleeps three seconds, so the write was
        // sent but its result never came back.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        testsupport::killServer(testsupport::kPrimary);
    });
    const std::string r = write(
        "UPDATE hr_position SET hr_next_po_month = hr_next_po_month + IF(SLEEP(3) = 0, 1, 1) WHERE hr_po_code = \"A01\"");
    crash.join();
    // The primary is started again before the check so the row can be read.
    testsupport::startServer(testsupport::kPrimary);
    EXPECT_EQ(r.rfind("X:20180426a: 2645:", 0), 0u) << r;
    EXPECT_NE(r.find("처리 여부를 알 수 없습니다"), std::string::npos) << r;
    // Sent once: the value moved by one at most.
    const auto months = primary("SELECT hr_next_po_month FROM zevidi.hr_position WHERE hr_po_code='A01'");
    // 24 means the update was lost and 25 that it ran once; 26 would mean it was sent again.
    EXPECT_TRUE(months == "24" || months == "25") << months.value_or("NULL");
}
