// The gateway's access records on the real servers: one row per statement asked, accepted or
// refused, tied to the server's own audit line of the same statement; the daily logins can only
// add rows; a statement whose record cannot be written does not run.
#include "db/error.h"
#include "gateway/access_records.h"
#include "tests/gateway/audit_lines.h"
#include "tests/gateway/gateway_fixture.h"

using namespace vela_sql_deviv;
using gwtest::GatewayTest;

namespace {

// The trailer the gateway appends to every statement it sends, made of the program name and the
// employee number in brackets; each accepted record's statement must end with exactly this text.
const std::string kTag = "  #codekeep.exe[2026000777]";

// One access record read back as text, with fields in the order of the SELECT in events(); NULL
// connection ids and refusals come back as empty strings, so an empty value means "not sent" or
// "not refused".
struct Event {
    std::string employee, program, workstation, server, dbUser, connectionId, action, refusal, tables, rows, keys,
        statement, detail;
};

// Reads every access record over the admin connection rather than the gateway's daily login, so
// rows are visible even where that login may not read them; ORDER BY event_id puts them in the
// order the statements were asked, which the tests compare index by index.
std::vector<Event> events() {
    auto c = testsupport::adminConnection();
    const db::RowSet r = c->select(
        "SELECT employee, program, workstation, server, db_user, IFNULL(connection_id, ''), action, "
        "IFNULL(refusal, ''), tables_used, row_count, subject_keys, statement, detail "
        "FROM accesslog.gateway_events ORDER BY event_id");
    std::vector<Event> out;
    for (std::size_t i = 0; i < r.rowCount(); ++i) {
        // Each cell becomes an owned string, so the returned events stay valid after the RowSet r
        // goes out of scope.
        auto s = [&](std::size_t col) { return std::string(r.cell(i, col)); };
        out.push_back({s(0), s(1), s(2), s(3), s(4), s(5), s(6), s(7), s(8), s(9), s(10), s(11), s(12)});
    }
    return out;
}

class AccessRecords : public GatewayTest {
protected:
    // Seeds three positions, two in use and one not, so the first read case answers 2; the program
    // gets select, insert, update and delete rights on hr_position only, so any other table is
    // refused.
    void SetUp() override {
        GatewayTest::SetUp();
        testsupport::adminExecute("INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_use_yn, history, chk_svr) "
                                  "VALUES ('A01', '사원', 'Y', '', '1'), ('A02', '대리', 'Y', '', '1'), "
                                  "('A03', '과장', 'N', '', '1')");
        registerProgram("codekeep.exe", kDemoManagerCode, {}, element("[sel(zevidi-hr_position)]"),
                        element("[ins(zevidi-hr_position)]"), element("[upd(zevidi-hr_position)]"),
                        element("[del(zevidi-hr_position)]"));
        state().deviv_reg_svr_list.clear();
        handOver();
        ASSERT_EQ(start(), "Success: 20180426a");
        // Emptying the log after start means every test counts only the records its own statements
        // cause.
        testsupport::adminExecute("DELETE FROM accesslog.gateway_events");
    }

    // read goes through MySQL_Assign and fills table_, while write goes through MySQL_DeViv; both
    // return the gateway's answer text, which is the row count on success.
    std::string read(const std::string& sql) { return MySQL_Assign(conn_, query_, sql, table_); }
    std::string write(const std::string& sql) { return MySQL_DeViv(conn_, query_, sql); }
    // The server column holds host and port together, for example the primary's host followed by
    // ":" and the test port.
    static std::string server(const std::string& host) { return host + ":" + std::to_string(testsupport::dbPort()); }
    // The login the gateway uses on the fixture's current day; records must hold only its digest.
    std::string dailyUser() const { return dailyLoginPair("", 1, clock_.now()).user; }

    db::MemTable table_{"vtPosition"};
};

}  // namespace

