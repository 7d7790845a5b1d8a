// The access archive on the test servers: deviv-admin audit collect, verify and report run
// in-process, each server writing its audit records to a fresh file of the test's own.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "db/error.h"
#include "db/memtable.h"
#include "admin/audit_log.h"
#include "admin/commands.h"
#include "site/credentials.h"
#include "gateway/statement_scan.h"
#include "tests/gateway/gateway_fixture.h"

using namespace testsupport;
namespace gw = vela_sql_deviv;
namespace audit = deviv_admin::audit;

namespace {

// Real local time, not the fixture clock; tm counts years from 1900 and months from 0, hence the
// additions.
platform::LocalTime systemNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// This file's own result type, filled by admin() below without the secret checks of the admin
// fixture.
struct Outcome {
    int rc = -1;
    std::string out, err;
};

using Row = std::map<std::string, std::string>;

// RFC 4180 as the report writes it (after its byte order mark).
std::vector<Row> readCsv(std::string text) {
    // A UTF-8 byte order mark is removed only at the very start.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // Parsing begins with one line holding one empty cell, so text without commas or newlines
    // still yields a cell.
    std::vector<std::vector<std::string>> lines(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        auto& cell = lines.back().back();
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote and i skips its second half; a
            // newline inside quotes stays in the cell, which keeps multi-line statements whole.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += text[++i];
            else if (c == '"') quoted = false;
            else cell += c;
        } else if (c == '"') quoted = true;
        else if (c == ',') lines.back().emplace_back();
        else if (c == '\r') continue;
        else if (c == '\n') lines.emplace_back(1);
        else cell += c;
    }
    std::vector<Row> rows;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        // A line whose cell count differs from the header's is dropped, such as the single empty
        // cell after a final newline.
        if (lines[l].size() != lines[0].size()) continue;
        Row r;
        // Cells are keyed by header name; with a repeated header the last column wins.
        for (std::size_t k = 0; k < lines[0].size(); ++k) r[lines[0][k]] = lines[l][k];
        rows.push_back(std::move(r));
    }
    return rows;
}

class AuditArchive : public gwtest::GatewayTest {
protected:
    void SetUp() override {
        // Set before the base setup, so everything the fixture derives from the clock matches the
        // stamps the servers write.
        clock_.set(systemNow());   // the servers stamp their records with the real time
        GatewayTest::SetUp();
        adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('2026000777', '김하늘'), ('2018000001', 'Manager')");
        adminExecute("INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, "
                     "hr_use_yn, mpst_code, history, chk_svr) VALUES ('A01', '사원', 'Staff', 24, 'Y', '2026000777', "
                     "'', '1'), ('A02', '대리', 'Assistant', 36, 'Y', '2026000777', '', '1')");
        // The replicas must hold the inserted rows before a test reads them.
        waitForReplicas();
        settingsFile_ = tmp_.file("site.conf");
        writeSettings(platform::siteSettings(), settingsFile_);
        settingsEnv_.emplace("CODEKEEP_SETTINGS", settingsFile_);
        ownerFile_ = tmp_.file("archive.cnf");
        for (const auto& host : kHosts) {
            auto c = adminConnection(host);
            // Each server's audit path from before the test, restored in TearDown.
            formerPath_[host] = *scalar(*c, "SELECT @@server_audit_file_path");
            std::filesystem::create_directories(tmp_.file(host));
            // Each host writes into its own fresh directory under the test's temporary folder.
            logTo(host);
        }
        // Runs before any test step; the setup fails fatally if it does not exit 0.
        const auto o = admin({"audit", "--owner-file", ownerFile_, "owner"});
        ASSERT_EQ(o.rc, 0) << o.err;
    }

    void TearDown() override {
        // Logging is switched back on as well, because a test may turn it off.
        for (const auto& [host, path] : formerPath_) {
            try {
                auto c = adminConnection(host);
                c->execute("SET GLOBAL server_audit_logging = ON");
                c->execute("SET GLOBAL server_audit_file_path = " + db::literal(path));
            } catch (const std::exception&) {   // a server a test stopped is started by the next reset
            }
        }
        GatewayTest::TearDown();
    }

    void logTo(const std::string& host) {
        adminConnection(host)->execute("SET GLOBAL server_audit_file_path = " + db::literal(auditFile(host)));
    }
    std::string auditFile(const std::string& host) const { return tmp_.file(host) + "/server_audit.log"; }

