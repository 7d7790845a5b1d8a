// The launcher command against the test servers: sign-in as the employee's own server
// account, right and wrong, the password changed through the server, a blocked account, and a
// signed-in session that starts three real programs and refuses a fourth, with every slot
// given back when the session ends.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "site/credentials.h"
#include "site/site.h"
#include "signin/signin.h"
#include "record/vela_record.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "tests/support/support.h"

namespace {

using namespace testsupport;

// Runs VELA_EXE as a child process against the test servers, with its own settings file, registry
// and Qt platform.
class VelaDb : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Secrets of this run, in a settings file the launcher and its programs read.
        platform::SiteSettings s = vela_sql_deviv::generateSecrets();
        // The launcher and its programs read the test servers' port from this file.
        s.set("servers.port", std::to_string(dbPort()));
        s.set("developer.code", "D0001");
        s.set("developer.prompt", "D");
        addDemoManager(s);
        settingsFile_ = tmp_.file("site.conf");
        writeSettings(s, settingsFile_);
        // The settings are written to a file for the child processes and also installed in this
        // process for the direct calls below.
        platform::setSiteSettings(s);
        // Kept in env_ so the variables stay set until the fixture is destroyed; child processes
        // inherit them.
        env_.push_back(std::make_unique<ScopedEnv>("CODEKEEP_SETTINGS", settingsFile_));
        env_.push_back(std::make_unique<ScopedEnv>("CODEKEEP_REGISTRY", tmp_.file("registry")));
        // Lets programs that open windows start without a display.
        env_.push_back(std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", "offscreen"));

        // The general daily login of today, as the servers' account (the record carries it).
        const auto login = vela_sql_deviv::dailyLoginPair("", 1, platform::clock().now());
        // Creates an account for today's daily login with SELECT on pointsdb.deviv_db_list. Its
        // user and password are later checked to be absent from the log.
        createAccount(login.user, login.pass, {"SELECT ON pointsdb.deviv_db_list"});
        adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('E1001', '홍길동'), "
                     "('E1002', '김철수')");
        waitForReplicas();
    }

    // Builds the address of one test host in the zevidi database, for calling signIn directly.
    static vela::ServerAddress at(const std::string& host) { return {host, dbPort(), "zevidi"}; }

    // Runs passwd reading from stdin: the first line is the current password, the second the new
    // one. Closing the input ends what the command can read, and the exit code is returned, 0 for
    // a change and 1 for a refusal in these tests.
    int passwd(const std::string& code, const std::string& lines, std::string* err = nullptr) {
        Child c({VELA_EXE, "passwd", code, "--password-stdin"}, tmp_.path().string());
        c.write(lines);
        c.closeInput();
        const int rc = c.wait();
        if (err) *err = c.err();
        // Any occurrence of pw- in either stream counts as a printed password.
        EXPECT_EQ(c.out().find("pw-"), std::string::npos) << "a password was printed";
        EXPECT_EQ(c.err().find("pw-"), std::string::npos) << "a password was printed";
        return rc;
    }

    // Enrolment is the administrator's.
    static void enrol(const std::string& code, const std::string& password) {
        vela::enrol(*adminConnection(), {"zevidi"}, code, password);
        waitForReplicas();
    }

    // Runs the launcher with the password on stdin and --start 0, so only the sign-in outcome is
    // seen: 0 when accepted, 1 when refused, and 2 when the settings cannot be used.
    int run(const std::string& code, const std::string& password, std::string* err = nullptr) {
        Child c({VELA_EXE, "run", "--employee", code, "--password-stdin", "--program", CODEKEEP_EXE, "--start", "0"},
                tmp_.path().string());
        c.write(password + "\n");
        c.closeInput();
        const int rc = c.wait();
        if (err) *err = c.err();
        return rc;
    }

    TempDir tmp_;
    std::string settingsFile_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(VelaDb, PasswdChangesOnlyTheCallersOwnPasswordThroughTheServer) {
    // Nobody claims a code that is not enrolled; the current password is checked before a new
    // one is asked for.
    std::string err;
    // Before enrolment the code is refused with the plain sign-in failure.
    EXPECT_EQ(passwd("E1001", "pw-First-1\n", &err), 1);
    EXPECT_EQ(err, std::string(vela::kMsgSignInFailed) + "\n");
    enrol("E1001", "pw-zero");
    enrol("E1002", "pw-zero");
    // Each enrolled code has a server account emp_<code>, and authentication_string holds its
    // stored key.
    const auto stored = [](const char* user) {
        return scalar(*adminConnection(), std::string("SELECT authentication_string FROM mysql.user WHERE User = '") +
                                              user + "'");
    };
    // A snapshot of the other member's key, which must not change.
    const auto other = stored("emp_E1002");
    EXPECT_EQ(passwd("E1001", "pw-wrong\n", &err), 1);
    EXPECT_EQ(err, std::string(vela::kMsgSignInFailed) + "\n");

    ASSERT_EQ(passwd("E1001", "pw-zero\npw-First-1\n", &err), 0) << err;
    EXPECT_EQ(stored("emp_E1001"), vela::ed25519Hash("pw-First-1")) << "the server holds the key, not the password";
    EXPECT_EQ(stored("emp_E1002"), other);
    // A wrong current password refuses the change, and the stored key stays the one set above.
    EXPECT_EQ(passwd("E1001", "pw-wrong\npw-Second-2\n", &err), 1);
    EXPECT_EQ(err, std::string(vela::kMsgSignInFailed) + "\n");
    EXPECT_EQ(stored("emp_E1001"), vela::ed25519Hash("pw-First-1"));

    // Written on the primary, the change reaches the replicas.
    waitForReplicas();
    // The second replica accepts the new password and returns the member's name, refuses the old
    // password, and still accepts the other member's unchanged password.
    EXPECT_EQ(vela::signIn(at(kReplica2), "E1001", "pw-First-1"), std::optional<std::string>("홍길동"));
    EXPECT_EQ(vela::signIn(at(kReplica2), "E1001", "pw-zero"), std::nullopt);
    EXPECT_EQ(vela::signIn(at(kReplica2), "E1002", "pw-zero"), std::optional<std::string>("김철수"));

    // No binary log holds the password as typed.
    auto admin = adminConnection();
    // Every binary log's events are scanned; the last column holds each event's text, where the
    // new password must not appear.
    const db::RowSet logs = admin->select("SHOW BINARY LOGS");
    for (std::size_t i = 0; i < logs.rowCount(); ++i) {
        const db::RowSet events = admin->select("SHOW BINLOG EVENTS IN '" + std::string(logs.cell(i, 0)) + "'");
        for (std::size_t e = 0; e < events.rowCount(); ++e)
            EXPECT_EQ(std::string(events.cell(e, events.columnCount() - 1)).find("pw-First-1"), std::string::npos)
                << events.cell(e, events.columnCount() - 1);
    }
}