TEST_F(AccessRecords, EveryStatementAskedLeavesOneRecordTiedToTheServersAuditLine) {
    struct Case {
        bool isRead;
        std::string sql, answer, action, refusal, rows, keys;
    };
    // The four accepted statements run in order and depend on each other: B01 is inserted, renamed
    // and then deleted, so each answers 1. Reads record keys as column:[value][value], while
    // writes record the VALUES or WHERE text. The last two are refused, one for a table without a
    // right and one for a DELETE with no WHERE; both record zero rows and no keys.
    const std::vector<Case> cases = {
        {true, "SELECT hr_po_code, hr_po_name FROM hr_position WHERE hr_use_yn = \"Y\" ORDER BY hr_po_code", "2",
         "조회", "", "2", "hr_po_code:[A01][A02]"},
        {false, "INSERT INTO hr_position (hr_po_code, hr_po_name, history) VALUES (\"B01\", \"부장\", \"\")", "1",
         "입력", "", "1", "hr_po_code=\"B01\""},
        {false, "UPDATE hr_position SET hr_po_name = \"차장\" WHERE hr_po_code = \"B01\"", "1", "수정", "", "1",
         "hr_po_code = \"B01\""},
        {false, "DELETE FROM hr_position WHERE hr_po_code = \"B01\"", "1", "삭제", "", "1", "hr_po_code = \"B01\""},
        {true, "SELECT * FROM hr_members", "", "거부", "2080", "0", ""},
        {false, "DELETE FROM hr_position", "", "거부", "2339", "0", ""},
    };
    for (const auto& c : cases) {
        const std::string answer = c.isRead ? read(c.sql) : write(c.sql);
        // An empty expected answer marks a refusal, and for those only the number in the answer is
        // compared.
        if (c.answer.empty())
            EXPECT_EQ(answerNumber(answer), std::stoi(c.refusal)) << answer;
        else
            EXPECT_EQ(answer, c.answer) << c.sql;
    }
    const auto got = events();
    // One record per statement asked, refused ones included: six cases must give exactly six rows.
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Event& e = got[i];
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(e.employee, "2026000777");
        EXPECT_EQ(e.program, "codekeep.exe");
        EXPECT_EQ(e.workstation, "127.0.5.10");
        EXPECT_EQ(e.server, server(testsupport::kPrimary));
        EXPECT_EQ(e.dbUser, loginDigest(dailyUser())) << "the login never in the clear";
        EXPECT_EQ(e.action, c.action);
        EXPECT_EQ(e.refusal, c.refusal);
        EXPECT_EQ(e.rows, c.rows);
        EXPECT_EQ(e.keys, c.keys);
        // Only the refused read names hr_members; every other case, the refused DELETE included,
        // records hr_position.
        EXPECT_EQ(e.tables, c.refusal == "2080" ? "zevidi.hr_members" : "zevidi.hr_position");
        if (c.refusal.empty()) {
            // The statement exactly as sent, on the connection the server names in its own line.
            EXPECT_EQ(e.statement.rfind(c.sql, 0), 0u);
            // Together with the prefix test, this pins the sent statement as the asked SQL
            // followed by kTag and nothing else.
            EXPECT_EQ(e.statement.substr(e.statement.size() - kTag.size()), kTag);
            ASSERT_FALSE(e.connectionId.empty());
            // The tie to the server: the primary's own audit log must hold this same statement
            // text on this same connection id.
            EXPECT_TRUE(gwtest::serverAudited(testsupport::kPrimary, e.connectionId, e.statement)) << e.statement;
        } else {
            EXPECT_EQ(e.statement, c.sql);   // refused before anything was sent: as asked
            EXPECT_EQ(e.connectionId, "");
        }
    }
}

TEST_F(AccessRecords, AReadOfAReplicaIsRecordedOnItsWriteHost) {
    testsupport::waitForReplicas();
    // A caller connection aimed straight at the first replica, started through MySQL_Initiate
    // rather than the fixture's primary connection.
    db::Connection replicaConn("db_zevidi");
    replicaConn.hostName = testsupport::kReplica1;
    replicaConn.database = "zevidi";
    replicaConn.properties = {"codepage=utf8"};
    db::Query q("q", &replicaConn);
    ASSERT_EQ(MySQL_Initiate(replicaConn, q), "Success: 20180426a");
    // Cleared after the start so that only the two reads below are counted.
    testsupport::adminExecute("DELETE FROM accesslog.gateway_events");
    for (int i = 0; i < 2; ++i)   // the second goes over the kept record connection
        EXPECT_EQ(MySQL_Assign(replicaConn, q, "SELECT hr_po_code FROM hr_position WHERE hr_po_code = \"A03\"", table_),
                  "1");
    const auto got = events();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& e : got) {
        EXPECT_EQ(e.action, "조회");
        // The server column names the replica the read ran on, and that replica's audit log must
        // hold the statement.
        EXPECT_EQ(e.server, server(testsupport::kReplica1));
        // A03 is the position marked not in use, and the WHERE picks it by code alone, so it is
        // still returned.
        EXPECT_EQ(e.keys, "hr_po_code:[A03]");
        EXPECT_TRUE(gwtest::serverAudited(testsupport::kReplica1, e.connectionId, e.statement)) << e.statement;
    }
    // Closes the record connection kept across the two reads so that it does not outlive the test.
    closeRecordConnection();
}

TEST_F(AccessRecords, ReadKeysAreCappedAndTheRestCounted) {
    // Adds 200 codes from the sequence 100 to 299: 65 + seq DIV 100 gives the letter (100 gives B,
    // 200 gives C) and seq MOD 100 padded to two digits gives the number, so 100 becomes B00 and
    // 299 becomes C99; with the three seeded rows the read returns 203.
    testsupport::adminExecute("INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, history, chk_svr) "
                              "SELECT CONCAT(CHAR(65 + seq DIV 100), LPAD(seq MOD 100, 2, '0')), 'x', '', '1' "
                              "FROM zevidi.seq_100_to_299");
    EXPECT_EQ(read("SELECT hr_po_name, hr_po_code FROM hr_position ORDER BY hr_po_code"), "203");
    const auto got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rows, "203");
    // The key column is found by name, even though hr_po_code is the second column selected here.
    EXPECT_EQ(got[0].keys.rfind("hr_po_code:[A01][A02][A03][B00]", 0), 0u) << got[0].keys;
    // The key list is capped at 100 values: A01 to A03 plus B00 to B96 make 3 + 97 = 100, and the
    // other 203 - 100 = 103 are counted as "+103".
    EXPECT_NE(got[0].keys.find("[B96] +103"), std::string::npos) << got[0].keys;
}

