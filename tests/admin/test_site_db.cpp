// deviv-admin for a site over the years: employees, their passwords under the server's own
// policy, blocks and expiry, the admin login's own rights, and the schema version.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "db/error.h"
#include "admin/admin_file.h"
#include "admin/schema_versions.h"
#include "signin/signin.h"
#include "tests/admin/admin_fixture.h"

using namespace testsupport;
using vela_sql_deviv::kDemoManagerCode;
using admintest::AdminDb;
using admintest::Outcome;

namespace {

// Fixture for driving the admin tool against the test servers: passwords go in on standard input,
// and rows are read back as plain text so they can be compared as one string.
class AdminSite : public AdminDb {
protected:
    // Swaps std::cin's buffer for the given text, so the tool reads its input from the string
    // while admin() runs in this process. It then puts the old buffer back, so later tests read
    // from the real standard input again.
    Outcome withInput(const std::vector<std::string>& args, const std::string& input) {
        std::istringstream in(input);
        std::streambuf* old = std::cin.rdbuf(in.rdbuf());
        Outcome r = admin(args);
        std::cin.rdbuf(old);
        return r;
    }
    // Uses --password-stdin, so no terminal is needed; the password is sent with a trailing
    // newline as one line. Passwords of six characters or more must not appear in the output or
    // the error text. Shorter ones such as "1" or "" are not checked, since so short a string
    // could match unrelated output.
    Outcome setPassword(const std::string& code, const std::string& password, bool expire = false) {
        std::vector<std::string> args{"set-password", code, "--password-stdin"};
        if (expire) args.push_back("--expire");
        Outcome r = withInput(args, password + "\n");
        if (password.size() >= 6) {
            EXPECT_EQ((r.out + r.err).find(password), std::string::npos) << "the password was printed";
        }
        return r;
    }
    // Address of one test server, with the fixture's port and the "zevidi" database.
    static vela::ServerAddress at(const std::string& host) { return {host, dbPort(), "zevidi"}; }
    // Cells are joined with "|" and each row ends in "\n". Two rows give "E2001|박영희\nE2002|최민수\n".
    // An empty result gives "", and one row with an empty cell gives "\n".
    static std::string rows(const std::string& sql) {
        std::string all;
        const db::RowSet r = adminConnection()->select(sql);
        for (std::size_t i = 0; i < r.rowCount(); ++i) {
            for (std::size_t k = 0; k < r.columnCount(); ++k) all += (k ? "|" : "") + std::string(r.cell(i, k));
            all += "\n";
        }
        return all;
    }
};

TEST_F(AdminSite, EmployeesAreAddedListedAndRetiredWithTheirSignIn) {
    Outcome r = admin({"employee", "add", "E2001", "박영희"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // A successful add names the set-password command the administrator runs next.
    EXPECT_NE(r.out.find("deviv-admin set-password E2001"), std::string::npos) << r.out;
    ASSERT_EQ(admin({"employee", "add", "E2002", "최민수"}).rc, 0);

    // Refused, each with its reason, and nothing written.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {{"employee", "add", "E2001", "다른사람"}, "already in hr_members"},
        {{"employee", "add", "E2'01", "이름"}, "cannot be a server account name"},
        {{"employee", "add", "E2003", " "}, "name is empty"},
        {{"employee", "add", "E2003", std::string(51, 'x')}, "51 characters; at most 50"},
        {{"employee", "add", "E2003", "a\nb"}, "control character"},
        {{"employee", "add", "E2003", "\xff\xfe"}, "not valid UTF-8"},
        {{"employee", "retire", "E9999"}, "is not in zevidi.hr_members"},
    };
    // Each refusal must exit with 1 and give its own reason in the error text. The check that
    // follows shows that none of them wrote a row.
    for (const auto& c : refused) {
        r = admin(c.args);
        EXPECT_EQ(r.rc, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Only the two accepted adds are present; the duplicate E2001 kept its first name.
    EXPECT_EQ(rows("SELECT hr_m_code, hr_m_name FROM zevidi.hr_members ORDER BY 1"), "E2001|박영희\nE2002|최민수\n");

    ASSERT_EQ(setPassword("E2001", "Start-pass-1").rc, 0);
    ASSERT_EQ(setPassword("E2002", "Start-pass-2", true).rc, 0);
    r = admin({"employee", "list"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The listing pads the code column. E2001's password was set normally and shows "yes", while
    // E2002's was set with --expire and shows "expired".
    EXPECT_NE(r.out.find("E2001                yes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("E2002                expired"), std::string::npos) << r.out;

    r = admin({"employee", "retire", "E2001"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("his sign-in is dropped"), std::string::npos) << r.out;
    // The retirement is done through the tool, and sign-in is then tried on all three servers, so
    // the change must have reached the replicas first.
    waitForReplicas();
    for (const auto& host : {kPrimary, kReplica1, kReplica2})
        EXPECT_EQ(vela::signIn(at(host), "E2001", "Start-pass-1"), std::nullopt) << host;
    // The row stays: the code tables' history names him.
    EXPECT_EQ(rows("SELECT hr_m_name, hr_m_retired = CURDATE() FROM zevidi.hr_members WHERE hr_m_code = 'E2001'"),
              "박영희|1\n");
    // A plain list hides retired employees and only counts them; --retired shows them.
    r = admin({"employee", "list"});
    EXPECT_EQ(r.out.find("E2001"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 retired not shown"), std::string::npos) << r.out;
    EXPECT_NE(admin({"employee", "list", "--retired"}).out.find("E2001"), std::string::npos);
    // Retiring again does not change the row; it reports the date he had left on.
    EXPECT_NE(admin({"employee", "retire", "E2001"}).out.find("had left on"), std::string::npos);
    r = setPassword("E2001", "Again-pass-1");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("has left"), std::string::npos) << r.err;
    // The server account is "emp_" followed by the code. No account remains, so the refused
    // set-password did not create one.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM mysql.user WHERE User = 'emp_E2001'"), "0\n");
}

TEST_F(AdminSite, PasswordsAreJudgedByTheServersPolicyAndARefusalChangesNothing) {
    ASSERT_EQ(admin({"employee", "add", "E2001", "박영희"}).rc, 0);
    // The binary log file and position are taken before any password attempt, so only events
    // written from here on are searched for clear passwords later.
    const db::RowSet binlog = adminConnection()->select("SHOW MASTER STATUS");
    // Each of these is refused by the server's own password policy, not by the tool. The output
    // must say so and say that nothing was changed.
    const char* weak[] = {"1", "Sh-1a", "no-capitals-12", "NO-SMALL-12", "No-Digits-here", "NoSign12345ab"};
    for (const char* pw : weak) {
        const Outcome r = setPassword("E2001", pw);
        EXPECT_EQ(r.rc, 1) << pw;
        EXPECT_NE(r.err.find("password policy refuses"), std::string::npos) << pw << ": " << r.err;
        EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
    }
    // A new employee's refused password leaves no account behind.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM mysql.user WHERE User = 'emp_E2001'"), "0\n");

    ASSERT_EQ(setPassword("E2001", "Good-pass-11").rc, 0);
    // A reset to a weak or an earlier password keeps the current one.
    for (const char* pw : {"1", "Good-pass-11"}) {
        const Outcome r = setPassword("E2001", pw);
        EXPECT_EQ(r.rc, 1) << pw;
        waitForReplicas();
        for (const auto& host : {kPrimary, kReplica2})
            EXPECT_EQ(vela::signIn(at(host), "E2001", "Good-pass-11"), std::optional<std::string>("박영희")) << pw;
    }
    // An empty password gets its own message.
    const Outcome empty = setPassword("E2001", "");
    EXPECT_NE(empty.err.find("an empty password is refused"), std::string::npos);

    // The clear password reached the server once; no binary log holds it.
    std::string logged;
    const db::RowSet events = adminConnection()->select("SHOW BINLOG EVENTS IN '" + std::string(binlog.cell(0, 0)) +
                                                        "' FROM " + std::string(binlog.cell(0, 1)));
    // Column 5 of SHOW BINLOG EVENTS is the event's text (Info); all of it is gathered into one
    // string for searching.
    for (std::size_t i = 0; i < events.rowCount(); ++i) logged += std::string(events.cell(i, 5)) + "\n";
    // The account name is in the log, so the password changes were logged; the passwords
    // themselves, accepted or refused, were not.
    EXPECT_NE(logged.find("emp_E2001"), std::string::npos);
    for (const char* pw : {"Good-pass-11", "No-Digits-here"}) EXPECT_EQ(logged.find(pw), std::string::npos) << pw;
    // The servers' audit log masks it.
    const std::string audit = slurp(dbDir() + "/127.0.0.1/audit/server_audit.log");
    EXPECT_NE(audit.find("emp_E2001"), std::string::npos);
    for (const char* pw : {"Good-pass-11", "No-Digits-here"}) EXPECT_EQ(audit.find(pw), std::string::npos) << pw;
}

TEST_F(AdminSite, BlockedEmployeesAreShownAndUnblockedWithTheirPasswordKept) {
    ASSERT_EQ(admin({"employee", "add", "E2001", "박영희"}).rc, 0);
    ASSERT_EQ(admin({"employee", "add", "E2002", "최민수"}).rc, 0);
    ASSERT_EQ(setPassword("E2001", "Good-pass-11").rc, 0);
    ASSERT_EQ(setPassword("E2002", "Good-pass-22").rc, 0);
    waitForReplicas();
    Outcome r = admin({"employee", "blocked"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Two employees have sign-ins, and all three servers were asked.
    EXPECT_NE(r.out.find("0 blocked of 2 sign-in(s), 3 server(s) asked"), std::string::npos) << r.out;

    // The limit is read from the same replica the wrong attempts go to, so exactly that many
    // failures block the account there.
    const auto limit = std::stoi(*scalar(*adminConnection(kReplica1), "SELECT @@global.max_password_errors"));
    for (int i = 0; i < limit; ++i) EXPECT_EQ(vela::signIn(at(kReplica1), "E2001", "Wrong-pass-1"), std::nullopt);
    // Once blocked, even the right password throws SignInError instead of returning nullopt.
    EXPECT_THROW(vela::signIn(at(kReplica1), "E2001", "Good-pass-11"), vela::SignInError);

    // Asking again and again blocks nobody: the question is no password attempt.
    for (int i = 0; i < 3; ++i) {
        r = admin({"employee", "blocked"});
        EXPECT_NE(r.out.find("E2001 (박영희) blocked on 127.0.0.2: deviv-admin unblock E2001"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("1 blocked of 2"), std::string::npos) << r.out;
    }
    // Another employee on the same server is unaffected.
    EXPECT_EQ(vela::signIn(at(kReplica1), "E2002", "Good-pass-22"), std::optional<std::string>("최민수"));

    r = admin({"unblock", "E2001"});
    ASSERT_EQ(r.rc, 0) << r.err;
    waitForReplicas();
    // After unblocking, the password set before the block still works.
    EXPECT_EQ(vela::signIn(at(kReplica1), "E2001", "Good-pass-11"), std::optional<std::string>("박영희"));
    EXPECT_NE(admin({"employee", "blocked"}).out.find("0 blocked"), std::string::npos);
    // E2009 was never added, so there is nothing to unblock.
    r = admin({"unblock", "E2009"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("has no sign-in"), std::string::npos) << r.err;
}

TEST_F(AdminSite, AnExpiredPasswordIsToldInKoreanAndChangedByTheEmployee) {
    ASSERT_EQ(admin({"employee", "add", "E2001", "박영희"}).rc, 0);
    ASSERT_EQ(setPassword("E2001", "Given-pass-1").rc, 0);
    const Outcome r = admin({"expire", "E2001"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The tool's output names the command the employee uses to choose a new password.
    EXPECT_NE(r.out.find("vela passwd E2001"), std::string::npos) << r.out;
    waitForReplicas();
    // An expired password must throw with the expiry message on each host. If signIn returns
    // instead, the test records a failure.
    for (const auto& host : {kPrimary, kReplica1}) {
        try {
            vela::signIn(at(host), "E2001", "Given-pass-1");
            ADD_FAILURE() << "signed in with an expired password on " << host;
        } catch (const vela::SignInError& e) {
            EXPECT_STREQ(e.what(), vela::kMsgExpired);
        }
    }
    // A wrong password still gets the common answer, not the expiry.
    EXPECT_EQ(vela::signIn(at(kPrimary), "E2001", "Wrong-pass-1"), std::nullopt);
    // The expired account signs in for its own SET PASSWORD only.
    auto own = vela::openOwnAccount(at(kPrimary), "E2001", "Given-pass-1");
    ASSERT_TRUE(own);
    vela::setOwnPassword(*own, "Own-choice-2");
    waitForReplicas();
    // The new password works on a replica once it has arrived there.
    EXPECT_EQ(vela::signIn(at(kReplica1), "E2001", "Own-choice-2"), std::optional<std::string>("박영희"));
}

// On a terminal it asks twice, without echo, and two different answers change nothing.
TEST_F(AdminSite, SetPasswordOnATerminalAsksTwiceAndComparesTheAnswers) {
    ASSERT_EQ(admin({"employee", "add", "E2001", "박영희"}).rc, 0);
    // Runs the tool on a pseudo-terminal without --password-stdin, so it prompts as it would for a
    // person. Each line is typed once its prompt appears, and the lambda returns the exit code, or
    // -1 if the child did not exit normally.
    auto onTerminal = [](const std::vector<std::string>& lines, std::string& screen) {
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            // If exec fails, the child exits at once with 127 rather than carrying on as a copy of
            // the test process.
            execl(DEVIV_ADMIN_EXE, DEVIV_ADMIN_EXE, "set-password", "E2001", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::size_t next = 0;
        // 600 rounds of polls of up to 100 ms each, so at most about a minute.
        for (int waited = 0; waited < 600; ++waited) {   // at most a minute
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[512];
                const ssize_t n = read(master, buf, sizeof buf);
                // A read of zero or an error means the child's side of the terminal is gone, and
                // the loop ends.
                if (n <= 0) break;
                screen.append(buf, static_cast<std::size_t>(n));
            }
            const char* prompts[] = {"new password: ", "the same again: "};
            // The prompts are matched in order. The second answer is sent only after "the same
            // again: " appears in what has been read.
            if (next < lines.size() && screen.find(prompts[next]) != std::string::npos) {
                const std::string line = lines[next++] + "\n";
                EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        // A child killed by a signal gives -1, which matches neither 0 nor 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string screen;
    EXPECT_EQ(onTerminal({"First-pass-1", "Other-pass-1"}, screen), 1);
    EXPECT_NE(screen.find("the two passwords differ; nothing was changed"), std::string::npos) << screen;
    // The typed password does not appear on screen, so it was not echoed.
    EXPECT_EQ(screen.find("First-pass-1"), std::string::npos) << "echoed";
    // Two different answers created no server account.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM mysql.user WHERE User = 'emp_E2001'"), "0\n");

    screen.clear();
    EXPECT_EQ(onTerminal({"First-pass-1", "First-pass-1"}, screen), 0) << screen;
    waitForReplicas();
    EXPECT_EQ(vela::signIn(at(kReplica1), "E2001", "First-pass-1"), std::optional<std::string>("박영희"));
}

// The login of admin.cnf, which scripts/db-servers makes from the rights list.
TEST_F(AdminSite, TheAdminLoginHoldsItsRightsAndNoMore) {
    // The admin login's credentials come from admin.cnf in the servers' directory.
    const auto login = deviv_admin::readAdminFile(dbDir() + "/admin.cnf");
    ASSERT_NE(login.user, "root");
    auto c = connectAs(login.user, login.password, kPrimary);
    const struct {
        const char* sql;
    } refused[] = {
        {"CREATE DATABASE other_db"},
        {"SET GLOBAL max_password_errors = 100"},
        {"UPDATE mysql.global_priv SET priv = '{}' WHERE User = 'repl'"},
        {"GRANT ALL PRIVILEGES ON *.* TO 'deviv_admin'@'127.%'"},
        {"INSTALL SONAME 'ha_blackhole'"},
        {"SELECT * FROM zevidi.hr_members INTO OUTFILE '/tmp/members.txt'"},
        {"SET SESSION sql_log_bin = 0"},
        {"SHUTDOWN"},
        {"KILL 1"},
    };
    // Each statement must fail with a server error. If execute succeeds, code stays 0 and the
    // expectation fails.
    for (const auto& r : refused) {
        unsigned code = 0;
        try {
            c->execute(r.sql);
        } catch (const db::Error& e) {
            code = e.code();
        }
        EXPECT_NE(code, 0u) << r.sql;
    }
}

TEST_F(AdminSite, ALoginWithoutARightIsRefusedNamingItAndNothingIsDone) {
    // The destructor grants the right back even when an ASSERT below returns early, so later tests
    // see the full rights.
    struct Restore {
        ~Restore() { adminExecute("GRANT CREATE VIEW ON zevidi.* TO 'deviv_admin'@'127.%' WITH GRANT OPTION"); }
    } restore;
    adminExecute("REVOKE CREATE VIEW ON zevidi.* FROM 'deviv_admin'@'127.%'");
    Outcome r = admin({"employee", "add", "E2001", "박영희"});
    EXPECT_EQ(r.rc, 1);
    // The refusal names the missing right and prints the exact GRANT statement to run.
    EXPECT_NE(r.err.find("lacks CREATE VIEW WITH GRANT OPTION on database zevidi"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("GRANT CREATE VIEW ON `zevidi`.* TO `deviv_admin`@`127.%` WITH GRANT OPTION"),
              std::string::npos)
        << r.err;
    // The refused add wrote no employee.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM zevidi.hr_members"), "0\n");

    // A program's database the login holds nothing on.
    adminExecute("CREATE DATABASE IF NOT EXISTS extra_db");
    adminExecute("CREATE TABLE IF NOT EXISTS extra_db.t1 (a INT)");
    // The registration still fails, because CREATE VIEW has not been given back yet.
    ASSERT_EQ(admin({"register", "codekeep", "--manager", kDemoManagerCode}).rc, 1);   // still lacks CREATE VIEW
    adminExecute("GRANT CREATE VIEW ON zevidi.* TO 'deviv_admin'@'127.%' WITH GRANT OPTION");
    ASSERT_EQ(admin({"register", "codekeep", "--manager", kDemoManagerCode}).rc, 0);
    // extra_db is a database the login holds no rights on, so granting a table there to the
    // program is refused.
    r = admin({"grant", "codekeep", "sel", "extra_db", "t1"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("lacks SELECT, INSERT, UPDATE, DELETE WITH GRANT OPTION on database extra_db"),
              std::string::npos)
        << r.err;
    // One registration row whose sel_tbl cell is empty, so the refused grant wrote no table into
    // it.
    EXPECT_EQ(rows("SELECT sel_tbl FROM velabase.update_engine"), "\n");

    // The list the tool checks is the one it prints for the administrator.
    r = admin({"admin-rights"});
    ASSERT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("GRANT CREATE USER ON *.* TO 'deviv_admin'@'127.%';"), std::string::npos) << r.out;
}

// A site from the first schema on: every step in place, rows kept.
class AdminSchema : public AdminDb {
protected:
    // The databases dropped and reloaded to build a site of a given schema.
    static constexpr const char* kDatabases[] = {"zevidi", "velabase", "pointsdb", "accesslog", "accessarchive"};
    // Runs every .sql file in the directory in sorted path order, so the file names set the order.
    // Each file is split into statements that run on the admin connection.
    static void load(const std::filesystem::path& dir) {
        auto root = adminConnection();
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".sql") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            for (const auto& s : deviv_admin::splitStatements(slurp(f.string()))) root->execute(s);
    }
    static void dropAll() {
        for (const char* d : kDatabases) adminExecute(std::string("DROP DATABASE IF EXISTS ") + d);
    }
    // Rebuilds the current schema from the source tree, so the next test starts on a new site
    // rather than on this test's upgraded or newer one.
    void TearDown() override {
        dropAll();
        load(sourceDir() + "/schema");
        waitForReplicas();
        AdminDb::TearDown();
    }
};

TEST_F(AdminSchema, UpgradesASiteFromTheFirstVersionInPlace) {
    Outcome r = admin({"schema", "status"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    // A new site's schema files and the tool's latest version agree.
    EXPECT_NE(r.out.find("schema version " + std::to_string(deviv_admin::latestSchemaVersion())), std::string::npos)
        << "a new site's files and the tool agree: " << r.out;

    dropAll();
    load(sourceDir() + "/tests/admin/schema_first");
    // 70000 characters is more than a TEXT column's 65535 bytes. The value is stored only after
    // the upgrade has made the column mediumtext.
    const std::string history(70000, 'h');   // more than the first version's TEXT holds afterwards
    adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('E2001', '박영희')");
    adminExecute("INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, history) VALUES ('P01', '사원', 'h1')");
    adminExecute("INSERT INTO velabase.update_engine (exe_name, mngm_code) VALUES ('codekeep.exe', 'E2001')");
    adminExecute("INSERT INTO pointsdb.deviv_db_list VALUES (',zevidi,', '20180426a')");
    waitForReplicas();

    r = admin({"schema", "status"});
    EXPECT_EQ(r.rc, 1);
    // The status command fails on an old site, and the output names version 1 and how the version
    // was found.
    EXPECT_NE(r.out.find("schema version 1 on 127.0.0.1 (found by the schema's shape)"), std::string::npos) << r.out;
    r = admin({"schema", "upgrade"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The upgrade reports every step from 2 to 6.
    for (const char* step : {"step 2:", "step 3:", "step 4:", "step 5:", "step 6:"})
        EXPECT_NE(r.out.find(step), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("from version 1 to 6"), std::string::npos) << r.out;
    waitForReplicas();

    // Every server, replicas included, has the new version, the widened column, the dropped table
    // and the new empty tables. The old rows are kept.
    for (const auto& host : {kPrimary, kReplica1, kReplica2}) {
        auto c = adminConnection(host);
        EXPECT_EQ(scalar(*c, "SELECT MAX(version) FROM velabase.schema_version"), "6") << host;
        EXPECT_EQ(scalar(*c, "SELECT data_type FROM information_schema.columns WHERE table_schema = 'zevidi' AND "
                             "table_name = 'hr_position' AND column_name = 'history'"),
                  "mediumtext");
        EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'velabase' AND "
                             "table_name = 'launcher_users'"),
                  "0");
        EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM accesslog.gateway_events"), "0");
        EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM accessarchive.records"), "0");
        // hr_m_retired IS NULL gives 1, so the upgrade left the employee not retired.
        EXPECT_EQ(scalar(*c, "SELECT CONCAT(hr_m_name, ':', hr_m_retired IS NULL) FROM zevidi.hr_members"), "박영희:1");
        EXPECT_EQ(scalar(*c, "SELECT history FROM zevidi.hr_position"), "h1");
        EXPECT_EQ(scalar(*c, "SELECT mngm_code FROM velabase.update_engine"), "E2001");
    }
    // Storing the long value succeeds only because the column is now mediumtext.
    adminExecute("UPDATE zevidi.hr_position SET history = '" + history + "'");

    // Again: nothing to do. The tool's commands work on the upgraded site.
    r = admin({"schema", "upgrade"});
    // A second upgrade finds nothing to do.
    EXPECT_NE(r.out.find("schema version 6 on 127.0.0.1: nothing to do"), std::string::npos) << r.out;
    EXPECT_EQ(admin({"employee", "retire", "E2001"}).rc, 0);

    // A newer schema than the tool knows: every command refuses and changes nothing.
    adminExecute("INSERT INTO velabase.schema_version (version, step) VALUES (99, 'from the future')");
    // Every one of these commands must refuse with the version message, upgrade included.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"schema", "upgrade"}, {"employee", "add", "E2002", "최민수"}, {"show", "codekeep"},
          {"accounts"}, {"admit-db", "zevidi"}}) {
        r = admin(args);
        EXPECT_EQ(r.rc, 1) << args[0];
        EXPECT_NE(r.err.find("version 99, newer than this deviv-admin knows (6)"), std::string::npos) << r.err;
    }
    // Still one employee, so the refused add wrote nothing.
    EXPECT_EQ(scalar(*adminConnection(), "SELECT COUNT(*) FROM zevidi.hr_members"), "1");
}

}  // namespace
