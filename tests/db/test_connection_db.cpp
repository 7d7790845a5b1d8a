// The connection against the real servers: characters, NULLs, field definitions, counts, errors,
// settings, ownership.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "tests/support/support.h"

namespace ts = testsupport;

namespace {

// Builds the same uppercase hex the server's HEX() returns, two digits per byte with the high
// nibble first, so the test can compare stored bytes exactly; a byte 0xEA becomes "EA" and an
// empty input gives an empty string.
std::string hex(std::string_view s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Taking each byte as unsigned char keeps bytes above 0x7F from turning negative before the
    // shift and mask index the digit table.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Each test starts from the base DbTest setup and then gets an admin connection to the primary
// server in database "zevidi"; tests that count open connections reset c first so it does not add
// to the count.
class ConnectionTest : public ts::DbTest {
protected:
    void SetUp() override {
        ts::DbTest::SetUp();
        c = ts::adminConnection(ts::kPrimary, "zevidi");
    }
    std::unique_ptr<db::Connection> c;
};

// Each name is escaped, inserted under its own code, read back, and compared both as text and as
// hex. A character-set conversion that happens to round-trip to equal-looking text still fails on
// the bytes. The list covers emoji with joiners and skin-tone modifiers, quotes and a backslash, a
// long Hangul string and the empty string.
TEST_F(ConnectionTest, EveryCharacterIsStoredAsTyped) {
    std::string fifty;
    // Fifty copies of one three-byte syllable make 150 bytes but 50 characters, which is exactly
    // the 50-character size of the name column.
    for (int i = 0; i < 50; ++i) fifty += "가";
    const std::string names[] = {"부장", "팀장 😀", "한글 English 混合 ①", "quote \" ' \\ back", fifty, "🧑‍💼👍🏽", ""};
    int n = 0;
    for (const std::string& name : names) {
        // Codes run K0 to K6 in array order, so the fifty-syllable name is stored under K4.
        const std::string code = "K" + std::to_string(n++);
        // Only the name needs escape: the codes are built here from a letter and digits. Without
        // it, the quotes and backslash in the fourth name would end the SQL literal early.
        c->execute("INSERT INTO hr_position (hr_po_code, hr_po_name) VALUES ('" + code + "', '" +
                   db::Connection::escape(name) + "')");
        const db::RowSet rows =
            c->select("SELECT hr_po_name, HEX(hr_po_name), CHAR_LENGTH(hr_po_name) FROM hr_position "
                      "WHERE hr_po_code = '" + code + "'");
        ASSERT_EQ(rows.rowCount(), 1u) << name;
        EXPECT_EQ(rows.cell(0, 0), name);
        EXPECT_EQ(rows.cell(0, 1), hex(name)) << "the server holds other bytes than were sent";
    }
    // The server counting 50 for K4, not 150, shows it holds the value as multi-byte characters
    // rather than single bytes.
    EXPECT_EQ(ts::scalar(*c, "SELECT CHAR_LENGTH(hr_po_name) FROM hr_position WHERE hr_po_code = 'K4'"), "50");
}

// Inserts one row that leaves history unset, then checks what the result set reports for each
// column. Text sizes are in characters (3 and 50). The integer reports width 11, the datetime 19
// characters, and history 16777215, which is 2^24 − 1. The computed column is required and
// read-only because no table column backs it.
TEST_F(ConnectionTest, NullsAndFieldDefinitions) {
    c->execute("INSERT INTO hr_position (hr_po_code, hr_po_name, hr_next_po_month, p_day) "
               "VALUES ('A01', NULL, 24, '2018-04-26 09:30:00')");
    const db::RowSet rows = c->select(
        "SELECT hr_po_code, hr_po_name, hr_next_po_month, p_day, history, 1 one FROM hr_position");
    ASSERT_EQ(rows.rowCount(), 1u);
    struct Expect { const char* name; db::FieldType type; unsigned size; bool required; bool readOnly; };
    const Expect expected[] = {
        {"hr_po_code", db::FieldType::Text, 3, true, false},
        {"hr_po_name", db::FieldType::Text, 50, false, false},
        {"hr_next_po_month", db::FieldType::Integer, 11, false, false},
        {"p_day", db::FieldType::DateTime, 19, false, false},
        {"history", db::FieldType::Text, 16777215, true, false},
        {"one", db::FieldType::Integer, 1, true, true},   // an expression: read-only
    };
    // Checked first with ASSERT so that the loop's indexing into fields() by the expected count
    // cannot run past the end.
    ASSERT_EQ(rows.columnCount(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const db::FieldDef& f = rows.fields()[i];
        EXPECT_EQ(f.name, expected[i].name);
        EXPECT_EQ(f.type, expected[i].type) << f.name;
        EXPECT_EQ(f.size, expected[i].size) << f.name;
        EXPECT_EQ(f.required, expected[i].required) << f.name;
        EXPECT_EQ(f.readOnly, expected[i].readOnly) << f.name;
    }
    EXPECT_EQ(rows.cell(0, 0), "A01");
    EXPECT_TRUE(rows.isNull(0, 1));
    EXPECT_EQ(rows.cell(0, 2), "24");
    EXPECT_EQ(rows.cell(0, 3), "2018-04-26 09:30:00");
    EXPECT_FALSE(rows.isNull(0, 4));   // history defaults to the empty text, never NULL
    EXPECT_EQ(rows.cell(0, 4), "");
}

// execute returns the number of rows whose values actually changed, not rows matched: setting T1
// to 'x' again matches one row but returns 0. Before the LIMIT 1 update the rows hold 'x', 'x' and
// 'c', so setting 'z' changes whichever row it picks and returns 1.
TEST_F(ConnectionTest, AffectedRowsCountChangedRows) {
    c->execute("INSERT INTO hr_members (hr_m_code, hr_m_name) VALUES ('T1', 'a'), ('T2', 'b'), ('T3', 'c')");
    EXPECT_EQ(c->execute("UPDATE hr_members SET hr_m_name = 'x' WHERE hr_m_code IN ('T1', 'T2')"), 2u);
    EXPECT_EQ(c->execute("UPDATE hr_members SET hr_m_name = 'x' WHERE hr_m_code = 'T1'"), 0u);   // unchanged
    EXPECT_EQ(c->execute("UPDATE hr_members SET hr_m_name = 'y' WHERE hr_m_code = 'none'"), 0u);
    EXPECT_EQ(c->execute("UPDATE hr_members SET hr_m_name = 'z' WHERE hr_m_code <> '' LIMIT 1"), 1u);
    EXPECT_EQ(c->execute("DELETE FROM hr_members WHERE hr_m_code = 'T3'"), 1u);
}

// After two inserts into a fresh auto-increment table, the second row's id is 2. Both
// lastInsertId() and the server's own LAST_INSERT_ID() on the same connection report it.
TEST_F(ConnectionTest, LastInsertIdOfTheSameConnection) {
    c->execute("CREATE DATABASE scratch");
    c->execute("CREATE TABLE scratch.m_join (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10))");
    c->execute("INSERT INTO scratch.m_join (v) VALUES ('a')");
    EXPECT_EQ(c->execute("INSERT INTO scratch.m_join (v) VALUES ('b')"), 1u);
    EXPECT_EQ(c->lastInsertId(), 2u);
    EXPECT_EQ(ts::scalar(*c, "Select LAST_INSERT_ID()"), "2");
    // This connection is constructed but never connected, so asking it for an id throws rather
    // than returning 0.
    db::Connection idle("idle");
    EXPECT_THROW(idle.lastInsertId(), db::Error);
}

// Each bad statement must throw db::Error carrying the server error number, the five-character
// SQLSTATE and the exact statement text, with the server message in what(). The 1406 cases put 300
// syllables into the 50-character name and 'ABCD' into the 3-character code. The 1062 case is a
// two-row insert that repeats code 'Y'. The empty string must still reach the server and come back
// as 1065.
TEST_F(ConnectionTest, ServerErrorsCarryNumberStateAndStatement) {
    struct Case { std::string sql; unsigned code; const char* state; const char* text; };
    const Case cases[] = {
        {"SELEC 1", 1064, "42000", "You have an error in your SQL syntax"},
        {"INSERT INTO hr_position (hr_po_code, hr_po_name) VALUES ('X', REPEAT('가', 300))", 1406, "22001",
         "Data too long for column 'hr_po_name'"},
        {"INSERT INTO hr_position (hr_po_code) VALUES ('ABCD')", 1406, "22001", "hr_po_code"},
        {"SELECT * FROM no_such_table", 1146, "42S02", "doesn't exist"},
        {"INSERT INTO hr_position (hr_po_code, hr_po_name) VALUES ('Y', NULL), ('Y', NULL)", 1062, "23000",
         "Duplicate entry"},
        {"", 1065, "42000", "Query was empty"},
    };
    for (const Case& k : cases) {
        try {
            c->execute(k.sql);
            // Reached only if execute returned normally; gtest records the failure and the loop
            // goes on to the next case.
            ADD_FAILURE() << "no error for " << k.sql;
        } catch (const db::Error& e) {
            EXPECT_EQ(e.code(), k.code) << k.sql;
            EXPECT_EQ(e.sqlstate(), k.state) << k.sql;
            EXPECT_EQ(e.statement(), k.sql);
            EXPECT_NE(std::string(e.what()).find(k.text), std::string::npos) << e.what();
        }
    }
    // Nothing was half written, and the connection still works.
    EXPECT_EQ(ts::scalar(*c, "SELECT COUNT(*) FROM hr_position"), "0");
}

// Statements joined by ';' come back as error 1064, so the connection does not run several
// statements in one call. The zero count afterwards shows that neither the INSERT of the second
// case nor the UPDATE of the third took effect.
TEST_F(ConnectionTest, MultiStatementsAreRefusedByTheServer) {
    // Each const char* literal is copied into a fresh std::string for the iteration.
    for (const std::string sql : {"SELECT 1; SELECT 2",
                                  "INSERT INTO hr_members (hr_m_code, hr_m_name) VALUES ('M1', 'a'); DELETE FROM hr_members",
                                  "UPDATE hr_members SET hr_m_name = 'b';SELECT 1"}) {
        try {
            c->execute(sql);
            ADD_FAILURE() << "accepted: " << sql;
        } catch (const db::Error& e) {
            EXPECT_EQ(e.code(), 1064u) << sql;
        }
    }
    EXPECT_EQ(ts::scalar(*c, "SELECT COUNT(*) FROM hr_members"), "0");
    EXPECT_THROW(c->select("SELECT 1; SELECT 2"), db::Error);
}

// select() on a statement that yields no result set throws with code 0, which marks the error as
// raised by the client, with "no rows" in the message. The closing SELECT 1 shows the connection
// is still usable afterwards.
TEST_F(ConnectionTest, SelectOfAStatementWithoutRowsIsAnError) {
    try {
        c->select("UPDATE hr_members SET hr_m_name = 'x' WHERE hr_m_code = 'none'");
        ADD_FAILURE();
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), 0u);
        EXPECT_NE(std::string(e.what()).find("no rows"), std::string::npos);
    }
    EXPECT_EQ(ts::scalar(*c, "SELECT 1"), "1");
}

// The bind property picks the local address the client connects from, and the server shows that
// address after '@' in USER(). Any 127.x.x.x address is loopback, so .2 and .3 reach the same
// servers.
TEST_F(ConnectionTest, BindPropertyChoosesTheClientAddress) {
    const ts::Login admin = ts::adminLogin();
    struct Case { std::vector<std::string> props; std::string host, seenFrom; };
    const Case cases[] = {
        {{}, ts::kPrimary, "127.0.0.1"},
        {{"bind=127.0.0.2"}, ts::kPrimary, "127.0.0.2"},
        {{"bind=127.0.0.3"}, ts::kReplica1, "127.0.0.3"},
        {{}, ts::kReplica2, "127.0.0.1"},   // any loopback client looks like 127.0.0.1 otherwise
    };
    for (const Case& k : cases) {
        auto conn = ts::connectAs(admin.user, admin.password, k.host, {}, k.props);
        const auto who = ts::scalar(*conn, "Select User()").value_or("");
        // rfind takes the part after the last '@'. If there is no '@', npos + 1 wraps to 0 and the
        // whole string is compared, so the expectation fails visibly.
        EXPECT_EQ(who.substr(who.rfind('@') + 1), k.seenFrom) << who;
    }
}

// The wrong password yields error 1045 with SQLSTATE 28000, and the message names the user but
// must not echo the password. openCount is unchanged because the failed attempt leaves nothing
// counted as open.
TEST_F(ConnectionTest, WrongPasswordIsAccessDenied) {
    const int before = db::Connection::openCount();
    try {
        ts::connectAs("root", "wrong password");
        ADD_FAILURE();
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), 1045u);
        EXPECT_EQ(e.sqlstate(), "28000");
        EXPECT_NE(std::string(e.what()).find("Access denied for user 'root'"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("wrong password"), std::string::npos);
    }
    EXPECT_EQ(db::Connection::openCount(), before);
}