    Outcome admin(std::vector<std::string> args) {
        std::ostringstream out, err;
        Outcome r;
        r.rc = deviv_admin::runDevivAdmin(args, out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
    // Every audit command carries the same owner file as the setup used.
    Outcome audit(const std::string& command, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"audit", "--owner-file", ownerFile_, command};
        args.insert(args.end(), more.begin(), more.end());
        return admin(args);
    }
    Outcome collect() { return audit("collect"); }

    // The current real month as "YYYY-MM".
    static std::string month() { return systemNow().format("%Y-%m"); }

    // The default month is evaluated on each call, and the CSV is written to one fixed file that
    // later calls overwrite.
    std::vector<Row> reportRows(const std::string& m = month()) {
        const std::string csv = tmp_.file("report.csv");
        const auto r = audit("report", {"--month", m, "--csv", csv});
        EXPECT_EQ(r.rc, 0) << r.err;
        return readCsv(slurp(csv));
    }

    // The day's login as a clerk could take it: derived from the settings file.
    gw::BaseLogin daysLogin() const {
        // Loading the settings replaces the process-wide site settings as a side effect before the
        // login is derived.
        platform::setSiteSettings(platform::SiteSettings::load(settingsFile_));
        return gw::dailyLoginPair("", 1, systemNow());
    }

    // The servers' own records of a statement that ends as given, once they are written.
    std::vector<std::pair<std::string, audit::ServerRecord>> serverSaw(const std::string& tail) const {
        std::vector<std::pair<std::string, audit::ServerRecord>> found;
        // found is cleared on each try, so records seen on an earlier try are not counted twice;
        // waitFor repeats until one is found.
        waitFor([&] {
            found.clear();
            for (const auto& host : kHosts)
                for (const auto& f : audit::auditFilesOldestFirst(auditFile(host))) {
                    std::istringstream in(slurp(f));
                    for (std::string line; std::getline(in, line);)
                        if (auto r = audit::parseServerLine(line);
                            r && r->operation == "QUERY" && r->object.size() >= tail.size() &&
                            r->object.compare(r->object.size() - tail.size(), tail.size(), tail) == 0)
                            found.emplace_back(host, *r);
                }
            return !found.empty();
        });
        return found;
    }

    // A record in the shape the gateway writes.
    static void gatewayEvent(const std::string& statement, const std::string& action, const std::string& server,
                             const std::string& connectionId, const std::string& at = {},
                             const std::string& employee = "2026000777") {
        // logged_at is written only when a time is given, and connectionId is placed unquoted as a
        // number.
        adminExecute("INSERT INTO accesslog.gateway_events (" + std::string(at.empty() ? "" : "logged_at, ") +
                     "employee, program, workstation, server, db_user, connection_id, action, tables_used, row_count, "
                     "subject_keys, statement) VALUES (" + (at.empty() ? "" : db::literal(at) + ", ") +
                     db::literal(employee) + ", 'codekeep.exe', '127.0.5.10', " + db::literal(server) + ", 'daily', " +
                     connectionId + ", " + db::literal(action) + ", 'zevidi.hr_position', 2, 'A01,A02', " +
                     db::literal(statement) + ")");
    }
    static std::string tagged(const std::string& statement) {
        // Adds the gateway's audit tag for this program and employee, so the statement reads as
        // one the gateway sent.
        return statement + gw::auditTag("mysql-5", "codekeep.exe", "2026000777");
    }
    // The source name a server's records carry in the archive: host, a colon, then the port.
    static std::string serverName(const std::string& host) { return host + ":" + std::to_string(dbPort()); }
    // The default condition "1" counts every record.
    static std::string count(const std::string& where = "1") {
        auto c = adminConnection();
        return *scalar(*c, "SELECT COUNT(*) FROM accessarchive.records WHERE " + where);
    }

    const std::vector<std::string> kHosts{kPrimary, kReplica1, kReplica2};
    std::string settingsFile_, ownerFile_;
    std::optional<ScopedEnv> settingsEnv_;
    std::map<std::string, std::string> formerPath_;
    // Receives the rows that MySQL_Assign reads.
    db::MemTable table_{"vtPosition"};
};

TEST_F(AuditArchive, TheDaysLoginUsedAroundTheGatewayIsABypassWithStatementTimeAndAddress) {
    // The program reads through the gateway, which records the read itself.
    ASSERT_EQ(start(), "Success: 20180426a");
    const std::string read = "SELECT hr_po_code, hr_po_name FROM hr_position";
    // "2" is the row count: the two positions inserted in SetUp.
    ASSERT_EQ(gw::MySQL_Assign(conn_, query_, read, table_), "2");
    const auto seen = serverSaw(tagged(read));
    ASSERT_EQ(seen.size(), 1u);

    // A clerk with the day's login goes straight at the primary, from an admitted address and
    // from one no workstation rule admits.
    const auto login = daysLogin();
    const std::string around = "UPDATE hr_position SET hr_po_name = 'it''s, \"odd\"\nname' WHERE hr_po_code = 'A01'";
    connectAs(login.user, login.pass, kPrimary, "zevidi")->execute(around);
    connectAs(login.user, login.pass, kPrimary, "zevidi", {"bind=127.0.9.9"})->select("SELECT 1");

    const auto c = collect();
    ASSERT_EQ(c.rc, 0) << c.err;
    const auto rows = reportRows();
    std::vector<Row> bypass, unknown, gateway;
    for (const auto& r : rows) {
        if (r.at("kind") == "bypass") bypass.push_back(r);
        if (r.at("kind") == "unknown workstation") unknown.push_back(r);
        if (r.at("kind") == "gateway") gateway.push_back(r);
    }
    // The gateway's own start statements and its tagged read are no bypass; the two of the clerk are.
    ASSERT_EQ(bypass.size(), 2u) << c.out;
    // The UPDATE ran first, so it heads the bypass rows.
    EXPECT_EQ(bypass[0].at("statement"), around);
    EXPECT_EQ(bypass[0].at("workstation"), "127.0.0.1");
    // The login is a secret: the report names it by its selector and day.
    EXPECT_EQ(bypass[0].at("db_user"), "daily general " + systemNow().format("%Y-%m-%d"));
    EXPECT_EQ(bypass[0].at("at").substr(0, 10), systemNow().format("%Y-%m-%d"));
    EXPECT_EQ(bypass[1].at("statement"), "SELECT 1");
    EXPECT_EQ(bypass[1].at("workstation"), "127.0.9.9");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].at("workstation"), "127.0.9.9");
    ASSERT_EQ(gateway.size(), 1u);
    // The gateway row carries the statement exactly as the server recorded it, tag included.
    EXPECT_EQ(gateway[0].at("statement"), seen[0].second.object);
    EXPECT_EQ(gateway[0].at("action"), "조회");

    // The printed report puts them first, in Korean, with the statement; the page draws the days.
    const std::string html = tmp_.file("report.html");
    const auto text = audit("report", {"--month", month(), "--html", html});
    ASSERT_EQ(text.rc, 0) << text.err;
    // The printed summary counts the two bypass statements.
    EXPECT_NE(text.out.find("게이트웨이 우회 (bypass): 2건"), std::string::npos) << text.out;
    EXPECT_LT(text.out.find("UPDATE hr_position"), text.out.find("[직원별 집계]"));
    const std::string page = slurp(html);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // The apostrophes and double quotes of the statement appear as HTML entities.
    EXPECT_NE(page.find("&#39;it&#39;&#39;s, &quot;odd&quot;"), std::string::npos) << "the statement, escaped";
    // Every output the report wrote is searched: text, page and CSV.
    for (const auto& secret : {login.user, login.pass})
        for (const auto& shown : {text.out, page, slurp(tmp_.file("report.csv"))})
            EXPECT_EQ(shown.find(secret), std::string::npos) << "a daily login was shown";
}

