// The launcher command against the test servers: passwords kept as salted hashes, sign-in
// right and wrong, and a signed-in session that starts three real programs and refuses a
// fourth, with every slot given back when the session ends.
#include <signal.h>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "gateway/credentials.h"
#include "gateway/site.h"
#include "launcher/signin.h"
#include "launcher/vela_record.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "tests/support/support.h"

namespace {

using namespace testsupport;

class VelaDb : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Secrets of this run, in a settings file the launcher and its programs read.
        platform::SiteSettings s = vela_sql_deviv::generateSecrets();
        s.set("servers.port", std::to_string(dbPort()));
        s.set("developer.code", "D0001");
        s.set("developer.prompt", "D");
        addDemoManager(s);
        settingsFile_ = tmp_.file("site.conf");
        writeSettings(s, settingsFile_);
        platform::setSiteSettings(s);
        env_.push_back(std::make_unique<ScopedEnv>("CODEKEEP_SETTINGS", settingsFile_));
        env_.push_back(std::make_unique<ScopedEnv>("CODEKEEP_REGISTRY", tmp_.file("registry")));
        env_.push_back(std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", "offscreen"));

        // The general daily login of today, as the servers' account.
        const auto login = vela_sql_deviv::dailyLoginPair("", 1, platform::clock().now());
        createAccount(login.user, login.pass,
                      {"SELECT, INSERT, UPDATE ON velabase.*", "SELECT ON zevidi.*", "SELECT ON pointsdb.*"});
        adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('E1001', '홍길동'), "
                     "('E1002', '김철수')");
        waitForReplicas();
    }

    std::unique_ptr<db::Connection> launcherConnection(const std::string& host = kPrimary) {
        const auto login = vela_sql_deviv::dailyLoginPair("", 1, platform::clock().now());
        return connectAs(login.user, login.pass, host, "velabase");
    }

    int passwd(const std::string& code, const std::string& lines, std::string* err = nullptr) {
        Child c({VELA_EXE, "passwd", code, "--password-stdin"}, tmp_.path().string());
        c.write(lines);
        c.closeInput();
        const int rc = c.wait();
        if (err) *err = c.err();
        EXPECT_EQ(c.out().find("pw-"), std::string::npos) << "a password was printed";
        EXPECT_EQ(c.err().find("pw-"), std::string::npos) << "a password was printed";
        return rc;
    }

    // Enrolment is the administrator's: the hash goes in with the admin login.
    static void enrol(const std::string& code, const std::string& password) {
        vela::storeHash(*adminConnection(), code, vela::hashPassword(password));
        waitForReplicas();
    }

    TempDir tmp_;
    std::string settingsFile_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(VelaDb, PasswordIsKeptAsASaltedHashAndChangedOnlyWithTheCurrentOne) {
    // Nobody can claim a code that has no password yet.
    std::string unknown;
    EXPECT_EQ(passwd("E1001", "pw-first\npw-first\n", &unknown), 1);
    EXPECT_NE(unknown.find(vela::kMsgSignInFailed), std::string::npos);
    enrol("E1001", "pw-zero");
    ASSERT_EQ(passwd("E1001", "pw-zero\npw-first\n"), 0);
    auto conn = launcherConnection();
    const auto hash = scalar(*conn, "SELECT pw_hash FROM launcher_users WHERE mpst_code = 'E1001'");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u) << *hash;
    EXPECT_EQ(hash->find("pw-first"), std::string::npos);
    EXPECT_TRUE(vela::verifyPassword(*hash, "pw-first"));

    // The same password twice gives two hashes (salted).
    enrol("E1002", "pw-zero");
    ASSERT_EQ(passwd("E1002", "pw-zero\npw-first\n"), 0);
    EXPECT_NE(scalar(*conn, "SELECT pw_hash FROM launcher_users WHERE mpst_code = 'E1002'"), hash);

    std::string err;
    EXPECT_EQ(passwd("E1001", "pw-wrong\npw-second\n", &err), 1);
    EXPECT_NE(err.find(vela::kMsgSignInFailed), std::string::npos);
    EXPECT_EQ(scalar(*conn, "SELECT pw_hash FROM launcher_users WHERE mpst_code = 'E1001'"), hash);

    EXPECT_EQ(passwd("E1001", "pw-first\npw-second\n"), 0);
    waitForReplicas();
    auto replica = launcherConnection(kReplica1);
    EXPECT_EQ(vela::signIn(*replica, "zevidi", "E1001", "pw-second"), std::optional<std::string>("홍길동"));
    EXPECT_EQ(vela::signIn(*replica, "zevidi", "E1001", "pw-first"), std::nullopt);
}

