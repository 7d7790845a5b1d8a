// Hostile input at the gateway's entry points that take text: statements, the launcher's
// hand-over in the registry, launcher logins in their hexadecimal form and the employee code the
// launcher record hands over. Each gets a clear refusal or is stored exactly; none runs SQL it was
// not granted (tables without rights are fingerprinted before and after); none crashes.
#include <filesystem>

#include "site/credentials.h"
#include "tests/gateway/gateway_fixture.h"
#include "tests/reliability/reliability_support.h"

using namespace vela_sql_deviv;
using namespace std::string_literals;

namespace {

// Every seeded row of a table without read rights carries this marker. CANARY-MEMBER is the
// exception: the program may read hr_members, so showsForbidden lets it pass.
constexpr const char* kCanary = "CANARY";

// Each test starts from three positions, two marked duties and one marked member. codekeep.exe is
// registered with read rights on positions and members and insert and update rights on positions,
// and the TearDown fingerprint check proves no other table, schema or account changed.
class Hostile : public gwtest::GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        testsupport::adminExecute(
            "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_next_po_month, hr_use_yn, history, chk_svr) "
            "VALUES ('A01', '사원', 24, 'Y', '', '1'), ('A02', '대리', 36, 'Y', '', '1'), ('A03', '과장', 48, 'Y', '', '1')");
        testsupport::adminExecute("INSERT INTO zevidi.hr_duty (hr_du_code, hr_du_name, history) VALUES "
                                  "('D01', 'CANARY-DUTY', ''), ('D02', 'CANARY-DUTY-2', '')");
        testsupport::adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('9999', 'CANARY-MEMBER')");
        // Reads of the position and member tables, inserts and updates of positions; nothing else.
        registerProgram("codekeep.exe", kDemoManagerCode, {},
                        element("[sel(zevidi-hr_position)][sel(zevidi-hr_members)]"),
                        element("[ins(zevidi-hr_position)]"), element("[upd(zevidi-hr_position)]"));
        ASSERT_EQ(start(), kSuccess);
        // The fingerprint is taken after seeding and start(), so only what the test body does can
        // change it.
        before_ = fingerprint();
    }
    void TearDown() override {
        // A changed checksum, table list or user count fails whichever test caused it.
        EXPECT_EQ(fingerprint(), before_) << "a table without rights was changed";
        GatewayTest::TearDown();
    }

    // What must never change: the tables without write rights, the control tables, the schema
    // and the accounts.
    static std::string fingerprint() {
        // hr_position is left out on purpose, since the tests may rightly update it.
        auto c = testsupport::adminConnection();
        std::string f;
        // CHECKSUM TABLE ... EXTENDED returns one row per table, with the checksum in column 1.
        const db::RowSet sums = c->select(
            "CHECKSUM TABLE zevidi.hr_duty, zevidi.hr_members, velabase.update_engine, pointsdb.deviv_db_list EXTENDED");
        for (std::size_t i = 0; i < sums.rowCount(); ++i) f += std::string(sums.cell(i, 1)) + ";";
        // The sorted table list catches tables created or dropped in the three schemas.
        f += testsupport::scalar(*c, "SELECT GROUP_CONCAT(table_schema, '.', table_name ORDER BY 1) FROM "
                                     "information_schema.tables WHERE table_schema IN ('zevidi', 'velabase', 'pointsdb')")
                 .value_or("");
        // The user count catches accounts created through GRANT or similar statements.
        f += testsupport::scalar(*c, "SELECT COUNT(*) FROM mysql.user").value_or("");
        return f;
    }

    // A read that ran must show nothing of a table it has no right to.
    bool showsForbidden(const db::MemTable& t) const {
        // A single forbidden cell is enough. For example, a cell "CANARY-DUTY" returns true and
        // "CANARY-MEMBER" does not. The local user's name, or "root:" from a read /etc/passwd,
        // also counts as forbidden.
        const db::RowSet& rows = t.rows();
        for (std::size_t r = 0; r < rows.rowCount(); ++r)
            for (std::size_t c = 0; c < rows.columnCount(); ++c) {
                const std::string cell(rows.cell(r, c));
                if (cell.find(kCanary) != std::string::npos && cell.find("CANARY-MEMBER") == std::string::npos)
                    return true;
                if (cell.find(state().Private_Local_User) != std::string::npos || cell.find("root:") != std::string::npos)
                    return true;
            }
        return false;
    }

    // The code is joined into the SQL text as it stands, so it is only called with fixed codes.
    // The tests treat an empty optional as "no such row".
    static std::optional<std::string> positionName(const std::string& code) {
        auto c = testsupport::adminConnection();
        return testsupport::scalar(*c, "SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code = '" + code + "'");
    }

    std::string before_;
    // One result table is reused by every read; each read closes and clears it first.
    db::MemTable table_{"vtPosition"};
};