// The servers' password policy judges the new password; a refusal names the rules in Korean and
// changes nothing.
TEST_F(VelaDb, PasswdRefusesWeakOrReusedPasswordsWithTheRules) {
    enrol("E1001", "pw-zero");
    std::string err;
    ASSERT_EQ(passwd("E1001", "pw-zero\npw-First-1\n", &err), 0) << err;
    // A second change makes pw-First-1 an earlier password, so the reuse case below has something
    // to match.
    ASSERT_EQ(passwd("E1001", "pw-First-1\npw-Second-2\n", &err), 0) << err;
    const std::string key = vela::ed25519Hash("pw-Second-2");
    // Each password breaks one rule: pw-S-2 has six characters, then come no capital, no small
    // letter, no digit, no sign, and a password used before.
    for (const char* weak : {"pw-S-2", "pw-second-2", "PW-SECOND-2", "pw-Second-x", "pwSecond22", "pw-First-1"}) {
        SCOPED_TRACE(weak);
        EXPECT_EQ(passwd("E1001", std::string("pw-Second-2\n") + weak + "\n", &err), 1);
        // rfind at position 0 checks that the error starts with the refusal and the first rule;
        // the reuse rule must appear further on.
        EXPECT_EQ(err.rfind("새 비밀번호가 비밀번호 규칙에 맞지 않아 바꾸지 않았습니다. 비밀번호 규칙: 8자 이상", 0), 0u) << err;
        EXPECT_NE(err.find("전에 쓴 비밀번호는 다시 쓸 수 없습니다."), std::string::npos) << err;
        // Every refusal leaves the key of pw-Second-2 in place.
        EXPECT_EQ(scalar(*adminConnection(), "SELECT authentication_string FROM mysql.user WHERE User = 'emp_E1001'"),
                  key);
    }
    EXPECT_EQ(vela::signIn(at(kPrimary), "E1001", "pw-Second-2"), std::optional<std::string>("홍길동"));
}

