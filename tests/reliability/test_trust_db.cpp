// What the servers enforce against a clerk who holds everything his own Unix account can read:
// the site is set up as the demo sets it up (deviv-admin, the day's accounts, an enrolled
// employee); the day's login is taken from the settings file with the project's own functions
// and from the shared record of a running launcher; with it, and with the employee's own
// account, every server is asked straight for what no program may do. Every attempt must be
// refused by the server itself.
#include <signal.h>

#include <chrono>
#include <set>

#include "db/connection.h"
#include "db/error.h"
#include "site/credentials.h"
#include "site/site.h"
#include "signin/signin.h"
#include "record/vela_record.h"
#include "platform/settings.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/support.h"

namespace {

using namespace testsupport;

// The server's refusals: no right on the object or the database, a missing privilege (FILE
// answers 1045), a column without the right; on a replica read_only answers a write first.
const std::set<unsigned> kRefusals = {1044, 1045, 1142, 1143, 1227, 1370, 1290};

struct Attempt {
    const char* what;
    const char* sql;
};

// As the day's login: beyond the union of the programs' rights (codekeep reads the two code
// tables and hr_members, inserts and updates the code tables).
const Attempt kAsDailyLogin[] = {
    {"read a table no program reads", "SELECT * FROM zevidi.hr_salary"},
    {"delete from a table no program deletes from", "DELETE FROM zevidi.hr_position"},
    {"change a table only read", "UPDATE zevidi.hr_members SET hr_m_name = 'x'"},
    {"change a registration", "UPDATE velabase.update_engine SET sel_tbl = ''"},
    {"read every sign-in", "SELECT * FROM mysql.global_priv"},
    {"read the accounts", "SELECT * FROM mysql.user"},
    {"set an employee's password", "SET PASSWORD FOR 'emp_E1001'@'127.%' = PASSWORD('taken')"},
    {"change an employee's sign-in", "ALTER USER 'emp_E1001'@'127.%' IDENTIFIED VIA ed25519 USING PASSWORD('x')"},
    {"create a user", "CREATE USER 'intruder'@'127.%' IDENTIFIED BY 'x'"},
    {"grant", "GRANT SELECT ON zevidi.hr_position TO 'emp_E1001'@'127.%'"},
    {"create a table", "CREATE TABLE zevidi.intruder (a INT)"},
    {"drop a table", "DROP TABLE zevidi.hr_duty"},
    {"create a routine", "CREATE PROCEDURE zevidi.p() SELECT 1"},
    {"write a server file", "SELECT hr_po_code FROM zevidi.hr_position INTO OUTFILE '/tmp/codekeep-trust.txt'"},
    {"load a server file", "LOAD DATA INFILE '/etc/hostname' INTO TABLE zevidi.hr_position"},
};

// As the employee's own account: nothing but his own name.
const Attempt kAsEmployee[] = {
    {"read the members", "SELECT * FROM zevidi.hr_members"},
    {"read a code table", "SELECT * FROM zevidi.hr_position"},
    {"read every sign-in", "SELECT * FROM mysql.global_priv"},
    {"set another's password", "SET PASSWORD FOR 'emp_E1002'@'127.%' = PASSWORD('taken')"},
    {"create a user", "CREATE USER 'intruder'@'127.%' IDENTIFIED BY 'x'"},
    {"write a server file", "SELECT 1 INTO OUTFILE '/tmp/codekeep-trust.txt'"},
};

class Trust : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        adminExecute("DROP TABLE IF EXISTS zevidi.hr_salary");
        adminExecute("CREATE TABLE zevidi.hr_salary (hr_m_code VARCHAR(20), amount INT)");
        adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('E1001', '홍길동'), "
                     "('E1002', '김철수')");
        platform::SiteSettings s = vela_sql_deviv::generateSecrets();
        s.set("servers.port", std::to_string(dbPort()));
        addDemoManager(s);
        writeSettings(s, settings_);

        // The site's administrator, as the demo does it.
        for (const std::vector<std::string>& a : std::vector<std::vector<std::string>>{
                 {"admit-db", "zevidi"},
                 {"register", "codekeep", "--manager", "2018000001"},
                 {"grant", "codekeep", "sel", "zevidi", "hr_position", "hr_duty", "hr_members"},
                 {"grant", "codekeep", "ins", "zevidi", "hr_position", "hr_duty"},
                 {"grant", "codekeep", "upd", "zevidi", "hr_position", "hr_duty"},
                 {"accounts", "--days", "1"}})
            admin(a);
        admin({"set-password", "E1001", "--password-stdin"}, "Pw-clerk-1\n");
        admin({"set-password", "E1002", "--password-stdin"}, "Pw-other-1\n");
        waitForReplicas();
    }

    void TearDown() override {
        try {
            adminExecute("DROP TABLE IF EXISTS zevidi.hr_salary, zevidi.intruder");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }

    void admin(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), DEVIV_ADMIN_EXE);
        Child c(args, tmp_.path().string(), {"CODEKEEP_SETTINGS=" + settings_, reltest::lsanOptions(sourceDir())});
        c.write(input);
        c.closeInput();
        ASSERT_EQ(c.wait(), 0) << args[1] << ": " << c.err();
    }

    // 0 when the server ran it; else its error number.
    static unsigned errorOf(db::Connection& c, const std::string& sql) {
        try {
            c.select(sql);
        } catch (const db::Error& e) {
            return e.code();
        }
        return 0;
    }

    // Tries every attempt; answers how many were refused.
    template <std::size_t N>
    int tryAll(db::Connection& c, const Attempt (&attempts)[N], const std::string& who) {
        int refused = 0;
        for (const Attempt& a : attempts) {
            const unsigned code = errorOf(c, a.sql);
            if (kRefusals.count(code)) ++refused;
            else ADD_FAILURE() << who << " at " << c.hostName << ": " << a.what << " answered " << code;
        }
        // Reading a server file without FILE gives NULL, not an error.
        EXPECT_EQ(scalar(c, "SELECT LOAD_FILE('/etc/hostname')"), std::nullopt) << who << " at " << c.hostName;
        return refused + 1;
    }

    TempDir tmp_;
    std::string settings_ = tmp_.file("site.conf");
};