TEST_F(AuditArchive, AGatewayRecordTheRightsWouldRefuseIsForged) {
    // The program may only read hr_position, hr_duty and hr_members.
    const std::string server = serverName(kPrimary);
    // Only the first case and the refused one ("거부") should count as gateway records. The rest are
    // writes by a read-only program, a read outside its rights, a tag naming another employee, and
    // an untagged statement.
    struct Case {
        std::string statement, action;
        bool forged;
    } cases[] = {
        {tagged("SELECT hr_po_code FROM hr_position"), "조회", false},
        {tagged("DELETE FROM hr_position WHERE hr_po_code = 'A01' Limit 1"), "삭제", true},
        {tagged("UPDATE hr_position SET hr_po_name = 'x' WHERE hr_po_code = 'A01' Limit 1"), "수정", true},
        {tagged("SELECT * FROM mysql.user"), "조회", true},
        {"SELECT hr_po_code FROM hr_position" + gw::auditTag("mysql-5", "codekeep.exe", "9999999999"), "조회", true},
        {"SELECT hr_po_code FROM hr_position", "조회", true},
        {tagged("DELETE FROM hr_position WHERE hr_po_code = 'A01' Limit 1"), "거부", false},
    };
    // Each case gets its own connection id, starting at 900001.
    long id = 900000;
    for (const auto& k : cases) gatewayEvent(k.statement, k.action, server, std::to_string(++id));
    const auto c = collect();
    ASSERT_EQ(c.rc, 0) << c.err;
    const auto rows = reportRows();
    for (const auto& k : cases) {
        int found = 0;
        for (const auto& r : rows)
            if (r.at("statement") == k.statement && r.at("action") == k.action) {
                ++found;
                // On failure the row's reason is printed next to the statement.
                EXPECT_EQ(r.at("kind"), k.forged ? "forged" : "gateway") << k.statement << " " << r.at("why");
                if (k.forged) {
                    EXPECT_FALSE(r.at("why").empty());
                }
            }
        // Each case must appear exactly once in the report.
        EXPECT_EQ(found, 1) << k.statement;
    }
}