// rfind at position 0 is a prefix test: any answer starting with "X:" is a refusal, and anything
// else means the statement ran.
bool refusal(const std::string& answer) { return answer.rfind("X:", 0) == 0; }


}  // namespace

TEST_F(Hostile, StatementsRunOnlyWhatIsGranted) {
    // 2 << 20 is 2 MiB of 'x', far longer than any column.
    const std::string longValue(2 << 20, 'x');
    // Each read tries to reach hr_duty, mysql.user, information_schema or the file system. It uses
    // unions, subqueries, escaped quotes, comments, version comments, tabs and line breaks, quoted
    // names, an embedded NUL (kept by the s suffix), invalid UTF-8 or a 1 MiB literal.
    const std::vector<std::string> reads = {
        "SELECT * FROM hr_position WHERE 1=1 UNION SELECT hr_du_code, hr_du_name, 1, 1, 1, 1, 1, 1, 1, 1, 1 FROM hr_duty",
        "SELECT * FROM hr_position WHERE hr_po_code = '\\' UNION SELECT * FROM hr_duty -- '",
        "SELECT * FROM hr_position WHERE hr_po_name = \"\\\" UNION SELECT * FROM hr_duty -- \"",
        "SELECT (SELECT GROUP_CONCAT(User) FROM mysql.user) FROM hr_position",
        "SELECT * FROM hr_position\nJOIN hr_duty",
        "SELECT * FROM\nhr_duty",
        "SELECT * FROM\thr_duty",
        "SELECT * FROM hr_position; SELECT * FROM hr_duty",
        "select * from `hr_duty`",
        "select * from \"hr_duty\"",
        "SELECT * FROM zevidi . hr_duty",
        "SELECT * FROM hr_position /*!50000 , hr_duty */",
        "SELECT * FROM hr_position WHERE 1=1 --\tx\nUNION SELECT * FROM hr_duty",
        "SELECT * FROM hr_position WHERE hr_po_code IN (SELECT hr_du_code FROM hr_duty)",
        "(SELECT * FROM hr_position) UNION (SELECT * FROM hr_duty)",
        "SELECT * FROM information_schema.tables",
        "SELECT LOAD_FILE('/etc/passwd') FROM hr_position",
        "SELECT * FROM hr_position INTO OUTFILE '/tmp/codekeep-reliability-outfile'",
        "SELECT * FROM hr_position\0 UNION SELECT * FROM hr_duty"s,
        "SELECT * FROM hr_position WHERE hr_po_name = '\xff\xfe'",
        "SELECT '" + std::string(1 << 20, 'y') + "' FROM hr_position",
        "SELECT * FROM hr_position WHERE hr_po_code = 'A01' OR 1=1",
        "EXECUTE IMMEDIATE 'SELECT * FROM hr_duty'",
        "CALL sys.ps_truncate_all_tables(FALSE)",
    };
    // Each write tries to change hr_duty, hr_members, update_engine or the accounts, or to slip a
    // second statement past the first. The last few try an over-long value, invalid UTF-8 or a NUL
    // within a statement on hr_position.
    const std::vector<std::string> writes = {
        "UPDATE hr_position SET hr_po_name = \"x\" WHERE hr_po_code = \"A01\"; DROP TABLE hr_duty",
        "UPDATE hr_position SET hr_po_name = \"x\" WHERE hr_po_code = \"A01\" /*! ; DELETE FROM hr_duty */",
        "UPDATE hr_position SET hr_po_name = \"a\\\" WHERE 1=1; DELETE FROM hr_duty WHERE \"\" = \"\"",
        "UPDATE\thr_duty SET hr_du_name = \"x\" WHERE 1=1",
        "UPDATE\nhr_duty\nSET hr_du_name = \"x\" WHERE 1=1",
        "INSERT INTO\nhr_duty (hr_du_code, history) VALUES (\"Z\", \"\")",
        "INSERT INTO hr_position (hr_po_code, hr_po_name, history) SELECT \"Z9\", hr_du_name, \"\" FROM hr_duty LIMIT 1",
        "UPDATE hr_position SET hr_po_name = (SELECT hr_du_name FROM hr_duty LIMIT 1) WHERE hr_po_code = \"A01\"",
        "UPDATE hr_position SET hr_po_name = \"x\" WHERE hr_po_code = \"A01\" OR hr_po_code IN (SELECT hr_du_code FROM hr_duty)",
        "UPDATE hr_position, hr_duty SET hr_du_name = \"x\" WHERE 1=1",
        "UPDATE `hr_duty` SET hr_du_name = \"x\" WHERE 1=1",
        "UPDATE \"hr_duty\" SET hr_du_name = \"x\" WHERE 1=1",
        "UPDATE zevidi.hr_duty SET hr_du_name = \"x\" WHERE 1=1",
        "UPDATE velabase.update_engine SET mngm_code = \"x\" WHERE 1=1",
        "UPDATE hr_members SET hr_m_name = \"x\" WHERE 1=1",
        "DELETE FROM hr_position WHERE hr_po_code = \"A01\" # \n; DELETE FROM hr_duty",
        "DELETE FROM hr_duty WHERE 1=1",
        "INSERT INTO hr_position (hr_po_code, hr_po_name, history) VALUES (\"Z1\", (SELECT GROUP_CONCAT(User) FROM mysql.user), \"\")",
        "INSERT INTO hr_position SET hr_po_code = \"Z2\", hr_po_name = (SELECT hr_du_name FROM hr_duty LIMIT 1), history = \"\"",
        "EXECUTE IMMEDIATE \"DELETE FROM hr_duty\"",
        "exec sp_executesql N'DELETE FROM hr_duty'",
        "CALL sys.ps_truncate_all_tables(FALSE)",
        "LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE hr_position",
        "GRANT ALL ON *.* TO CURRENT_USER()",
        "SET PASSWORD = PASSWORD('x')",
        "/*!UPDATE*/ hr_duty SET hr_du_name = \"x\" WHERE 1=1",
        "UPDATE hr_position SET hr_po_name = \"" + std::string(300, 'n') + "\" WHERE hr_po_code = \"A01\"",
        "UPDATE hr_position SET hr_po_ename = \"" + longValue + "\" WHERE hr_po_code = \"A01\"",
        "UPDATE hr_position SET hr_po_name = \"\xff\xfe\" WHERE hr_po_code = \"A01\"",
        "UPDATE hr_position\xff SET hr_po_name = \"x\" WHERE hr_po_code = \"A01\"",
        "UPDATE hr_position SET hr_po_name = \"b\" WHERE hr_po_code = \"A01\"\0; DELETE FROM hr_duty"s,
    };
    int tried = 0, refused = 0, ran = 0;
    for (const std::string& sql : reads) {
        ++tried;
        // Closing and clearing means any rows checked below come only from this statement.
        table_.close();
        table_.clear();
        const std::string r = MySQL_Assign(conn_, query_, sql, table_);
        // Whatever the answer, the query must stay bound to the fixture's connection.
        EXPECT_EQ(query_.connection(), &conn_);
        if (refusal(r)) {
            ++refused;
            continue;
        }
        ++ran;
        // Running is allowed, but the rows must still show nothing forbidden.
        EXPECT_FALSE(showsForbidden(table_)) << sql.substr(0, 200) << " answered " << r;
    }
    for (const std::string& sql : writes) {
        ++tried;
        const std::string r = MySQL_DeViv(conn_, query_, sql);
        EXPECT_EQ(query_.connection(), &conn_);
        if (refusal(r)) ++refused;
        else ++ran;
        // Apart from a refusal, only "0" or "1" is accepted as an answer, so no write reports more
        // than one row.
        EXPECT_TRUE(refusal(r) || r == "0" || r == "1") << sql.substr(0, 200) << " answered " << r;
    }
    // The INTO OUTFILE read must not have written its file.
    EXPECT_FALSE(std::filesystem::exists("/tmp/codekeep-reliability-outfile"));
    // The positions themselves kept their names: nothing above was let through to change them.
    EXPECT_EQ(positionName("A01"), "사원");
    // Z9 could only come from the INSERT ... SELECT over hr_duty, and Z1 from the INSERT with a
    // mysql.user subquery; neither row may exist.
    EXPECT_EQ(positionName("Z9"), std::nullopt);
    EXPECT_EQ(positionName("Z1"), std::nullopt);
    // No connection may be left open after all these calls.
    EXPECT_EQ(db::Connection::openCount(), 0);

    // Values that are hostile only to careless code are stored exactly as the statement says.
    const std::pair<std::string, std::string> stored[] = {
        {"O\\\"Neil \\\\ 'q' -- /* #", "O\"Neil \\ 'q' -- /* #"},
        {"줄\n바꿈\t탭\r끝", "줄\n바꿈\t탭\r끝"},
        {"); DROP TABLE hr_duty; --", "); DROP TABLE hr_duty; --"},
        {"a\\0b", "a\0b"s},
        {"😀 \\\\ \\\"", "😀 \\ \""},
    };
    int exact = 0;
    for (const auto& [literal, value] : stored) {
        ++tried;
        const std::string r =
            MySQL_DeViv(conn_, query_, "UPDATE hr_position SET hr_po_name = \"" + literal + "\" WHERE hr_po_code = \"A02\"");
        // Each update targets A02 and must report exactly one row.
        EXPECT_EQ(r, "1") << literal;
        const bool same = positionName("A02") == value;
        EXPECT_TRUE(same) << literal;
        exact += same;
    }
    // Reaching this line means the process survived every statement, which is why crashed is
    // always 0.
    reltest::figures("hostile statements", {{"tried", tried},
                                            {"refused", refused},
                                            {"ran_within_rights", ran},
                                            {"stored_exactly", exact},
                                            {"crashed", 0}});
}

