// The query component and the in-memory table over real results.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/connection.h"
#include "db/error.h"
#include "db/memtable.h"
#include "db/query.h"
#include "tests/support/support.h"

namespace ts = testsupport;

namespace {

// Fixture that adds three hr_position rows on top of the base fixture's setup and points conn at
// the primary as the admin account; conn is left unconnected, so the first test can check that
// Query connects it.
class QueryTest : public ts::DbTest {
protected:
    void SetUp() override {
        ts::DbTest::SetUp();
        // Ordered by code the rows read A01, A02, B01. A02 has a NULL month to exercise null
        // reads, and exactly two rows have hr_use_yn 'Y' for the update test.
        ts::adminExecute(
            "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_next_po_month, hr_use_yn) VALUES "
            "('A01', '부장', 24, 'Y'), ('A02', '차장', NULL, 'Y'), ('B01', '사원', 12, 'N')");
        const ts::Login admin = ts::adminLogin();
        conn.hostName = ts::kPrimary;
        conn.port = ts::dbPort();
        conn.database = "zevidi";
        conn.user = admin.user;
        conn.password = admin.password;
        conn.properties = {"codepage=utf8"};
    }
    // Tests hand Query the address of this member, so the connection outlives every query made in
    // a test.
    db::Connection conn{"db_zevidi"};
};

TEST_F(QueryTest, OpenConnectsRunsTheJoinedLinesAndReadsRows) {
    db::Query q("qrysql", &conn);
    q.addSql("SELECT  hr_po_code, hr_po_name, hr_next_po_month");
    q.addSql("FROM hr_position ORDER BY hr_po_code");
    // Lines given to addSql are joined with a single newline, with no trailing newline, and blanks
    // inside a line are kept.
    EXPECT_EQ(q.sqlText(), "SELECT  hr_po_code, hr_po_name, hr_next_po_month\nFROM hr_position ORDER BY hr_po_code");
    // Asserted so that the later connected() check shows open() made the connection itself.
    ASSERT_FALSE(conn.connected());
    q.open();
    EXPECT_TRUE(conn.connected());
    EXPECT_TRUE(q.active());
    // After open the cursor stands on the first row, so fields read A01's values without a call to
    // first.
    ASSERT_EQ(q.recordCount(), 3u);
    EXPECT_EQ(q.field(0).asString(), "A01");
    // Field names match regardless of case.
    EXPECT_EQ(q.fieldByName("HR_PO_NAME").asString(), "부장");
    EXPECT_EQ(q.fieldByName("hr_next_po_month").asInteger(), 24);
    q.next();
    EXPECT_TRUE(q.fieldByName("hr_next_po_month").isNull());
    // A NULL cell reads as 0 through asInteger rather than throwing.
    EXPECT_EQ(q.fieldByName("hr_next_po_month").asInteger(), 0);
    q.next();
    q.next();
    // The third next moves past the last of the three rows, which is when eof turns true.
    EXPECT_TRUE(q.eof());
    q.first();
    EXPECT_EQ(q.field(0).view(), "A01");
    // Index 3 is one past the three selected columns. Out-of-range indexes and unknown names both
    // throw db::Error.
    EXPECT_THROW(q.field(3), db::Error);
    EXPECT_THROW(q.field(-1), db::Error);
    EXPECT_THROW(q.fieldByName("p_day"), db::Error);
    q.close();
    EXPECT_FALSE(q.active());
    // A closed query has no fields left to read.
    EXPECT_THROW(q.field(0), db::Error);
    q.close();   // harmless twice
}

TEST_F(QueryTest, AnEmptyResultReadsAsNulls) {
    db::Query q("q", &conn);
    // The table is empty, but the result still carries its two columns, so fields exist and read
    // as empty text and NULL.
    q.addSql("Select db_list, chk_vers from pointsdb.deviv_db_list Limit 1");
    q.open();
    EXPECT_EQ(q.recordCount(), 0u);
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.fieldByName("db_list").asString(), "");
    EXPECT_TRUE(q.field(1).isNull());
}

TEST_F(QueryTest, ExecSqlKeepsTheAffectedRowCount) {
    db::Query q("q", &conn);
    // Limit 1 changes only one of the two 'Y' rows. The text after # is a MySQL comment, which the
    // server ignores.
    q.addSql("UPDATE hr_position SET hr_use_yn = \"N\" WHERE hr_use_yn = \"Y\" Limit 1  #codekeep.exe[T0001]");
    q.execSql();
    EXPECT_EQ(q.rowsAffected(), 1u);
    q.clearSql();
    // No row matches, so the count drops to 0 instead of keeping the previous 1.
    q.addSql("UPDATE hr_position SET hr_use_yn = \"N\" WHERE hr_po_code = \"none\"");
    q.execSql();
    EXPECT_EQ(q.rowsAffected(), 0u);
    q.clearSql();
    q.addSql("INSERT INTO hr_position (hr_po_code) VALUES (\"A01\")");
    // The server refuses this insert, and a failed execSql leaves rowsAffected at 0 rather than at
    // the last count.
    EXPECT_THROW(q.execSql(), db::Error);
    EXPECT_EQ(q.rowsAffected(), 0u);
}