TEST_F(AuditArchive, CollectingTwiceAndAfterRotationLoadsEachRecordOnce) {
    const auto login = daysLogin();
    connectAs(login.user, login.pass, kPrimary, "zevidi")->select("SELECT 'first'");
    gatewayEvent(tagged("SELECT 1"), "조회", serverName(kPrimary), "1");
    auto c = collect();
    ASSERT_EQ(c.rc, 0) << c.err;
    // The backslashes escape the quotes inside the SQL literal, so the object matched is SELECT
    // 'first'.
    EXPECT_EQ(count("object = 'SELECT \\'first\\''"), "1");

    c = collect();
    ASSERT_EQ(c.rc, 0) << c.err;
    EXPECT_EQ(count("object = 'SELECT \\'first\\''"), "1");
    // Each statement a server logged is in the archive once (its own query id on its connection).
    const auto twice = [] {
        // Groups QUERY records by source, connection and query id; any group with more than one
        // row is a duplicate load.
        return *scalar(*adminConnection(), "SELECT COUNT(*) FROM (SELECT 1 FROM accessarchive.records WHERE operation "
                                           "= 'QUERY' GROUP BY source, connection_id, query_id HAVING COUNT(*) > 1) d");
    };
    EXPECT_EQ(twice(), "0");

    // The plugin renames the file on rotation: what was loaded from it is known by its content.
    adminConnection(kPrimary)->execute("SET GLOBAL server_audit_file_rotate_now = ON");
    // After the rotation the primary has two files: the renamed one and the new current one.
    ASSERT_TRUE(waitFor([&] { return audit::auditFilesOldestFirst(auditFile(kPrimary)).size() == 2; }));
    connectAs(login.user, login.pass, kPrimary, "zevidi")->select("SELECT 'second'");
    // Waits until the server has written the second statement before collecting.
    serverSaw("SELECT 'second'");
    c = collect();
    ASSERT_EQ(c.rc, 0) << c.err;
    EXPECT_EQ(count("object = 'SELECT \\'first\\''"), "1");
    EXPECT_EQ(count("object = 'SELECT \\'second\\''"), "1");
    // Three collections, and the one gateway event is still in the archive once.
    EXPECT_EQ(count("source LIKE 'gateway@%'"), "1");
    EXPECT_EQ(twice(), "0");
}

