// The test servers themselves: configuration, schema, replication, read-only replicas, and what a
// connection sees when a server stops or dies.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "db/connection.h"
#include "db/error.h"
#include "tests/support/support.h"

namespace ts = testsupport;

namespace {

class ServersTest : public ts::DbTest {};

TEST_F(ServersTest, ThreeServersOnOnePortWithTheirRoles) {
    // The index order matches the server ids 1 to 3, and only the first host, the primary, is
    // writable.
    const std::string hosts[] = {ts::kPrimary, ts::kReplica1, ts::kReplica2};
    for (int i = 0; i < 3; ++i) {
        auto c = ts::adminConnection(hosts[i]);
        const db::RowSet r = c->select(
            "SELECT @@port, @@server_id, @@read_only, @@character_set_server, @@collation_server, @@sql_mode, "
            "@@bind_address, @@local_infile");
        EXPECT_EQ(r.cell(0, 0), std::to_string(ts::dbPort()));
        EXPECT_EQ(r.cell(0, 1), std::to_string(i + 1));
        EXPECT_EQ(r.cell(0, 2), i == 0 ? "0" : "1");
        EXPECT_EQ(r.cell(0, 3), "utf8mb4");
        EXPECT_EQ(r.cell(0, 4), "utf8mb4_unicode_ci");
        // sql_mode lists several flags, so only the presence of STRICT_TRANS_TABLES is checked.
        EXPECT_NE(r.cell(0, 5).find("STRICT_TRANS_TABLES"), std::string_view::npos);
        // Each server binds to its own host address while all share one port.
        EXPECT_EQ(r.cell(0, 6), hosts[i]);
        EXPECT_EQ(r.cell(0, 7), "0");
    }
}

TEST_F(ServersTest, SchemaHasExactlyTheExpectedColumns) {
    // Each value lists "name type nullable" per column, in ordinal order and joined by commas,
    // which is the form the GROUP_CONCAT below produces.
    const std::map<std::string, std::string> expected = {
        {"zevidi.hr_position",
         "hr_po_code varchar(3) NO,hr_po_name varchar(50) YES,hr_po_ename varchar(100) YES,hr_next_po_month int(11) YES,"
         "hr_use_yn char(1) YES,hr_mpst_code varchar(20) YES,hr_p_day datetime YES,mpst_code varchar(20) YES,"
         "p_day datetime YES,history mediumtext NO,chk_svr varchar(10) YES"},
        {"zevidi.hr_duty",
         "hr_du_code varchar(3) NO,hr_du_name varchar(50) YES,hr_du_ename varchar(100) YES,hr_du_ab char(1) YES,"
         "hr_use_yn char(1) YES,hr_mpst_code varchar(20) YES,hr_p_day datetime YES,mpst_code varchar(20) YES,"
         "p_day datetime YES,history mediumtext NO,chk_svr varchar(10) YES"},
        {"zevidi.hr_members", "hr_m_code varchar(20) NO,hr_m_name varchar(50) YES,hr_m_retired date YES"},
        {"velabase.schema_version",
         "version int(11) NO,step varchar(200) NO,applied_at datetime(6) NO,applied_by varchar(200) NO"},
        {"velabase.update_engine",
         "exe_name varchar(64) NO,mngm_code varchar(20) YES,ins_tbl text YES,upd_tbl text YES,del_tbl text YES,"
         "sel_tbl text YES,chk_svr varchar(4) YES,svr_id varchar(10) YES,deviv_ver varchar(20) YES,"
         "deviv_ver_real varchar(20) YES"},
        {"pointsdb.deviv_db_list", "db_list text YES,chk_vers varchar(20) YES"},
    };
    // The schema is compared on the primary and on the second replica.
    for (const std::string& host : {ts::kPrimary, ts::kReplica2}) {
        auto c = ts::adminConnection(host);
        const db::RowSet r = c->select(
            "SELECT CONCAT(table_schema, '.', table_name), "
            "GROUP_CONCAT(CONCAT(column_name, ' ', column_type, ' ', is_nullable) ORDER BY ordinal_position), "
            "MIN(character_set_name), MAX(character_set_name) FROM information_schema.columns "
            "WHERE table_schema IN ('zevidi', 'velabase', 'pointsdb') GROUP BY table_schema, table_name");
        std::map<std::string, std::string> actual;
        for (std::size_t i = 0; i < r.rowCount(); ++i) {
            actual[std::string(r.cell(i, 0))] = std::string(r.cell(i, 1));
            EXPECT_EQ(r.cell(i, 2), "utf8mb4") << r.cell(i, 0);
            EXPECT_EQ(r.cell(i, 3), "utf8mb4") << r.cell(i, 0);
        }
        // Comparing whole maps also catches missing or extra tables, not only changed columns.
        EXPECT_EQ(actual, expected) << host;
        // No table in the three schemas may use an engine other than InnoDB.
        EXPECT_EQ(ts::scalar(*c, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema IN "
                                 "('zevidi', 'velabase', 'pointsdb') AND engine <> 'InnoDB'"), "0");
    }
}

TEST_F(ServersTest, WritesReachBothReplicas) {
    ts::adminExecute("INSERT INTO zevidi.hr_duty (hr_du_code, hr_du_name, hr_du_ab) VALUES ('D01', '팀장 😀', 'B')");
    // Waiting first keeps replication lag from reading as a failure.
    ts::waitForReplicas();
    for (const auto& r : ts::kReplicas)
        EXPECT_EQ(ts::scalar(*ts::adminConnection(r), "SELECT hr_du_name FROM zevidi.hr_duty WHERE hr_du_code = 'D01'"),
                  "팀장 😀") << r;
}

TEST_F(ServersTest, ReplicasRefuseWritesOfOrdinaryAccounts) {
    // The account has data rights on zevidi only, so any refusal on the replicas comes from their
    // read-only setting.
    ts::createAccount("clerk", "s3cret", {"SELECT, INSERT, UPDATE, DELETE ON zevidi.*"});
    for (const auto& r : ts::kReplicas) {
        auto c = ts::connectAs("clerk", "s3cret", r, "zevidi");
        EXPECT_EQ(ts::scalar(*c, "SELECT COUNT(*) FROM hr_members"), "0");
        try {
            c->execute("INSERT INTO hr_members (hr_m_code, hr_m_name) VALUES ('R1', 'x')");
            ADD_FAILURE() << r;
        } catch (const db::Error& e) {
            // 1290 is the MySQL error for a statement that a server option prevents; its text
            // names --read-only.
            EXPECT_EQ(e.code(), 1290u) << e.what();
            EXPECT_NE(std::string(e.what()).find("--read-only"), std::string::npos) << e.what();
        }
    }
    // The same account writes on the primary, and has no admin rights there.
    auto p = ts::connectAs("clerk", "s3cret", ts::kPrimary, "zevidi");
    EXPECT_EQ(p->execute("INSERT INTO hr_members (hr_m_code, hr_m_name) VALUES ('R1', 'x')"), 1u);
    try {
        p->execute("CREATE DATABASE clerk_db");
        ADD_FAILURE();
    } catch (const db::Error& e) {
        // 1044 is MySQL's access-denied-to-database error: the account has no right to create
        // databases.
        EXPECT_EQ(e.code(), 1044u) << e.what();
    }
}

TEST_F(ServersTest, AccountsMadeByATestAreGoneAfterReset) {
    ts::createAccount("temp_user", "pw", {"SELECT ON zevidi.hr_members"});
    ts::adminExecute("CREATE DATABASE mrp");
    ts::resetDatabase();
    auto c = ts::adminConnection();
    EXPECT_EQ(ts::scalar(*c, "SELECT COUNT(*) FROM mysql.user WHERE user = 'temp_user'"), "0");
    EXPECT_EQ(ts::scalar(*c, "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = 'mrp'"), "0");
    EXPECT_THROW(ts::connectAs("temp_user", "pw"), db::Error);
}

TEST_F(ServersTest, AStoppedReplicaIsAClearErrorAndCatchesUpWhenBack) {
    ts::stopServer(ts::kReplica2);
    try {
        // Connecting to a stopped server must fail with 2002, the client's cannot-connect code,
        // and not hang or return a dead connection.
        ts::adminConnection(ts::kReplica2);
        ADD_FAILURE();
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), 2002u) << e.what();
        EXPECT_NE(std::string(e.what()).find("127.0.0.3"), std::string::npos) << e.what();
    }
    // Written while the replica is down, so the replica must catch up on this row after it
    // restarts.
    ts::adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('W1', '복구')");
    ts::startServer(ts::kReplica2);
    ts::waitForReplicas();
    EXPECT_EQ(ts::scalar(*ts::adminConnection(ts::kReplica2), "SELECT hr_m_name FROM zevidi.hr_members"), "복구");
}

