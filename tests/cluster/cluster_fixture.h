#pragma once
// The gateway on a site whose three servers are the nodes of a Galera cluster, set up as the
// README says: every node takes writes (no write-host rows), the launcher's servers are the
// nodes, and the nodes run with wsrep_sync_wait, so that a read sees every write before it.
// The registration and the day's account are made on the first node only.
#include <string>

#include "app/CodeStatements.h"
#include "tests/gateway/gateway_fixture.h"
#include "tests/reliability/reliability_support.h"

namespace clustertest {

inline const std::vector<std::string> kNodes = {testsupport::kPrimary, testsupport::kReplica1,
                                                testsupport::kReplica2};

// The window's listing of the position page.
inline const std::string kPositionList =
    "SELECT  hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, (SELECT hr_m_name FROM hr_members "
    "WHERE hr_m_code = hr_position.mpst_code) mpst_code, p_day FROM hr_position";

inline bool isCount(const std::string& answer) {
    return !answer.empty() && answer.find_first_not_of("0123456789") == std::string::npos;
}

class ClusterTest : public gwtest::GatewayTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::isCluster()) << "CODEKEEP_DB_DIR does not hold a cluster";
        GatewayTest::SetUp();
        platform::SiteSettings settings = platform::siteSettings();
        for (int n = 1; n <= 4; ++n) {
            settings.set("site.write_host_" + std::to_string(n) + ".sources", "");
            settings.set("site.write_host_" + std::to_string(n) + ".target", "");
        }
        for (std::size_t n = 0; n < kNodes.size(); ++n)
            settings.set("servers.host_" + std::to_string(n + 1), kNodes[n]);
        platform::setSiteSettings(settings);
        registerProgram("codekeep.exe", vela_sql_deviv::kDemoManagerCode, {},
                        element("[sel(zevidi-hr_position)][sel(zevidi-hr_members)]"),
                        element("[ins(zevidi-hr_position)]"), element("[upd(zevidi-hr_position)]"));
    }
    void TearDown() override {
        testsupport::ensureServersRunning();
        GatewayTest::TearDown();
    }

    // The window's connection to one node, started as the window starts it.
    std::string startOn(const std::string& node) {
        conn_.hostName = node;
        return start();
    }

    static codestatements::CodeInput position(const std::string& code, const std::string& name) {
        return {code, name, "", "24", "Y", "2026000777", "1"};
    }

    db::MemTable table_{"vtPosition"};
};

}  // namespace clustertest