TEST_F(AuditArchive, VerifyNamesTheRecordAnAdministratorAlteredRemovedOrInserted) {
    // Five gateway events on days 1 to 5 of one fixed month, which the collection should then
    // close.
    for (int i = 1; i <= 5; ++i)
        gatewayEvent(tagged("SELECT " + std::to_string(i)), "조회", serverName(kPrimary), std::to_string(i),
                     "2026-11-0" + std::to_string(i) + " 10:00:00");
    auto c = collect();
    ASSERT_EQ(c.rc, 0) << c.err;
    EXPECT_NE(c.out.find("month 2026-11 closed"), std::string::npos) << c.out;
    auto v = audit("verify");
    ASSERT_EQ(v.rc, 0) << v.err;
    // Only the first line is checked: it should begin with the month and the record count 5.
    const auto kept = v.out.substr(0, v.out.find('\n'));
    EXPECT_EQ(kept.substr(0, 10), "2026-11 5 ");
    // The whole verify output is saved so that later runs can be compared with it through
    // --expect.
    std::ofstream(tmp_.file("kept")) << v.out;

    // Collecting again neither changes a closed month nor adds to it.
    c = collect();
    // Passing against the saved output shows that the second collection left the closed month as
    // it was.
    EXPECT_EQ(audit("verify", {"--expect", tmp_.file("kept")}).rc, 0);

    auto a = adminConnection();
    const auto id = [&](int n) {
        return *scalar(*a, "SELECT id FROM accessarchive.records WHERE month = 202611 AND object = " +
                               db::literal(tagged("SELECT " + std::to_string(n))));
    };
    const std::string second = id(2), fourth = id(4);
    // Record #2 is altered, #4 removed and a new record inserted, each of which verify should name
    // separately.
    a->execute("UPDATE accessarchive.records SET object = " + db::literal(tagged("SELECT 99")) + " WHERE id = " + second);
    a->execute("DELETE FROM accessarchive.records WHERE id = " + fourth);
    a->execute("INSERT INTO accessarchive.records (month, source, file_id, line, at, operation, object, subject_keys) "
               "VALUES (202611, 'gateway@x', 0, 77, '2026-11-05 11:00:00', '조회', 'SELECT 7', '')");
    v = audit("verify", {"--month", "2026-11"});
    // Verify fails with exit 1 and names all three changes.
    EXPECT_EQ(v.rc, 1);
    EXPECT_NE(v.err.find("month 2026-11: record #2 (id " + second), std::string::npos) << v.err;
    EXPECT_NE(v.err.find("was altered"), std::string::npos) << v.err;
    EXPECT_NE(v.err.find("record #4"), std::string::npos) << v.err;
    EXPECT_NE(v.err.find("was removed"), std::string::npos) << v.err;
    EXPECT_NE(v.err.find("SELECT 7 was inserted"), std::string::npos) << v.err;

    // An administrator who also rewrites the chain is caught by the digests kept elsewhere.
    a->execute("DELETE FROM accessarchive.links WHERE month = 202611");
    a->execute("DELETE FROM accessarchive.seals WHERE month = 202611");
    a->execute("DELETE FROM accessarchive.records WHERE month = 202611 AND line = 77");
    c = collect();   // closes the month again over what is there now
    EXPECT_EQ(audit("verify").rc, 0);
    v = audit("verify", {"--expect", tmp_.file("kept")});
    EXPECT_EQ(v.rc, 1);
    EXPECT_NE(v.err.find("month 2026-11: its digest"), std::string::npos) << v.err;
}