TEST_F(ServersTest, AKilledPrimaryIsNeverReconnectedBehindTheCallersBack) {
    auto c = ts::adminConnection(ts::kPrimary, "zevidi");
    c->execute("INSERT INTO hr_members (hr_m_code, hr_m_name) VALUES ('K1', 'before')");
    // Killed, not stopped, so the open connection loses its server without any orderly close.
    ts::killServer(ts::kPrimary);
    try {
        c->execute("INSERT INTO hr_members (hr_m_code, hr_m_name) VALUES ('K2', 'during')");
        ADD_FAILURE();
    } catch (const db::Error& e) {
        // 2013 (lost during query) or 2006 (gone away), depending on when the client notices the
        // loss.
        EXPECT_TRUE(e.code() == 2013u || e.code() == 2006u) << e.code() << " " << e.what();
    }
    ts::startServer(ts::kPrimary);
    // The server is back, but this connection stays broken until the caller reconnects.
    EXPECT_TRUE(c->connected());
    try {
        c->execute("INSERT INTO hr_members (hr_m_code, hr_m_name) VALUES ('K3', 'after')");
        ADD_FAILURE();
    } catch (const db::Error& e) {
        // Even with the server back, the same connection fails with 2006, so the client does not
        // reconnect on its own.
        EXPECT_EQ(e.code(), 2006u) << e.what();
    }
    c->disconnect();
    c->connect();
    // Only K1 exists, which shows that neither K2 nor K3 reached the server.
    EXPECT_EQ(ts::scalar(*c, "SELECT GROUP_CONCAT(hr_m_code ORDER BY hr_m_code) FROM hr_members"), "K1");
    c.reset();
    // After the last connection is destroyed, the live count must be zero.
    EXPECT_EQ(db::Connection::openCount(), 0);
}

}  // namespace