// TERM ends the launcher while its sign-in window waits for the password, as it does later.
TEST_F(VelaDb, TermEndsTheLauncherWhileItsSignInWindowIsOpen) {
    // Without --password-stdin, the launcher opens its sign-in window and waits there.
    Child c({VELA_EXE, "run", "--window", "--employee", "E1001", "--program", CODEKEEP_EXE, "--start", "0"},
            tmp_.path().string());
    // The window is up well before this; a TERM that comes earlier is kept until it is.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Signal 0 only checks that the launcher is still alive.
    ASSERT_EQ(kill(c.pid(), 0), 0) << "the launcher waits at its sign-in window: " << c.err();
    kill(c.pid(), SIGTERM);
    EXPECT_EQ(c.wait(std::chrono::seconds(30)), 0) << c.err();
}

TEST_F(VelaDb, SignInTellsNothingAboutWhichPartWasWrong) {
    enrol("E1001", "pw-right");
    EXPECT_EQ(vela::signIn(at(kPrimary), "E1001", "pw-right"), std::optional<std::string>("홍길동"));
    const struct {
        const char* code;
        const char* password;
    } wrong[] = {
        {"E1001", "pw-wrong"}, {"E1001", ""}, {"E9999", "pw-right"}, {"", "pw-right"},
        {"E1001' OR '1'='1", "pw-right"}, {"e1001", "pw-right"}, {"E1001 ", "pw-right"},
        {"E1002", "pw-right"},   // a member who is not enrolled
    };
    // signIn matches codes exactly, so an empty code, a lowercase code or a trailing space fails
    // like an unknown code.
    for (const auto& w : wrong) EXPECT_EQ(vela::signIn(at(kPrimary), w.code, w.password), std::nullopt) << w.code;

    // A member removed from hr_members no longer signs in, though his account remains.
    adminExecute("DELETE FROM zevidi.hr_members WHERE hr_m_code = 'E1001'");
    EXPECT_EQ(vela::signIn(at(kReplica1), "E1001", "pw-right"), std::nullopt);
    // The member is put back for the command runs below.
    adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('E1001', '홍길동')");

    // The command gives one and the same message for a wrong password and an unknown code.
    std::string errs[2];
    EXPECT_EQ(run("E1001", "pw-wrong", &errs[0]), 1);
    EXPECT_EQ(run("E9999", "pw-wrong", &errs[1]), 1);
    EXPECT_EQ(errs[0], std::string(vela::kMsgSignInFailed) + "\n");
    // Both failures produce byte-for-byte the same stderr.
    EXPECT_EQ(errs[0], errs[1]);
}

TEST_F(VelaDb, ABlockedAccountIsToldToAskForAReset) {
    enrol("E1001", "pw-right");
    // The servers' own limit of failed attempts is read rather than assumed.
    const int limit = std::stoi(*scalar(*adminConnection(), "SELECT @@global.max_password_errors"));
    std::string err;
    // Up to the limit, each failure looks like a plain wrong password.
    for (int i = 0; i < limit; ++i) EXPECT_EQ(run("E1001", "pw-wrong", &err), 1);
    EXPECT_EQ(err, std::string(vela::kMsgSignInFailed) + "\n");
    // Once the account is blocked, even the right password gets kMsgBlocked, and passwd refuses in
    // the same way.
    EXPECT_EQ(run("E1001", "pw-right", &err), 1);
    EXPECT_EQ(err, std::string(vela::kMsgBlocked) + "\n");
    EXPECT_EQ(passwd("E1001", "pw-right\npw-new\n", &err), 1);
    EXPECT_EQ(err, std::string(vela::kMsgBlocked) + "\n");
    // Enrolling again clears the block and sets a new password.
    enrol("E1001", "pw-reset");
    EXPECT_EQ(run("E1001", "pw-reset", &err), 0) << err;
}