TEST_F(AuditArchive, ABrokenAuditFileIsNamedByLineAndItsWholeLinesLoad) {
    // A ".50" suffix makes it a rotated file of the second replica, which collect reads.
    const std::string rotated = auditFile(kReplica2) + ".50";
    std::ofstream(rotated) << "20261201 10:00:00,h,u,127.0.0.1,5,6,QUERY,zevidi,'SELECT \\'a,b\\'',0\n"
                              "20261201 10:00:01,h,u,127.0.0.1,5,7,QUERY,zevidi\n"
                              "20261201 10:00:02,h,u,127.0.0.1,5,0,DISCONNECT,zevidi,,0\n"
                              "20261201 10:00:03,h,u,127.0.0.1,5,8,QUERY,zevidi,'SELECT";
    const auto c = collect();
    EXPECT_EQ(c.rc, 1);
    EXPECT_NE(c.err.find(rotated + " line 2: not an audit record"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find(rotated + " line 4: truncated"), std::string::npos) << c.err;
    // The two whole lines load even though collect fails because of the others.
    EXPECT_EQ(count("object = 'SELECT \\'a,b\\''"), "1");
    EXPECT_EQ(count("operation = 'DISCONNECT' AND connection_id = 5 AND at = '2026-12-01 10:00:02'"), "1");
    // Reported once: the next run takes only what is new.
    const auto again = collect();
    // The broken lines are not reported again, so the second run exits 0.
    EXPECT_EQ(again.rc, 0) << again.err;
}

TEST_F(AuditArchive, AnUnreadableFileLoadsNothingOfItsServer) {
    // Root reads any file: a folder in a file's place cannot be read by anyone.
    const std::string rotated = auditFile(kReplica1) + ".07";
    // A directory where a file is expected cannot be read, even by root.
    std::filesystem::create_directory(rotated);
    auto c = collect();
    EXPECT_EQ(c.rc, 1);
    EXPECT_NE(c.err.find("audit file " + rotated + " of server " + serverName(kReplica1) + " cannot be read"),
              std::string::npos)
        << c.err;
    // None of that server's records load, while the primary's still do.
    EXPECT_EQ(count("source = " + db::literal(serverName(kReplica1))), "0");
    EXPECT_NE(count("source = " + db::literal(serverName(kPrimary))), "0");
    std::filesystem::remove(rotated);
    c = collect();
    EXPECT_EQ(c.rc, 0) << c.err;
    // Once the folder is gone, the server's records load on the next run.
    EXPECT_NE(count("source = " + db::literal(serverName(kReplica1))), "0");
}

TEST_F(AuditArchive, AServerThatWasDownIsCollectedWhenBack) {
    const auto login = daysLogin();
    connectAs(login.user, login.pass, kReplica2, "zevidi")->select("SELECT 'before the stop'");
    serverSaw("SELECT 'before the stop'");
    stopServer(kReplica2);
    auto c = collect();
    EXPECT_EQ(c.rc, 1);
    EXPECT_NE(c.err.find("server " + serverName(kReplica2) + " did not answer"), std::string::npos) << c.err;
    EXPECT_NE(count("source = " + db::literal(serverName(kPrimary))), "0");
    startServer(kReplica2);
    // After a restart the server logs to its configured file again, so it is pointed back at the
    // test's file.
    logTo(kReplica2);   // a start takes the configured file again
    c = collect();
    EXPECT_EQ(c.rc, 0) << c.err;
    // The statement logged before the stop is archived exactly once.
    EXPECT_EQ(count("object = 'SELECT \\'before the stop\\''"), "1");
}

TEST_F(AuditArchive, BadRequestsNameTheProblemAndFail) {
    gatewayEvent(tagged("SELECT 1"), "조회", serverName(kPrimary), "1");
    const auto first = collect();
    ASSERT_EQ(first.rc, 0) << first.err;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"report", "--month", "2026-13"}, "unknown month \"2026-13\""},
        {{"report", "--month", "last"}, "unknown month \"last\""},
        {{"report", "--month", "2019-02"}, "month 2019-02 has no records in the archive"},
        {{"verify", "--month", "2019-02"}, "month 2019-02 has no records in the archive"},
        {{"verify", "--month", month()}, "is not closed yet"},
        {{"report", "--month", month(), "--csv", tmp_.file("no/such/folder/r.csv")}, "cannot write"},
    };
    for (const auto& k : cases) {
        const auto r = audit(k.args[0], {k.args.begin() + 1, k.args.end()});
        EXPECT_EQ(r.rc, 1) << k.message;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        // Each bad request writes a single line to the error stream.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), std::ptrdiff_t{1}) << r.err;
    }
    // A server that records nothing.
    adminConnection(kReplica1)->execute("SET GLOBAL server_audit_logging = OFF");
    const std::string before = count("source = " + db::literal(serverName(kReplica1)));
    const auto r = collect();
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("server " + serverName(kReplica1) + " does not write its audit records"), std::string::npos)
        << r.err;
    EXPECT_EQ(count("source = " + db::literal(serverName(kReplica1))), before);
}