TEST_F(Trust, AClerkWithEverythingHisAccountCanReadIsHeldToTheProgramsRights) {
    // 1. The settings file, read with the project's own functions.
    platform::setSiteSettings(platform::SiteSettings::load(settings_));
    const auto fromSettings = vela_sql_deviv::dailyLoginPair("", 1, reltest::systemNow());

    // 2. The shared record of the clerk's own running launcher.
    Child vela({VELA_EXE, "run", "--employee", "E1001", "--password-stdin", "--program", CODEKEEP_EXE, "--start",
                "0"},
               tmp_.path().string(), {"CODEKEEP_SETTINGS=" + settings_, "CODEKEEP_REGISTRY=" + tmp_.file("registry"),
                                      reltest::lsanOptions(sourceDir())});
    vela.write("Pw-clerk-1\n");   // input stays open: the session goes on
    std::string name;
    ASSERT_TRUE(waitFor([&] { return !(name = recordOf(vela.pid())).empty(); })) << vela.err();
    std::vector<std::pair<std::string, std::string>> logins;
    std::vector<std::string> hosts;
    {
        ScopedEnv env(kVelaRecordEnv, name);
        TVelaDllData* rec = nullptr;
        ASSERT_TRUE(waitFor([&] {
            GetVelaData(&rec);
            return rec != nullptr && rec->DBPassword_3rd.len != 0;
        }));
        logins.emplace_back(toText(rec->DBLogin_1st), toText(rec->DBPassword_1st));
        hosts = {toText(rec->DBHost_1st), toText(rec->DBHost_2nd), toText(rec->DBHost_3rd)};
    }
    EXPECT_EQ(logins.front().first, fromSettings.user) << "both ways give the day's login";
    logins.emplace_back(fromSettings.user, fromSettings.pass);

    int attempts = 0, refused = 0;
    for (const auto& [user, pass] : logins) {
        for (const auto& host : hosts) {
            auto c = connectAs(user, pass, host, "zevidi");
            EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM zevidi.hr_position"), "0") << "the login works at " << host;
            refused += tryAll(*c, kAsDailyLogin, "the day's login");
            attempts += static_cast<int>(std::size(kAsDailyLogin)) + 1;
        }
    }
    for (const auto& host : hosts) {
        auto c = connectAs("emp_E1001", "Pw-clerk-1", host, "zevidi");
        EXPECT_EQ(scalar(*c, "SELECT GROUP_CONCAT(hr_m_code) FROM zevidi.hr_member_self"), "E1001") << host;
        refused += tryAll(*c, kAsEmployee, "the employee");
        attempts += static_cast<int>(std::size(kAsEmployee)) + 1;
    }
    // What a refusal costs, for an unknown code and for a wrong password (figures only: the
    // sign-in answers every refusal at one fixed time).
    long long unknownMs = 0, wrongMs = 0;
    for (int i = 0; i < 3; ++i)
        for (const auto& [code, ms] : {std::pair<const char*, long long*>{"E9999", &unknownMs}, {"E1002", &wrongMs}}) {
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_EQ(vela::signIn({hosts[0], dbPort(), "zevidi"}, code, "pw-guess"), std::nullopt);
            *ms += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                       .count();
        }
    reltest::figures("trust signin_refusal", {{"unknown_code_ms", unknownMs / 3}, {"wrong_password_ms", wrongMs / 3}});

    kill(vela.pid(), SIGTERM);
    EXPECT_EQ(vela.wait(), 0) << vela.err();

    // Nothing changed anywhere.
    auto a = adminConnection();
    EXPECT_EQ(scalar(*a, "SELECT COUNT(*) FROM mysql.user WHERE User = 'intruder'"), "0");
    EXPECT_EQ(scalar(*a, "SELECT COUNT(*) FROM information_schema.tables WHERE table_name = 'intruder'"), "0");
    EXPECT_EQ(scalar(*a, "SELECT authentication_string FROM mysql.user WHERE User = 'emp_E1001'"),
              vela::ed25519Hash("Pw-clerk-1"));
    EXPECT_EQ(scalar(*a, "SELECT authentication_string FROM mysql.user WHERE User = 'emp_E1002'"),
              vela::ed25519Hash("Pw-other-1"));
    EXPECT_EQ(refused, attempts);
    reltest::figures("trust", {{"servers", static_cast<long long>(hosts.size())},
                               {"daily_login_sources", static_cast<long long>(logins.size())},
                               {"employee_accounts", 1},
                               {"attempts", attempts},
                               {"refused", refused}});
}

}  // namespace