TEST_F(VelaDb, SignedInSessionRunsThreeProgramsAndRefusesAFourth) {
    enrol("E1001", "pw-right");
    // --start 4 asks for one program more than there are slots, on server 2.
    Child vela({VELA_EXE, "run", "--server", "2", "--employee", "E1001", "--password-stdin", "--program",
                CODEKEEP_EXE, "--start", "4", "--handover-timeout", "300"},
               tmp_.path().string());
    vela.write("pw-right\n");   // input stays open: the session goes on

    std::string name;
    // recordOf gives the name of the launcher's record once it exists; until then the empty name
    // keeps the loop waiting.
    ASSERT_TRUE(waitFor([&] { return !(name = recordOf(vela.pid())).empty(); })) << vela.err();
    // GetVelaData finds the record through this variable.
    ScopedEnv env(kVelaRecordEnv, name);
    // The object exists a moment before it has its full size.
    TVelaDllData* rec = nullptr;
    ASSERT_TRUE(waitFor([&] {
        GetVelaData(&rec);
        return rec != nullptr;
    }));
    EXPECT_EQ(toText(rec->mpst_code), "E1001");
    EXPECT_EQ(toText(rec->mpst_name), "홍길동");
    // velaLoad reads fields that the launcher and its programs change concurrently.
    EXPECT_EQ(velaLoad(rec->SvrConn), 2);
    // Server 2 is the first replica, so its host fills the second server's fields.
    EXPECT_EQ(toText(rec->DBHost_2nd), kReplica1);

    // The fourth start's refusal appears on stdout once three programs hold slots.
    ASSERT_TRUE(waitFor([&] { return vela.out().find("이미 3개의") != std::string::npos; }))
        << vela.out() << vela.err();
    // Three windows came up, each in its own slot.
    for (int slot = 1; slot <= 3; ++slot) {
        const std::int32_t* h = slot == 1 ? &rec->Handle1 : slot == 2 ? &rec->Handle2 : &rec->Handle3;
        ASSERT_TRUE(waitFor([&] { return velaLoad(*h) != 0; })) << "slot " << slot;
        // kill with signal 0 shows that the pid in the slot belongs to a live process.
        EXPECT_EQ(kill(velaLoad(*h), 0), 0) << "slot " << slot << " holds a running program";
    }
    EXPECT_EQ(velaLoad(rec->ProgramCount), 3);
    EXPECT_EQ(velaLoad(rec->menuclick), 0);

    // Ending the session closes the programs; each gives its slot back itself.
    const pid_t velaPid = vela.pid();
    kill(vela.pid(), SIGTERM);
    // TERM ends the session, and the launcher exits with 0 after its programs close.
    EXPECT_EQ(vela.wait(), 0) << vela.err();
    // rec stays mapped in this process after the launcher ends, so its last state can still be
    // read.
    EXPECT_EQ(velaLoad(rec->ProgramCount), 0);
    EXPECT_EQ(velaLoad(rec->Handle1) | velaLoad(rec->Handle2) | velaLoad(rec->Handle3), 0);
    EXPECT_EQ(rec->Program1.len + rec->Program2.len + rec->Program3.len, 0);
    // The record's name is gone together with the launcher.
    EXPECT_TRUE(recordOf(velaPid).empty());
    EXPECT_EQ(vela.out().find("슬롯을 회수"), std::string::npos) << vela.out();
    EXPECT_EQ(toText(rec->DBPassword_2nd), "") << "logins are wiped when the launcher ends";
}