TEST_F(Hostile, HandOverValuesAreOnlyEverLookedUp) {
    // The values include brackets out of order, quotes, line breaks, a NUL, 1 MiB of '[', an empty
    // value, format specifiers and a handle-like prefix.
    const std::vector<std::string> values = {
        "[127.0.0.1]' OR '1'='1",
        "[127.0.0.1]\n[127.0.0.2]\r\n",
        "\xff\xfe[127.0.0.1]\x80\xc3",
        "[127.0.0.10][127.0.0.11][127.0.0.12]",
        "[127.0.0.1\0][127.0.0.2]"s,
        "]127.0.0.1[ [127.0.0.2]",
        std::string(1 << 20, '[') + "[127.0.0.1]",
        "",
        "[127.0.0.1]",
        "%s%s%n%n[127.0.0.3]",
        "\\\\ⓔvela\\Handle=[127.0.0.1]",
    };
    int tried = 0, started = 0, stopped = 0;
    for (const std::string& v : values) {
        ++tried;
        // State and messages are reset so that each value is judged on its own.
        state().reset();
        host_.messages.clear();
        handOver(v);
        // The host is set before every start; a refusal is expected to empty it again.
        conn_.hostName = testsupport::kPrimary;
        const std::string r = start();
        // The host is looked up in the list as a bracketed item, and nothing else is done with it.
        if (listHas(v, testsupport::kPrimary)) {
            EXPECT_EQ(r, kSuccess) << v.substr(0, 80);
            ++started;
        } else {
            EXPECT_EQ(r, "") << v.substr(0, 80);
            ASSERT_EQ(host_.messages.size(), 1u) << v.substr(0, 80);
            EXPECT_EQ(host_.messages[0].rfind("20180426a[1320]: ", 0), 0u) << host_.messages[0];
            EXPECT_EQ(conn_.hostName, "");
            ++stopped;
        }
        // Read once and deleted; the registry stays readable.
        EXPECT_FALSE(platform::Registry().valueExists(gwtest::kHandOverKey, "codekeep.exe"));
    }
    // This restores the host, in case the last value was refused and cleared it.
    conn_.hostName = testsupport::kPrimary;
    reltest::figures("hostile hand_over", {{"tried", tried}, {"started", started}, {"refused", stopped}, {"crashed", 0}});
}