TEST_F(AuditArchive, OnlyTheOwnerWritesTheArchive) {
    const auto login = daysLogin();
    auto daily = connectAs(login.user, login.pass, kPrimary);
    for (const char* sql : {"SELECT COUNT(*) FROM accessarchive.records", "DELETE FROM accessarchive.records",
                            "UPDATE accessarchive.seals SET digest = ''", "DROP TABLE accessarchive.links"}) {
        try {
            daily->execute(sql);
            ADD_FAILURE() << "the day's login ran " << sql;
        } catch (const db::Error& e) {
            // 1142 and 1044 are the server's codes for a table and a database access being denied.
            EXPECT_TRUE(e.code() == 1142 || e.code() == 1044) << sql << ": " << e.code();
        }
    }
    // Lists every account granted any right on the archive schema.
    auto own = *scalar(*adminConnection(), "SELECT GROUP_CONCAT(DISTINCT grantee) FROM "
                                          "information_schema.schema_privileges WHERE table_schema = 'accessarchive'");
    EXPECT_NE(own.find("codekeep_archive"), std::string::npos);
    EXPECT_EQ(own.find(login.user), std::string::npos);
}

// Keep periods under 12 months and a mass-row limit of 0 are refused, and work hours must start
// before they end.
TEST(AuditSettings, AKeepPeriodBelowAYearIsRefused) {
    struct Case {
        const char* key;
        const char* value;
        bool ok;
    } cases[] = {{"site.audit_keep_months", "24", true},  {"site.audit_keep_months", "12", true},
                 {"site.audit_keep_months", "11", false}, {"site.audit_keep_months", "-1", false},
                 {"site.audit_mass_rows", "0", false},    {"site.audit_work_hours", "09-18", true},
                 {"site.audit_work_hours", "18-09", false}};
    for (const auto& k : cases) {
        platform::SiteSettings s;
        s.set(k.key, k.value);
        auto d = gw::SiteData::defaults();
        if (k.ok) {
            EXPECT_NO_THROW(d.applyOverrides(s)) << k.key << "=" << k.value;
        } else {
            try {
                d.applyOverrides(s);
                ADD_FAILURE() << k.key << "=" << k.value << " was taken";
            } catch (const platform::SettingsError& e) {
                // The error message must name the key that was refused.
                EXPECT_NE(std::string(e.what()).find(k.key), std::string::npos) << e.what();
            }
        }
    }
}

}  // namespace

