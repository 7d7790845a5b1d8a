/*
 * Runs deviv-admin in-process against the test servers, starting from an empty database. SetUp
 * resets the database, writes the site settings to a temporary file and points CODEKEEP_SETTINGS
 * at it, so every tool run reads those settings. admin() captures the exit status and both
 * streams, then fails the test if any daily login for the three days either side of the clock's
 * day, or either admin password, appears in them. setUpSite runs register, grant, admit-db and
 * accounts in that order, each step asserted before the next.
 */
#pragma once
// deviv-admin run in-process against the test servers, as the site's admin would run it, with
// a check that no secret reaches its output.
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/error.h"
#include "admin/admin_file.h"
#include "admin/commands.h"
#include "gateway/initiate_parts.h"
#include "tests/gateway/gateway_fixture.h"

namespace admintest {

using namespace vela_sql_deviv;
using namespace testsupport;

// rc stays -1 unless runDevivAdmin returned a status.
struct Outcome {
    int rc = -1;
    std::string out, err;
};

// The gateway's environment with nothing on the servers yet: the tool sets everything up.
class AdminDb : public gwtest::GatewayTest {
protected:
    // The base setup runs first, then the database reset, then the settings file that the
    // environment variable names.
    void SetUp() override {
        GatewayTest::SetUp();
        resetDatabase();
        settingsFile_ = tmp_.file("site.conf");
        writeSettings(platform::siteSettings(), settingsFile_);
        // Kept in a member so that the variable stays set for the whole test.
        settingsEnv_.emplace("CODEKEEP_SETTINGS", settingsFile_);
    }

    Outcome admin(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        Outcome r;
        r.rc = deviv_admin::runDevivAdmin(args, out, err);
        r.out = out.str();
        r.err = err.str();
        // The daily logins are secrets: nothing near the clock's day may show.
        for (long long k = -3; k <= 3; ++k)
            for (const auto& sel : {"", "mrp"})
                for (int rule = 1; rule <= (*sel ? 4 : 1); ++rule) {
                    // The general selector has one rule and "mrp" four, so 7 days times 5 pairs
                    // gives 35 user/password pairs, each searched in both streams.
                    const auto login = dailyLoginPair(sel, rule, clock_.now().plusSeconds(k * 86400));
                    for (const auto& s : {login.user, login.pass}) {
                        EXPECT_EQ(r.out.find(s), std::string::npos) << "a login was printed";
                        EXPECT_EQ(r.err.find(s), std::string::npos) << "a login was printed";
                    }
                }
        // The admin file is read after the run, so a password the tool itself wrote there is
        // checked as well.
        for (const auto& secret : {adminLogin().password, deviv_admin::readAdminFile(dbDir() + "/admin.cnf").password})
            EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << "an admin password was printed";
        return r;
    }

    static std::optional<std::string> adminScalar(const std::string& sql) { return scalar(*adminConnection(), sql); }
    // The row is picked by exe_name, codekeep.exe by default; when the query yields no value the
    // column reads "<NULL>".
    static std::string column(const std::string& col, const std::string& exe = "codekeep.exe") {
        return adminScalar("SELECT " + col + " FROM velabase.update_engine WHERE exe_name = '" + exe + "'")
            .value_or("<NULL>");
    }

    // Today's general login (or another day's) as the server account.
    std::unique_ptr<db::Connection> daily(const std::string& host = kPrimary, long long dayOffset = 0,
                                          const std::string& database = "velabase") {
        // dayOffset is in days and becomes seconds on the clock: -1 gives yesterday's login.
        const auto login = dailyLoginPair("", 1, clock_.now().plusSeconds(dayOffset * 86400));
        return connectAs(login.user, login.pass, host, database);
    }

    // Answers the server's error code, or 0 when the statement runs; exceptions other than
    // db::Error pass through.
    static unsigned errorOf(db::Connection& c, const std::string& sql) {
        try {
            c.execute(sql);
        } catch (const db::Error& e) {
            return e.code();
        }
        return 0;
    }

    void setUpSite() {
        // A failed ASSERT returns from this helper only, leaving the later steps unrun.
        ASSERT_EQ(admin({"register", "codekeep", "--manager", kDemoManagerCode}).rc, 0);
        ASSERT_EQ(admin({"grant", "codekeep", "sel", "zevidi", "hr_position", "hr_duty"}).rc, 0);
        ASSERT_EQ(admin({"admit-db", "zevidi"}).rc, 0);
        const Outcome r = admin({"accounts", "--days", "1"});
        ASSERT_EQ(r.rc, 0) << r.err;
    }

    std::string settingsFile_;
    std::optional<ScopedEnv> settingsEnv_;
};

}  // namespace admintest