TEST_F(AccessRecords, AnExportIsRecordedWithItsFileAndRows) {
    // An export runs no statement of its own; the caller passes the file, the table, the row count
    // and the keys, and the record takes the path as detail and the given count as rows.
    EXPECT_EQ(MySQL_Export(conn_, "/home/clerk/직급.csv", "zevidi.hr_position", 3, "hr_po_code:[A01][A02][A03]"),
              kSuccess);
    const auto got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].action, "출력");
    EXPECT_EQ(got[0].detail, "/home/clerk/직급.csv");
    EXPECT_EQ(got[0].rows, "3");
    EXPECT_EQ(got[0].employee, "2026000777");
    EXPECT_EQ(got[0].server, server(testsupport::kPrimary));
    closeRecordConnection();
}

TEST_F(AccessRecords, NoDailyLoginCanReadChangeOrRemoveARecord) {
    // One read first, so the log holds exactly one record; the check at the end shows that none of
    // the attempts below added or removed a row.
    ASSERT_EQ(read("SELECT hr_po_code FROM hr_position"), "3");
    const auto login = dailyLoginPair("", 1, clock_.now());
    auto c = testsupport::connectAs(login.user, login.pass);
    // Each form of reading, changing or removing the log, including REPLACE over an existing id
    // and schema changes, must be refused to the daily login.
    for (const char* sql : {"SELECT * FROM accesslog.gateway_events", "SELECT COUNT(*) FROM accesslog.gateway_events",
                            "UPDATE accesslog.gateway_events SET employee = 'x'",
                            "DELETE FROM accesslog.gateway_events", "TRUNCATE TABLE accesslog.gateway_events",
                            "DROP TABLE accesslog.gateway_events",
                            "REPLACE INTO accesslog.gateway_events (event_id, employee, program, workstation, server, "
                            "db_user, action, subject_keys, statement) VALUES (1, 'x', 'x', 'x', 'x', 'x', 'x', '', '')",
                            "ALTER TABLE accesslog.gateway_events ENGINE=InnoDB"}) {
        try {
            c->execute(sql);
            ADD_FAILURE() << "the server took: " << sql;
        } catch (const db::Error& e) {
            // The MySQL errors for a table command denied (1142), a column command denied (1143)
            // and database access denied (1044); any other error, or success, fails the test.
            EXPECT_TRUE(e.code() == 1142 || e.code() == 1143 || e.code() == 1044) << sql << ": " << e.what();
        }
    }
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(AccessRecords, AStatementWhoseRecordCannotBeWrittenDoesNotRun) {
    const std::string user = dailyUser();
    // Takes away only the daily login's right to insert into the log, from any 127.% host, so
    // writing a record fails while every other right stays.
    testsupport::adminExecute("REVOKE INSERT ON accesslog.gateway_events FROM " + db::literal(user) + "@'127.%'");

    const std::string r = read("SELECT hr_po_code FROM hr_position");
    EXPECT_EQ(answerNumber(r), kRecordUnwritten) << r;
    EXPECT_EQ(r.rfind("X:접근 기록을 남길 수 없어 실행하지 않았습니다[", 0), 0u) << r;
    // The refusal message must not show the daily login itself.
    EXPECT_EQ(r.find(user), std::string::npos) << "the login is never shown";
    EXPECT_EQ(table_.recordCount(), 0u) << "no row reaches the caller";

    for (const char* sql : {"INSERT INTO hr_position (hr_po_code, hr_po_name, history) VALUES (\"B01\", \"부장\", \"\")",
                            "UPDATE hr_position SET hr_po_name = \"이사\" WHERE hr_po_code = \"A01\"",
                            "DELETE FROM hr_position WHERE hr_po_code = \"A02\""}) {
        const std::string w = write(sql);
        EXPECT_EQ(answerNumber(w), kRecordUnwritten) << sql << ": " << w;
    }
    // Read over the admin connection: the three seeded rows are unchanged, so B01 was never
    // inserted, A01 kept its name and A02 was not deleted.
    EXPECT_EQ(testsupport::scalar(*testsupport::adminConnection(), "SELECT GROUP_CONCAT(hr_po_code, hr_po_name ORDER BY hr_po_code) "
                                          "FROM zevidi.hr_position"),
              "A01사원,A02대리,A03과장")
        << "nothing was written";
    EXPECT_EQ(answerNumber(MySQL_Export(conn_, "/tmp/x.csv", "zevidi.hr_position", 3, "")), kRecordUnwritten);
    // Not even the refusals are recorded, since the record write is the very thing that fails.
    EXPECT_TRUE(events().empty());
    // No connection is left open once the record writes have failed.
    EXPECT_EQ(db::Connection::openCount(), 0) << "no write left open";
}