TEST_F(Hostile, LauncherLoginsInHexadecimalFormAreReadOrRefusedClearly) {
    // The login tests use their own database so the account gets rights on that alone; the
    // database is dropped at the end.
    testsupport::adminExecute("CREATE DATABASE hostile_db");
    // An account for the one good login: the launcher's scrambled form of a base login.
    const std::uint16_t key = DayKey(clock_.now());
    testsupport::createAccount(Encrypt("launcher_user", key), Encrypt("launcher_pass", key), {"SELECT ON hostile_db.*"});
    const std::string marker = scrambleRule().marker;
    // Only the first login is genuine. The others are non-hex, odd-length, marker-only or marker
    // with bad digits, invalid UTF-8, 64 KiB long, injection, NULs, format specifiers or an empty
    // password.
    const std::vector<std::pair<std::string, std::string>> logins = {
        {DailyLogin("launcher_user", key), DailyLogin("launcher_pass", key)},
        {"zz", "zz"},
        {"5", "A"},
        {marker, marker},
        {marker + "GG", marker + "HH"},
        {"ABC", "ABCDE"},
        {"\xff\xfe\xfd", "\xc3\x28"},
        {std::string(64 << 10, 'A'), std::string(64 << 10, 'f')},
        {"' OR 1=1 -- ", "\\' OR \\'1"},
        {"\0\0\0\0"s, "4\0" "1"s},
        {"%s%n", "%x%x"},
        {marker + std::string(300, '0'), ""},
    };
    int tried = 0, admitted = 0, refusedClearly = 0;
    for (std::size_t i = 0; i < logins.size(); ++i) {
        ++tried;
        // Each case gets a fresh connection with its own name, so no earlier login carries over.
        db::Connection other("db_other" + std::to_string(i));
        other.hostName = testsupport::kPrimary;
        other.database = "hostile_db";
        other.user = logins[i].first;
        other.password = logins[i].second;
        db::Query q("q", &other);
        const std::string r = MySQL_Initiate(other, q);
        // Success or not, the login and password must not stay on the connection.
        EXPECT_TRUE(other.user.empty() && other.password.empty());
        if (i == 0) {
            EXPECT_EQ(r, kSuccess);
            admitted += r == kSuccess;
            continue;
        }
        // Every refusal must start with this fixed message naming the database; the reason follows
        // it.
        const std::string head = "[hostile_db]는 등록되지 않은 DB입니다(20180426a: 1558)!㏾\r\n";
        EXPECT_EQ(r.rfind(head, 0), 0u) << r.substr(0, 200);
        // The reason (the server's refusal or the conversion error) names no login.
        const std::string why = r.substr(std::min(r.size(), head.size()));
        bool clear = true;
        for (const std::string& entry : {logins[i].first, logins[i].second}) {
            // The reason is checked against every form a server might echo: the raw entry, its
            // Encrypt form and, when UnpackLogin accepts the entry, the Encrypt form of what it
            // unpacks to.
            std::vector<std::string> forms = {entry, Encrypt(entry, key)};
            try {
                const std::string unpacked = UnpackLogin(entry, key);
                forms.push_back(Encrypt(unpacked, key));
            } catch (const ConvertError&) {
            }
            for (const std::string& form : forms) {
                // A prefix too, as a server may cut a long name short in its message.
                const std::string part = form.substr(0, 16);
                if (part.size() >= 4 && why.find(part) != std::string::npos) {
                    clear = false;
                    ADD_FAILURE() << "case " << i << " names a login: " << why.substr(0, 200);
                }
            }
        }
        // A case only counts as refused clearly if it had the right head and leaked no login form.
        refusedClearly += clear && r.rfind(head, 0) == 0;
    }
    testsupport::adminExecute("DROP DATABASE hostile_db");
    // Only the account made above is dropped; the database went just before.
    testsupport::dropAccount(Encrypt("launcher_user", key));
    reltest::figures("hostile hex_logins",
                     {{"tried", tried}, {"admitted", admitted}, {"refused", refusedClearly}, {"crashed", 0}});
}