TEST_F(QueryTest, ReopeningRunsTheStatementAgain) {
    db::Query q("q", &conn);
    q.addSql("SELECT COUNT(*) cnt FROM hr_position");
    q.open();
    EXPECT_EQ(q.fieldByName("cnt").asInteger(), 3);
    ts::adminExecute("DELETE FROM zevidi.hr_position WHERE hr_po_code = 'B01'");
    // Opening an already open query runs the statement again: the count goes from 3 to 2 once B01
    // is deleted.
    q.open();
    EXPECT_EQ(q.fieldByName("cnt").asInteger(), 2);
}

TEST_F(QueryTest, MovingToAnotherConnectionKeepsTheStatement) {
    auto replica = ts::adminConnection(ts::kReplica2);
    db::Query q("q", &conn);
    q.addSql("SELECT @@server_id");
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 1);
    q.close();
    // The SQL text survives both close and a change of connection; only the server answering
    // differs (server id 1, then 3).
    q.setConnection(replica.get());
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 3);
    // With no connection set, both open and execSql throw.
    q.setConnection(nullptr);
    EXPECT_THROW(q.open(), db::Error);
    EXPECT_THROW(q.execSql(), db::Error);
}

TEST_F(QueryTest, AsIntegerAcceptsOnlyWholeNumbers) {
    struct Case { const char* sql; long long value; };
    // A leading plus sign is accepted, NULL reads as 0, and the largest long long value is still
    // accepted.
    const Case good[] = {{"SELECT 42", 42}, {"SELECT -7", -7}, {"SELECT '+3'", 3}, {"SELECT 0", 0},
                         {"SELECT NULL", 0}, {"SELECT 9223372036854775807", 9223372036854775807LL}};
    db::Query q("q", &conn);
    for (const Case& k : good) {
        q.clearSql();
        q.addSql(k.sql);
        q.open();
        EXPECT_EQ(q.field(0).asInteger(), k.value) << k.sql;
    }
    struct Bad { const char* sql; const char* text; };
    // The refused inputs are a fraction, empty text, letters, a leading blank, a value beyond long
    // long, a doubled sign, and text that merely contains digits.
    const Bad bad[] = {{"SELECT 4.5", "4.5"}, {"SELECT ''", ""}, {"SELECT 'abc'", "abc"}, {"SELECT ' 1'", " 1"},
                       {"SELECT '99999999999999999999'", "99999999999999999999"}, {"SELECT '+-1'", "+-1"},
                       {"SELECT 'X:20180426a: 2183:'", "X:20180426a: 2183:"}};
    for (const Bad& k : bad) {
        q.clearSql();
        q.addSql(k.sql);
        q.open();
        try {
            q.field(0).asInteger();
            ADD_FAILURE() << k.sql;
        } catch (const db::Error& e) {
            // Each refusal's message quotes the cell text exactly as it was read.
            EXPECT_EQ(std::string(e.what()), "'" + std::string(k.text) + "' is not a valid integer value");
        }
    }
}

TEST_F(QueryTest, MemTableTakesFieldsAndRowsOfAnOpenQuery) {
    db::MemTable vt("vtPosition");
    // Placeholder field that assign must replace with the query's columns.
    vt.setFieldDefs({{"old_field"}});
    int opened = 0, scrolled = 0;
    vt.afterOpen = [&](db::MemTable&) { ++opened; };
    // Adds the current record number on every scroll, so the total shows both how many scrolls
    // happened and on which rows.
    vt.afterScroll = [&](db::MemTable& t) { scrolled += t.recNo(); };

    db::Query q("qrysql", &conn);
    q.addSql("SELECT  hr_po_code, hr_po_name, hr_next_po_month, (SELECT 'x') mpst_code FROM hr_position "
             "ORDER BY hr_po_code");
    // Assigning from a query that is not open throws.
    EXPECT_THROW(vt.assign(q), db::Error);   // not open yet
    q.open();
    // The load the gateway performs: close, clear, assign, open, first.
    vt.close();
    vt.clear();
    vt.assign(q);
    vt.open();
    vt.first();
    // The query is closed before the checks, so the table must hold its own copy of fields and
    // rows.
    q.close();

    ASSERT_EQ(vt.fieldDefs().size(), 4u);
    EXPECT_EQ(vt.fieldDefs()[0].name, "hr_po_code");
    // required comes from the NOT NULL hr_po_code column, size 50 from varchar(50), Integer from
    // the month column, and readOnly from the computed mpst_code.
    EXPECT_TRUE(vt.fieldDefs()[0].required);
    EXPECT_EQ(vt.fieldDefs()[1].size, 50u);
    EXPECT_EQ(vt.fieldDefs()[2].type, db::FieldType::Integer);
    EXPECT_TRUE(vt.fieldDefs()[3].readOnly);
    EXPECT_EQ(vt.recordCount(), 3u);
    EXPECT_EQ(vt.recNo(), 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(scrolled, 2);   // open and first, both on row 1
    // locate moves the cursor to the matching row, so fieldByName then reads B01's name.
    ASSERT_TRUE(vt.locate("hr_po_code", "B01"));
    EXPECT_EQ(vt.fieldByName("hr_po_name").asString(), "사원");
}

}  // namespace