// With nothing listening on that address the attempt fails with client error 2002 and the host in
// the message. connect_timeout=2 bounds the wait if the attempt is not refused at once.
TEST_F(ConnectionTest, NoServerListeningIsAConnectError) {
    db::Connection none("none");
    none.hostName = "127.0.0.9";   // loopback, but no server there
    none.user = "root";
    none.properties = {"connect_timeout=2"};
    try {
        none.connect();
        ADD_FAILURE();
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), 2002u) << e.what();
        EXPECT_NE(std::string(e.what()).find("127.0.0.9"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(none.connected());
}

// Each case breaks one setting: an unknown protocol, an empty host, a codepage other than utf8, a
// non-numeric or zero timeout, or a property without '='. Each must throw with the offending text
// in the message. The unchanged openCount across all six shows that none of them left a connection
// counted.
TEST_F(ConnectionTest, BadSettingsAreRefusedBeforeConnecting) {
    const ts::Login admin = ts::adminLogin();
    struct Case { std::string protocol, host; std::vector<std::string> props; const char* text; };
    const Case cases[] = {
        {"postgresql-8", ts::kPrimary, {}, "Protocol 'postgresql-8' is not supported"},
        {"mysql-5", "", {}, "has no host name"},
        {"mysql-5", ts::kPrimary, {"codepage=latin1"}, "Unsupported codepage 'latin1'"},
        {"mysql-5", ts::kPrimary, {"connect_timeout=soon"}, "connect_timeout=soon"},
        {"mysql-5", ts::kPrimary, {"read_timeout=0"}, "read_timeout=0"},
        {"mysql-5", ts::kPrimary, {"codepage"}, "expected key=value"},
    };
    const int before = db::Connection::openCount();
    for (const Case& k : cases) {
        db::Connection conn("bad");
        conn.protocol = k.protocol;
        conn.hostName = k.host;
        conn.port = ts::dbPort();
        conn.user = admin.user;
        conn.password = admin.password;
        conn.properties = k.props;
        try {
            conn.connect();
            ADD_FAILURE() << k.text;
        } catch (const db::Error& e) {
            EXPECT_NE(std::string(e.what()).find(k.text), std::string::npos) << e.what();
        }
        EXPECT_FALSE(conn.connected());
    }
    EXPECT_EQ(db::Connection::openCount(), before);
}

// Codepage keys and values are accepted regardless of case and of spaces around '=', and utf8 is
// set up as utf8mb4 on the server. Unknown keys such as other_driver_option connect without error.
TEST_F(ConnectionTest, AcceptedSettingsConnect) {
    const ts::Login admin = ts::adminLogin();
    for (const char* cp : {"codepage=utf8", "codepage=UTF8MB4", "Codepage = utf8mb4"}) {
        auto conn = ts::connectAs(admin.user, admin.password, ts::kPrimary, "zevidi",
                                  {cp, "read_timeout=5", "write_timeout=5", "other_driver_option=1"});
        EXPECT_EQ(ts::scalar(*conn, "SELECT @@character_set_client"), "utf8mb4") << cp;
    }
}

// Leaving port at zero makes connect use the class-wide defaultPort. The test points it at the
// test server and puts the saved value back, because that static is shared with every later
// Connection.
TEST_F(ConnectionTest, DefaultPortAppliesWhenPortIsZero) {
    const unsigned saved = db::Connection::defaultPort();
    const ts::Login admin = ts::adminLogin();
    db::Connection conn("p0");
    conn.hostName = ts::kPrimary;
    conn.user = admin.user;
    conn.password = admin.password;
    db::Connection::setDefaultPort(ts::dbPort());
    conn.connect();
    EXPECT_EQ(ts::scalar(conn, "SELECT @@port"), std::to_string(ts::dbPort()));
    conn.disconnect();
    conn.disconnect();   // harmless twice
    EXPECT_FALSE(conn.connected());
    db::Connection::setDefaultPort(saved);
}

// Builds a small tree of owned connections. kept is made by createOwned on owner, grandchild is
// made by createOwned on kept, and the other two are held through OwnedConnection handles. Neither
// owner nor stranger ever connects, so openCount follows only the four connected children. Leaving
// the block destroys owner, which must close every child still owned, including grandchild through
// kept, bringing the count back to 0.
TEST_F(ConnectionTest, OwnedConnectionsDieWithTheirOwner) {
    // The fixture's connection is released first, or it would add one to every count below.
    c.reset();
    ASSERT_EQ(db::Connection::openCount(), 0);
    const ts::Login admin = ts::adminLogin();
    auto configure = [&](db::Connection& x) {
        x.hostName = ts::kPrimary;
        x.port = ts::dbPort();
        x.user = admin.user;
        x.password = admin.password;
    };
    {
        db::Connection owner("db_zevidi");
        db::Connection& kept = owner.createOwned("control");
        db::OwnedConnection freedEarly(owner, "temp");
        db::Connection& grandchild = kept.createOwned("inner");
        db::OwnedConnection leftWithOwner(owner, "lookup");
        for (db::Connection* x : {&kept, freedEarly.get(), &grandchild, leftWithOwner.get()}) {
            configure(*x);
            x->connect();
        }
        EXPECT_EQ(kept.owner(), &owner);
        EXPECT_TRUE(owner.owns(*freedEarly));
        EXPECT_EQ(db::Connection::openCount(), 4);

        // Moving a handle leaves the source empty, which it reports as false. Resetting the
        // moved-to handle then frees that one connection from its owner at once, so the count
        // drops from 4 to 3.
        db::OwnedConnection moved = std::move(freedEarly);
        EXPECT_FALSE(freedEarly);
        moved.reset();   // freed from its owner at once, and only once
        EXPECT_EQ(db::Connection::openCount(), 3);
        EXPECT_EQ(owner.owns(kept), true);

        db::Connection* left = leftWithOwner.get();
        leftWithOwner.leaveWithOwner();   // the owner frees it
        EXPECT_TRUE(owner.owns(*left));
        EXPECT_EQ(db::Connection::openCount(), 3);

        db::Connection stranger("other");
        owner.freeOwned(stranger);   // not its own: nothing happens
    }
    EXPECT_EQ(db::Connection::openCount(), 0);
}

// Opens a query on a connection that is then destroyed. The query must drop its pointer rather
// than keep a dangling one: connection() becomes null and open() throws. Attaching another
// connection lets the same SQL run again.
TEST_F(ConnectionTest, QueriesLetGoOfADestroyedConnection) {
    db::Query q("qrysql");
    {
        auto temp = ts::adminConnection();
        q.setConnection(temp.get());
        q.addSql("SELECT 1");
        q.open();
    }
    EXPECT_EQ(q.connection(), nullptr);
    EXPECT_THROW(q.open(), db::Error);
    EXPECT_EQ(q.sqlText(), "SELECT 1");   // the statement stays for the next connection
    q.setConnection(c.get());
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 1);
}

// Twenty rounds alternate between the replica (odd i) and the primary (even i). During each round
// exactly one connection is open. The query, declared after the connection, is destroyed first,
// and the count still ends at 0, so neither leaves a connection open.
TEST_F(ConnectionTest, ConnectionsAreNotLeaked) {
    c.reset();
    EXPECT_EQ(db::Connection::openCount(), 0);
    for (int i = 0; i < 20; ++i) {
        auto conn = ts::adminConnection(i % 2 ? ts::kReplica1 : ts::kPrimary);
        db::Query q("q", conn.get());
        q.addSql("SELECT @@server_id");
        q.open();
        EXPECT_EQ(db::Connection::openCount(), 1);
    }
    EXPECT_EQ(db::Connection::openCount(), 0);
}

}  // namespace