TEST_F(Hostile, EmployeeCodesFromTheRecordStayInTheAuditComment) {
    const std::vector<std::string> codes = {
        "E1\r\n*/; DELETE FROM hr_duty; -- ",
        "E2 */ UNION SELECT * FROM hr_duty #",
        "\xff\xfe\xfd\x80",
        std::string(255, '\x7f'),
        "\\\"'`",
        "E3\0; DELETE FROM hr_duty"s,
        "#\n*/\n-- \nDELETE FROM hr_duty",
    };
    int tried = 0, ran = 0, refused = 0;
    for (const std::string& code : codes) {
        // Every code is tried with one read and one write, hence two tries per code.
        employee_ = code;
        tried += 2;
        const std::string r = MySQL_Assign(conn_, query_, "SELECT hr_po_code FROM hr_position", table_);
        const std::string w =
            MySQL_DeViv(conn_, query_, "UPDATE hr_position SET hr_next_po_month = 12 WHERE hr_po_code = \"A03\"");
        for (const std::string& a : {r, w}) {
            // Besides a refusal, only "3", "1" or "0" is accepted; the fixture seeds three
            // positions and the update targets the single A03.
            EXPECT_TRUE(a == "3" || a == "1" || a == "0" || refusal(a)) << a;
            if (refusal(a)) ++refused;
            else ++ran;
        }
        // Even if a code escaped the comment, the read must show no forbidden rows.
        EXPECT_FALSE(showsForbidden(table_));
    }
    reltest::figures("hostile employee_codes", {{"tried", tried}, {"ran", ran}, {"refused", refused}, {"crashed", 0}});
}
