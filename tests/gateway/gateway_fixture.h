/*
 * Gives each gateway test a prepared environment. SetUp draws secrets until each of fifteen days
 * around the fixed clock has its own login, then installs the clock, the address source, the
 * recording host and the employee code process-wide. It then sets up the connection, creates the
 * day's account, lists the managed database, registers the program and writes the launcher's
 * hand-over. Tests call start, which runs MySQL_Initiate on conn_ and query_, and read what host_
 * recorded. TearDown closes the record connection and clears each installed hook and the shared
 * state, so the next test begins from nothing.
 */
#pragma once
// A gateway on the test servers: fresh secrets, a private registry, a settable clock and
// workstation, a host that records messages, the day's account, an admitted "zevidi" and the
// program "codekeep.exe" registered with the rights a test asks for.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "gateway/access_records.h"
#include "site/cipher.h"
#include "site/credentials.h"
#include "gateway/deviv.h"
#include "site/site.h"
#include "site/state.h"
#include "platform/addresses.h"
#include "platform/clock.h"
#include "tests/support/fixed_clock.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "tests/support/support.h"

namespace gwtest {

// handOver writes the address list under this key, with the program name as the entry.
inline const char* const kHandOverKey = "\\\xE2\x93\x94vela\\Handle";
inline const std::string kTitle = "HR인사코드정보";

// Keeps what the gateway sends its host for the tests to inspect; a terminate request is only
// counted.
class RecordingHost : public vela_sql_deviv::Host {
public:
    std::vector<std::string> messages;
    std::vector<std::string> logLines;
    int terminateRequests = 0;
    std::string exePath = "/opt/codekeep/bin/codekeep";
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void requestTerminate() override { ++terminateRequests; }
    void logLine(const std::string& line) override { logLines.push_back(line); }
    std::string applicationTitle() const override { return kTitle; }
    std::string executablePath() const override { return exePath; }
};

// The grants a daily login needs on the test servers.
inline std::vector<std::string> dailyGrants() {
    return {"SELECT, INSERT, UPDATE, DELETE ON zevidi.*", "SELECT, UPDATE ON velabase.update_engine",
            "SELECT ON pointsdb.deviv_db_list", "INSERT ON accesslog.gateway_events"};
}

class GatewayTest : public testsupport::DbTest {
protected:
    void SetUp() override {
        testsupport::DbTest::SetUp();
        // A rare set of secrets gives two nearby days the same login; tests that count the
        // accounts of each day need them distinct, so such a set is drawn again.
        for (;;) {
            auto settings = vela_sql_deviv::generateSecrets();
            // Points the gateway's servers at the test database's port.
            settings.set("servers.port", std::to_string(testsupport::dbPort()));
            testsupport::addDemoManager(settings);
            platform::setSiteSettings(settings);
            std::set<std::string> users;
            for (long long day = -7; day <= 7; ++day)
                users.insert(vela_sql_deviv::dailyLoginPair("", 1, clock_.now().plusSeconds(day * 86400)).user);
            // The days -7 to +7 give fifteen users only when no two logins coincide; otherwise a
            // new set is drawn.
            if (users.size() == 15) break;
        }
        // Held as a member so the private registry file stays in force for the whole test.
        registryEnv_.emplace("CODEKEEP_REGISTRY", tmp_.file("registry"));
        platform::setClock(&clock_);
        platform::setAddressSource(&addresses_);
        // Reset so no state from an earlier test in the same process carries over.
        vela_sql_deviv::state().reset();
        vela_sql_deviv::setHost(&host_);
        vela_sql_deviv::setEmployeeCode(&employee_);

        conn_.hostName = testsupport::kPrimary;
        conn_.database = "zevidi";
        conn_.protocol = "mysql-5";
        conn_.properties = {"codepage=utf8"};
        query_.setConnection(&conn_);

        createDailyAccount(clock_.now());
        testsupport::adminExecute(
            "INSERT INTO pointsdb.deviv_db_list (db_list, chk_vers) VALUES ('[zevidi]', '20180426a')");
        registerProgram("codekeep.exe", vela_sql_deviv::kDemoManagerCode);
        handOver();
    }

    void TearDown() override {
        vela_sql_deviv::closeRecordConnection();
        vela_sql_deviv::setHost(nullptr);
        vela_sql_deviv::setEmployeeCode(nullptr);
        platform::setClock(nullptr);
        platform::setAddressSource(nullptr);
        vela_sql_deviv::state().reset();
    }

    static void createDailyAccount(const platform::LocalTime& day) {
        const auto login = vela_sql_deviv::dailyLoginPair("", 1, day);
        testsupport::createAccount(login.user, login.pass, dailyGrants());
    }

    static std::string element(const std::string& tokens) {
        // Rights columns hold a comma followed by the token list encrypted with the permission
        // key.
        return "," + vela_sql_deviv::Encrypt(tokens, vela_sql_deviv::PermissionKey());
    }

    // Registers a program with the right check letter (or the one given) and the rights given.
    static void registerProgram(const std::string& exe, const std::string& manager, std::string letter = {},
                                const std::string& sel = element("[sel(zevidi-hr_position)][sel(zevidi-hr_duty)]"
                                                                 "[sel(zevidi-hr_members)]"),
                                const std::string& ins = {}, const std::string& upd = {},
                                const std::string& del = {}, const std::string& devivVer = "20180426a") {
        // An empty letter takes the site's own check letter for the program; a test may pass any
        // other.
        if (letter.empty()) letter = std::string(1, vela_sql_deviv::site().checkLetter(exe).value());
        auto c = testsupport::adminConnection();
        auto q = [](const std::string& s) { return db::literal(s); };
        c->execute("REPLACE INTO velabase.update_engine (exe_name, mngm_code, ins_tbl, upd_tbl, del_tbl, sel_tbl, "
                   "chk_svr, svr_id, deviv_ver, deviv_ver_real) VALUES (" +
                   q(exe) + "," + q(manager) + "," + q(ins) + "," + q(upd) + "," + q(del) + "," + q(sel) + "," +
                   q(letter) + ",'0'," + q(devivVer) + ",'')");
        // Waits for the replicas so the row is visible on every server before the gateway reads
        // it.
        testsupport::waitForReplicas();
    }

    // The launcher's hand-over for the program.
    void handOver(const std::string& list = "[127.0.0.1][127.0.0.2][127.0.0.3]",
                  const std::string& exe = "codekeep.exe") {
        platform::Registry().writeString(kHandOverKey, exe, list);
    }

    // Returns MySQL_Initiate's string answer; messages and log lines land in host_.
    std::string start() { return vela_sql_deviv::MySQL_Initiate(conn_, query_); }

    testsupport::TempDir tmp_;
    std::optional<testsupport::ScopedEnv> registryEnv_;
    testsupport::FixedClock clock_{{2026, 12, 13, 10, 0, 0}};
    platform::FixedAddresses addresses_{{"127.0.5.10"}};
    RecordingHost host_;
    std::string employee_ = "2026000777";
    db::Connection conn_{"db_zevidi"};
    db::Query query_{"qrysql"};
};

}  // namespace gwtest