// The inspector's narrow questions: who read or changed this row, what did this employee do.
TEST_F(AuditArchive, OneCommandNamesWhoReadOrChangedARowAndWhatAnEmployeeDid) {
    ASSERT_EQ(start(), "Success: 20180426a");
    const std::string point = "SELECT hr_po_code, hr_po_name FROM hr_position WHERE hr_po_code = 'A01'";
    const std::string listing = "SELECT hr_po_code, hr_po_name FROM hr_position";
    // The point read returns one row and the listing two.
    ASSERT_EQ(gw::MySQL_Assign(conn_, query_, point, table_), "1");
    ASSERT_EQ(gw::MySQL_Assign(conn_, query_, listing, table_), "2");
    // Records in the shape the gateway writes for a change of A02 and for a listing whose key
    // list was capped before A01.
    const std::string server = serverName(kPrimary);
    auto event = [&](const std::string& action, const std::string& keys, const std::string& statement) {
        adminExecute("INSERT INTO accesslog.gateway_events (employee, program, workstation, server, db_user, "
                     "connection_id, action, tables_used, row_count, subject_keys, statement) VALUES ('2026000777', "
                     "'codekeep.exe', '127.0.5.10', " + db::literal(server) + ", 'daily', 990001, " +
                     db::literal(action) + ", 'zevidi.hr_position', 1, " + db::literal(keys) + ", " +
                     db::literal(tagged(statement)) + ")");
    };
    event("수정", "hr_po_code = 'A02'", "UPDATE hr_position SET hr_po_name = 'y' WHERE hr_po_code = 'A02' Limit 1");
    // A listing whose key list stops after A02 with 250 keys left out, so A01 could have been
    // among them.
    event("조회", "hr_po_code:[A02] +250", "SELECT hr_po_code FROM hr_position ORDER BY hr_po_code DESC");
    // The day's login straight at the primary: one change naming A01, one read of the whole table.
    const auto login = daysLogin();
    const std::string around = "UPDATE hr_position SET hr_po_name = '사원' WHERE hr_po_code = 'A01'";
    const std::string all = "SELECT * FROM hr_position";
    // And one that would wipe the inspector's terminal line if printed as it came.
    const std::string wipe = "SELECT '\x1b[2K\x1b[1A' FROM hr_position";
    auto direct = connectAs(login.user, login.pass, kPrimary, "zevidi");
    direct->execute(around);
    direct->select(all);
    direct->select(wipe);
    // A read hidden in an executable comment: the server runs it.
    const std::string hidden = "/*!SELECT*/ hr_po_name FROM hr_position";
    direct->select(hidden);
    // Waits until the server has logged it, so that collect sees it.
    serverSaw(hidden);
    ASSERT_EQ(collect().rc, 0);

    struct Case {
        std::string key;
        std::vector<std::string> shown, notShown;
    } cases[] = {
        {"A01",
         {"근거: 읽은 행", "문장: " + tagged(point), "문장: " + tagged(listing), "키 목록이 잘려",
          "게이트웨이 밖의 문장이 이 행을 지정함\n    문장: " + around,
          "게이트웨이 밖의 문장이 이 테이블을 다룸 (행을 특정할 수 없음)\n    문장: " + all,
          "문장: SELECT '\\x1b[2K\\x1b[1A' FROM hr_position", "문장: " + hidden,
          "게이트웨이 기록 3건, 게이트웨이 밖에서 서버가 실행한 문장 4건"},
         {"WHERE hr_po_code = 'A02'", login.user, "\x1b"}},
        {"a02",   // the code column ignores case
         {"근거: 쓰기가 지정한 행", "문장: " + tagged(listing), "게이트웨이 기록 3건"},
         {"문장: " + tagged(point), "키 목록이 잘려"}},
        {"Z99",   // only what could have held it
         {"게이트웨이 기록 1건, 게이트웨이 밖에서 서버가 실행한 문장 4건", "키 목록이 잘려", "행을 특정할 수 없음"},
         {"근거: 읽은 행", "이 행을 지정함"}},
    };
    for (const auto& k : cases) {
        // One row query per case: for A01, both gateway reads and both direct statements; "a02"
        // matches A02 despite its case; Z99 only the capped listing and the whole-table read.
        const auto r = audit("row", {"--table", "hr_position", "--key", k.key, "--from", month()});
        ASSERT_EQ(r.rc, 0) << r.err;
        for (const auto& s : k.shown) EXPECT_NE(r.out.find(s), std::string::npos) << k.key << ": " << s << "\n" << r.out;
        for (const auto& s : k.notShown) EXPECT_EQ(r.out.find(s), std::string::npos) << k.key << ": " << s << "\n" << r.out;
    }
    auto body = [&](const std::string& table) {
        const std::string out = audit("row", {"--table", table, "--key", "A01"}).out;
        // Drops the first line and compares the rest, so a qualified and an unqualified table name
        // must give the same answer.
        return out.substr(out.find('\n'));
    };
    EXPECT_EQ(body("zevidi.hr_position"), body("hr_position"));

    const auto e = audit("employee", {"--code", "2026000777", "--month", month()});
    ASSERT_EQ(e.rc, 0) << e.err;
    // Three reads (two through the gateway plus the capped listing event) and the one change
    // event.
    EXPECT_NE(e.out.find("조회 3건, 입력 0건, 수정 1건, 삭제 0건, 출력 0건, 거부 0건"), std::string::npos) << e.out;
    EXPECT_LT(e.out.find(tagged(point)), e.out.find(tagged(listing))) << "in time order";

    // Bad requests: one line each, exit 1.
    const std::vector<std::vector<std::string>> bad{
        {"row", "--table", "hr_position; DROP TABLE x", "--key", "A01"},
        {"row", "--table", "hr_position", "--key", std::string("A\n01")},
        {"row", "--table", "hr_position", "--key", "A01", "--from", "2026-13"},
        {"row", "--table", "hr_position", "--key", "A01", "--from", "2026-11", "--to", "2026-10"},
        {"employee", "--code", "2026000777' OR '1", "--month", month()},
        {"employee", "--code", "1999000001", "--month", month()},
    };
    // An injected table name, a newline in a key, an unknown month, a reversed range, an injected
    // code and an unknown employee: each exits 1 with one prefixed line on the error stream and
    // nothing on standard output.
    for (const auto& b : bad) {
        const auto r = audit(b[0], {b.begin() + 1, b.end()});
        EXPECT_EQ(r.rc, 1) << b[2];
        EXPECT_NE(r.err.find("deviv-admin: "), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), std::ptrdiff_t{1}) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}