TEST_F(VelaDb, SettingsThatCannotBeUsedAreToldInKoreanBeforeAnythingIsAsked) {
    const std::string loose = tmp_.file("loose.conf");
    std::filesystem::copy_file(settingsFile_, loose);
    // Mode 0644 makes the copy readable by others, which both commands refuse.
    chmod(loose.c_str(), 0644);
    const struct {
        std::string file;
        const char* says;
        const char* detail;
    } cases[] = {
        {loose, "권한이 안전하지 않아 사용하지 않습니다", "chmod 600"},
        {tmp_.file("none.conf"), "사이트 설정 파일이 없습니다", "not found"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {VELA_EXE, "run", "--program", CODEKEEP_EXE, "--start", "0"}, {VELA_EXE, "passwd", "E1001"}};
    // Both run and passwd are tried with each unusable settings file.
    for (const auto& c : cases) {
        ScopedEnv settings("CODEKEEP_SETTINGS", c.file);
        for (const auto& args : commands) {
            Child vela(args, tmp_.path().string());
            // Input is supplied so that a prompt, if one were shown, could read it; the checks
            // below show none was shown.
            vela.write("E1001\nPw-any-12\n");
            vela.closeInput();
            // Exit code 2 marks settings that cannot be used, apart from 1 for a refused sign-in.
            EXPECT_EQ(vela.wait(), 2) << args[1];
            EXPECT_EQ(vela.out().find("사원코드"), std::string::npos) << "asked before the settings: " << vela.out();
            EXPECT_EQ(vela.out().find("비밀번호"), std::string::npos) << vela.out();
            EXPECT_NE(vela.err().find("프로그램을 시작할 수 없습니다."), std::string::npos) << vela.err();
            EXPECT_NE(vela.err().find(c.says), std::string::npos) << vela.err();
            // The detail names the remedy, such as chmod 600, or that the file was not found.
            EXPECT_NE(vela.err().find(c.detail), std::string::npos) << "the fix is whole: " << vela.err();
        }
    }
}

TEST_F(VelaDb, AnExpiredPasswordIsChangedWithPasswdAndFailuresAreLoggedWithoutSecrets) {
    const std::string state = tmp_.file("state");
    // The log is written under XDG_STATE_HOME, at codekeep/codekeep.log.
    ScopedEnv stateEnv("XDG_STATE_HOME", state);
    enrol("E1001", "Pw-given-1");
    adminExecute("ALTER USER 'emp_E1001'@'127.%' PASSWORD EXPIRE");
    waitForReplicas();

    std::string err;
    // The right but expired password gets kMsgExpired, while a wrong one still gets the plain
    // failure.
    EXPECT_EQ(run("E1001", "Pw-given-1", &err), 1);
    EXPECT_NE(err.find(vela::kMsgExpired), std::string::npos) << err;
    EXPECT_EQ(run("E1001", "Pw-wrong-1", &err), 1);
    EXPECT_EQ(err, std::string(vela::kMsgSignInFailed) + "\n");
    // passwd accepts the expired password as the current one and sets a new one, after which run
    // signs in.
    ASSERT_EQ(passwd("E1001", "Pw-given-1\nPw-own-22\n", &err), 0) << err;
    waitForReplicas();
    EXPECT_EQ(run("E1001", "Pw-own-22", &err), 0) << err;
    {
        ScopedEnv none("CODEKEEP_SETTINGS", tmp_.file("none.conf"));
        // With no settings file, run exits with 2 and the log records a refused start.
        EXPECT_EQ(run("E1001", "Pw-own-22"), 2);
    }

    const std::string log = slurp(state + "/codekeep/codekeep.log");
    EXPECT_NE(log.find("sign-in of E1001 refused: " + std::string(vela::kMsgExpired)), std::string::npos) << log;
    EXPECT_NE(log.find("sign-in of E1001 refused: " + std::string(vela::kMsgSignInFailed)), std::string::npos);
    EXPECT_NE(log.find("start refused: site settings"), std::string::npos) << log;
    // Today's daily login is derived again, to check that neither its user nor its password was
    // logged.
    const auto login = vela_sql_deviv::dailyLoginPair("", 1, platform::clock().now());
    for (const std::string& secret : {std::string("Pw-given-1"), std::string("Pw-wrong-1"), std::string("Pw-own-22"),
                                      login.user, login.pass})
        EXPECT_EQ(log.find(secret), std::string::npos) << "a secret in the log";
    struct stat st {};
    ASSERT_EQ(stat((state + "/codekeep/codekeep.log").c_str(), &st), 0);
    // The log is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