TEST_F(VelaDb, SignInTellsNothingAboutWhichPartWasWrong) {
    enrol("E1001", "pw-right");
    auto conn = launcherConnection();
    EXPECT_EQ(vela::signIn(*conn, "zevidi", "E1001", "pw-right"), std::optional<std::string>("홍길동"));
    const struct {
        const char* code;
        const char* password;
    } wrong[] = {
        {"E1001", "pw-wrong"}, {"E1001", ""}, {"E9999", "pw-right"}, {"", "pw-right"},
        {"E1001' OR '1'='1", "pw-right"}, {"e1001 ", "pw-right"},
    };
    for (const auto& w : wrong) EXPECT_EQ(vela::signIn(*conn, "zevidi", w.code, w.password), std::nullopt) << w.code;

    // The command gives one and the same message for a wrong password and an unknown code.
    std::string errs[2];
    const char* codes[] = {"E1001", "E9999"};
    for (int i = 0; i < 2; ++i) {
        Child c({VELA_EXE, "run", "--employee", codes[i], "--password-stdin", "--program", CODEKEEP_EXE},
                tmp_.path().string());
        c.write("pw-wrong\n");
        c.closeInput();
        EXPECT_EQ(c.wait(), 1);
        errs[i] = c.err();
    }
    EXPECT_EQ(errs[0], std::string(vela::kMsgSignInFailed) + "\n");
    EXPECT_EQ(errs[0], errs[1]);
}

TEST_F(VelaDb, SignedInSessionRunsThreeProgramsAndRefusesAFourth) {
    enrol("E1001", "pw-right");
    Child vela({VELA_EXE, "run", "--server", "2", "--employee", "E1001", "--password-stdin", "--program",
                CODEKEEP_EXE, "--start", "4", "--handover-timeout", "300"},
               tmp_.path().string());
    vela.write("pw-right\n");   // input stays open: the session goes on

    std::string name;
    ASSERT_TRUE(waitFor([&] { return !(name = recordOf(vela.pid())).empty(); })) << vela.err();
    ScopedEnv env(kVelaRecordEnv, name);
    // The object exists a moment before it has its full size.
    TVelaDllData* rec = nullptr;
    ASSERT_TRUE(waitFor([&] {
        GetVelaData(&rec);
        return rec != nullptr;
    }));
    EXPECT_EQ(toText(rec->mpst_code), "E1001");
    EXPECT_EQ(toText(rec->mpst_name), "홍길동");
    EXPECT_EQ(velaLoad(rec->SvrConn), 2);
    EXPECT_EQ(toText(rec->DBHost_2nd), kReplica1);

    ASSERT_TRUE(waitFor([&] { return vela.out().find("이미 3개의") != std::string::npos; }))
        << vela.out() << vela.err();
    // Three windows came up, each in its own slot.
    for (int slot = 1; slot <= 3; ++slot) {
        const std::int32_t* h = slot == 1 ? &rec->Handle1 : slot == 2 ? &rec->Handle2 : &rec->Handle3;
        ASSERT_TRUE(waitFor([&] { return velaLoad(*h) != 0; })) << "slot " << slot;
        EXPECT_EQ(kill(velaLoad(*h), 0), 0) << "slot " << slot << " holds a running program";
    }
    EXPECT_EQ(velaLoad(rec->ProgramCount), 3);
    EXPECT_EQ(velaLoad(rec->menuclick), 0);

    // Ending the session closes the programs; each gives its slot back itself.
    const pid_t velaPid = vela.pid();
    kill(vela.pid(), SIGTERM);
    EXPECT_EQ(vela.wait(), 0) << vela.err();
    EXPECT_EQ(velaLoad(rec->ProgramCount), 0);
    EXPECT_EQ(velaLoad(rec->Handle1) | velaLoad(rec->Handle2) | velaLoad(rec->Handle3), 0);
    EXPECT_EQ(rec->Program1.len + rec->Program2.len + rec->Program3.len, 0);
    EXPECT_TRUE(recordOf(velaPid).empty());
    EXPECT_EQ(vela.out().find("슬롯을 회수"), std::string::npos) << vela.out();
    EXPECT_EQ(toText(rec->DBPassword_2nd), "") << "logins are wiped when the launcher ends";
}

}  // namespace
