// Workstation and server rules of scheduler programs, through the connection start on the real
// servers. The test plays the machines through the workstation addresses and the client address
// through a bound source address.
#include <functional>

#include "gateway/initiate_parts.h"
#include "tests/gateway/gateway_fixture.h"

using namespace vela_sql_deviv;
using gwtest::GatewayTest;

namespace {

// Runs the connection start against the real test servers and checks which scheduler starts the
// workstation and server rules admit. ruleSite replaces the fixture's site with two groups, server
// lists, manager extensions and host lists. Rules::startScheduler registers a program, may change
// its svr_id, fakes the machine's addresses and host, and calls start(). Each parameterised case
// may tweak the site first and expects kSuccess or one refused() text. The shared checks confirm
// that a refusal leaves no connection state behind. The plain tests cover a grouped program
// outside any group, a program in no list, the host-prefix stop, unadmitted databases and repeated
// starts.
const std::string kGatewayAddr = "127.0.0.7";   // the site's test gateway
const std::string kGroupOnePc = "127.0.2.1";
const std::string kMgrTwoOverrides = "2020000011";   // overridden twice in group 1: the last wins
const std::string kMgrOneOverride = "2020000012";
const std::string kMgrListA = "2020000021";
// The second code of the same managerListA entry; ExtensionABySecondCode shows that either code of
// an entry admits the extension.
const std::string kMgrListASecondCode = "220000021";
const std::string kMgrListB = "2020000031";
// A manager with no override and no extension, so only the group's own rules apply.
const std::string kPlainMgr = kDemoManagerCode;

// Builds the refusal text the start returns, with the fixture's title and the refusal number. For
// example, 1239 ends the text with ": 1239)!".
std::string refused(const std::string& text, int number) {
    return "X:[" + gwtest::kTitle + "](은)는 " + text + "(20180426a: " + std::to_string(number) + ")!";
}
const std::string k1239 = refused("접속불가한 테스트 로컬입니다", 1239);
const std::string k1244 = refused("접속불가한 실작업 로컬입니다", 1244);
const std::string k1248 = refused("접속불가한 실작업 공인입니다(1)", 1248);
const std::string k1262 = refused("현재 테스트에서 실행되었습니다", 1262);
const std::string k1267 = refused("접속불가한 서버 호스트입니다", 1267);
const std::string kOk = kSuccess;

// A site of two scheduler groups on loopback addresses: group 1 with one server pair and
// manager overrides, group 2 with two server pairs; one scheduler program in no group.
void ruleSite(SiteData& s) {
    // Three scheduler programs, but only two are placed in groups below. sched_free.exe therefore
    // meets no rule, which SchedulerSkipsTheHandOver relies on.
    s.schedulerPrograms = "[sched_one.exe][sched_two.exe][sched_free.exe]";
    // Clears every group the fixture may have filled, so only the two groups set here take part.
    for (auto& g : s.groups) g = SchedulerGroup{};
    // Group 1 names kMgrTwoOverrides twice, with .11 and then .13. The override cases show that
    // only the later address admits that manager's work PC.
    s.groups[0] = {"[sched_one.exe]",
                   kGroupOnePc,
                   {{kMgrTwoOverrides, "127.0.2.11"}, {kMgrOneOverride, "127.0.2.12"}, {kMgrTwoOverrides, "127.0.2.13"}},
                   {{"127.0.3.1", "127.1.3.1"}}};
    // The second server pair of group 2 is not in serverList. The SecondPair cases show it is
    // still tried on the machine when the first pair refuses.
    s.groups[1] = {"[sched_two.exe]", "127.0.2.2", {}, {{"127.0.3.2", "127.1.3.2"}, {"127.0.3.12", "127.1.3.12"}}};
    // Only the bracketed addresses count as hosts; the text after "=" is a display name, as
    // DisplayNameIsNoHost checks.
    s.serverList = "[127.0.0.1]=본사DB1,[127.0.3.1][127.1.3.1]=작업서버1[127.0.3.2][127.1.3.2]=작업서버2";
    s.serverListExtA = ",[127.0.0.3]=검증DB,[127.0.8.1]=개발DB";
    s.serverListExtB = ",[127.0.0.2]=보관DB";
    s.managerListA = "[2020000099][220000099]=가나다,[" + kMgrListA + "][" + kMgrListASecondCode + "]=라마바";
    s.managerListB = "[" + kMgrListB + "]=사아자";
    s.testGateway = "[" + kGatewayAddr + "]";
    s.erpHosts = "[127.0.4.1]";
    s.erpHostsAlternate = "[127.0.4.2][127.0.4.3]";
    s.privatePrefix = "[127.0.0.";
    // Each entry is a three-character start of an allowed host; HostPrefixIsThreeCharacters traces
    // how a host is matched against them.
    s.hostPrefixes = "[127][10.][192]";
}

class Rules : public GatewayTest {
protected:
    void SetUp() override {
        // The base set-up runs first, so the site written by ruleSite replaces its defaults rather
        // than being overwritten by them.
        GatewayTest::SetUp();
        ruleSite(site());
    }

    // Starts `program` as a scheduler on a machine with `addresses`, for `hostName`, seen by the
    // control server from `bind` (empty: the default loopback source).
    std::string startScheduler(const std::string& program, const std::string& manager,
                               const std::vector<std::string>& addresses, const std::string& hostName,
                               const std::string& bind, const std::string& svrId = "0") {
        // The program name the start reads comes from the executable path, so the path must end in
        // the program under test.
        host_.exePath = "/opt/scheduler/" + program;
        registerProgram(program, manager);
        // The default "0" leaves the row as registered. Any other id is written on the primary and
        // waited for on the replicas before start() runs.
        if (svrId != "0") {
            testsupport::adminExecute("UPDATE velabase.update_engine SET svr_id='" + svrId + "' WHERE exe_name='" +
                                      program + "'");
            testsupport::waitForReplicas();
        }
        addresses_.set(addresses);
        conn_.hostName = hostName;
        // Binding the client socket to this source address makes the control server see the
        // connection as coming from it; the test gateway cases bind to kGatewayAddr.
        if (!bind.empty()) conn_.properties.push_back("bind=" + bind);
        return start();
    }
};

struct RuleCase {
    const char* name;
    std::string program, manager;
    std::vector<std::string> addresses;
    std::string hostName, bind, svrId;
    // Optional edit of the site, applied after SetUp and before the start; an empty function
    // leaves ruleSite's data as it is.
    std::function<void(SiteData&)> tweak;
    std::string expected;
};

class RuleCases : public Rules, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleCases, StartAnswersAsTheRulesSay) {
    const RuleCase& c = GetParam();
    // The tweak must run before startScheduler, because the start reads the site data.
    if (c.tweak) c.tweak(site());
    const std::string r = startScheduler(c.program, c.manager, c.addresses, c.hostName, c.bind, c.svrId);
    EXPECT_EQ(r, c.expected);

    const DevivState& st = state();
    EXPECT_EQ(st.deviv_bundle_exe, "ok");
    EXPECT_EQ(st.DeViv_mngm_code, c.manager);   // read before the rules, kept on a refusal
    // A successful start records the host as "[db_zevidi:<host>]". This is present exactly when
    // the answer is kOk, and the rights list is filled on the same condition.
    const bool started = st.DeViv_myconn_host.find("[db_zevidi:" + c.hostName + "]") != std::string::npos;
    EXPECT_EQ(started, r == kOk);
    EXPECT_EQ(st.Tbl_SelDeViv_list.empty(), r != kOk);
    // No case shows a message or asks to end the program; only the host-prefix rule does that,
    // tested separately.
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_EQ(host_.terminateRequests, 0);
    EXPECT_EQ(conn_.hostName, c.hostName);
    EXPECT_EQ(query_.connection(), &conn_);
    // Whatever the answer, every connection opened during the start has been closed again.
    EXPECT_EQ(db::Connection::openCount(), 0);
}

const std::vector<std::string> kGroupOneServer = {"127.0.3.1", "127.1.3.1"};
// The lambda captures the list by value, so it stays valid after the helper returns and the case
// is stored.
auto erpHost(std::string list) {
    return [list](SiteData& s) { s.erpHosts = list; };
}
auto erpHostAlternate(std::string list) {
    return [list](SiteData& s) { s.erpHostsAlternate = list; };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuleCases,
    ::testing::Values(
        // The designated work PC: through the test gateway, private hosts of the lists only.
        RuleCase{"WorkPcThroughTestGateway", "sched_one.exe", kPlainMgr, {kGroupOnePc}, "127.0.0.1", kGatewayAddr,
                 "0", {}, kOk},
        RuleCase{"WorkPcSeenDirectly", "sched_one.exe", kPlainMgr, {kGroupOnePc}, "127.0.0.1", "", "0", {}, k1239},
        RuleCase{"WorkPcSeenFromElsewhere", "sched_one.exe", kPlainMgr, {"127.0.5.10", kGroupOnePc}, "127.0.0.1",
                 "127.0.0.8", "0", {}, k1239},
        RuleCase{"WorkPcRule1BeforeTheHostRules", "sched_one.exe", kPlainMgr, {kGroupOnePc}, "127.0.0.3", "", "0",
                 [](SiteData& s) { s.privatePrefix = "[127.0.9."; }, k1239},
        RuleCase{"WorkPcOutsideThePrivateNetwork", "sched_one.exe", kPlainMgr, {kGroupOnePc}, "127.0.0.1",
                 kGatewayAddr, "0", [](SiteData& s) { s.privatePrefix = "[127.0.9."; }, k1262},
        RuleCase{"WorkPcOnAnUnlistedHost", "sched_one.exe", kPlainMgr, {kGroupOnePc}, "127.0.0.3", kGatewayAddr,
                 "0", {}, k1267},
        RuleCase{"WorkPcOnAnErpHost", "sched_one.exe", kPlainMgr, {kGroupOnePc}, "127.0.0.3", kGatewayAddr, "0",
                 erpHost("[127.0.0.3]"), kOk},
        RuleCase{"WorkPcKeepsTheDefaultErpHosts", "sched_one.exe", kPlainMgr, {kGroupOnePc}, "127.0.0.3",
                 kGatewayAddr, "7", erpHostAlternate("[127.0.0.3]"), k1267},

        // Any other machine must be the production server: its private and public address.
        RuleCase{"OtherMachine", "sched_one.exe", kPlainMgr, {"127.0.5.10"}, "127.0.0.1", "", "0", {}, k1244},
        RuleCase{"OtherMachineThroughTestGateway", "sched_one.exe", kPlainMgr, {"127.0.5.10"}, "127.0.0.1",
                 kGatewayAddr, "0", {}, k1244},
        RuleCase{"ServerWithoutPublic", "sched_one.exe", kPlainMgr, {"127.0.3.1"}, "127.0.0.1", "", "0", {}, k1248},
        RuleCase{"ServerWithoutPrivate", "sched_one.exe", kPlainMgr, {"127.1.3.1"}, "127.0.0.1", "", "0", {}, k1244},
        RuleCase{"Server", "sched_one.exe", kPlainMgr, kGroupOneServer, "127.0.0.1", "", "0", {}, kOk},
        RuleCase{"ServerOnAnUnlistedHost", "sched_one.exe", kPlainMgr, kGroupOneServer, "127.0.0.3", "", "0", {},
                 k1267},
        RuleCase{"ServerOnAnErpHost", "sched_one.exe", kPlainMgr, kGroupOneServer, "127.0.0.3", "", "0",
                 erpHost("[127.0.0.3]"), kOk},
        RuleCase{"ServerOfAnotherIdOnTheDefaultErpHost", "sched_one.exe", kPlainMgr, kGroupOneServer, "127.0.0.3", "",
                 "2", erpHost("[127.0.0.3]"), k1267},
        RuleCase{"ServerOfAnotherIdOnAnAlternateErpHost", "sched_one.exe", kPlainMgr, kGroupOneServer, "127.0.0.3",
                 "", "2", erpHostAlternate("[127.0.4.2][127.0.0.3]"), kOk},
        // Display names never take part in the host test.
        RuleCase{"DisplayNameIsNoHost", "sched_one.exe", kPlainMgr, kGroupOneServer, "127.0.0.3", "", "0",
                 [](SiteData& s) { s.serverList += ",[127.0.0.1]=127.0.0.3"; }, k1267},

        // Manager overrides of the work PC: the last equal one wins.
        RuleCase{"OverrideLastEqualWins", "sched_one.exe", kMgrTwoOverrides, {"127.0.2.13"}, "127.0.0.1",
                 kGatewayAddr, "0", {}, kOk},
        RuleCase{"OverrideEarlierEqualIsReplaced", "sched_one.exe", kMgrTwoOverrides, {"127.0.2.11"}, "127.0.0.1",
                 kGatewayAddr, "0", {}, k1244},
        RuleCase{"OverrideReplacesTheDefault", "sched_one.exe", kMgrTwoOverrides, {kGroupOnePc}, "127.0.0.1",
                 kGatewayAddr, "0", {}, k1244},
        RuleCase{"OverrideOfAnotherManager", "sched_one.exe", kMgrOneOverride, {"127.0.2.12"}, "127.0.0.1",
                 kGatewayAddr, "0", {}, kOk},

        // Server list extensions by the program's manager.
        RuleCase{"ExtensionA", "sched_one.exe", kMgrListA, kGroupOneServer, "127.0.0.3", "", "0", {}, kOk},
        RuleCase{"ExtensionABySecondCode", "sched_one.exe", kMgrListASecondCode, kGroupOneServer, "127.0.0.3", "",
                 "0", {}, kOk},
        RuleCase{"ExtensionAIsNotB", "sched_one.exe", kMgrListA, kGroupOneServer, "127.0.0.2", "", "0", {}, k1267},
        RuleCase{"ExtensionB", "sched_one.exe", kMgrListB, kGroupOneServer, "127.0.0.2", "", "0", {}, kOk},
        RuleCase{"ExtensionBIsNotA", "sched_one.exe", kMgrListB, kGroupOneServer, "127.0.0.3", "", "0", {}, k1267},
        RuleCase{"ManagerInBothLists", "sched_one.exe", kMgrListB, kGroupOneServer, "127.0.0.3", "", "0",
                 [](SiteData& s) { s.managerListA += ",[" + kMgrListB + "]=사아자"; }, kOk},

        // Two server pairs: the second is tried only when the first refuses, and its answer stays.
        RuleCase{"FirstPair", "sched_two.exe", kPlainMgr, {"127.0.3.2", "127.1.3.2"}, "127.0.0.1", "", "0", {}, kOk},
        RuleCase{"SecondPair", "sched_two.exe", kPlainMgr, {"127.1.3.2", "127.0.3.12", "127.1.3.12"}, "127.0.0.1", "",
                 "0", {}, kOk},
        RuleCase{"NeitherPairSecondRefuses1244", "sched_two.exe", kPlainMgr, {"127.0.3.2"}, "127.0.0.1", "", "0", {},
                 k1244},
        RuleCase{"NeitherPairSecondRefuses1248", "sched_two.exe", kPlainMgr, {"127.0.3.12"}, "127.0.0.1", "", "0", {},
                 k1248},
        RuleCase{"SecondPairOnAnUnlistedHost", "sched_two.exe", kPlainMgr, {"127.0.3.12", "127.1.3.12"}, "127.0.0.2",
                 "", "0", {}, k1267}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rules, SchedulerSkipsTheHandOver) {
    // Removes the hand-over value, so the empty deviv_reg_svr_list below shows no hand-over list
    // was taken.
    platform::Registry().deleteValue(gwtest::kHandOverKey, "codekeep.exe");
    // In the scheduler list but in no group: no rule applies, even on a machine and a host that
    // every group would refuse.
    site().serverList.clear();
    EXPECT_EQ(startScheduler("sched_free.exe", kPlainMgr, {"127.0.5.10"}, "127.0.0.3", ""), kOk);
    EXPECT_EQ(state().deviv_bundle_exe, "ok");
    EXPECT_EQ(state().deviv_reg_svr_list, "");
    EXPECT_TRUE(host_.messages.empty());
    // The host is still recorded as started, though it is in no list.
    EXPECT_EQ(state().DeViv_myconn_host, "[db_zevidi:127.0.0.3]");
}

TEST_F(Rules, ProgramInNoListMeetsNoRule) {
    site().serverList.clear();
    // Moves the test gateway away from the loopback source the start uses.
    site().testGateway = "[127.0.0.9]";
    addresses_.set({kGroupOnePc});   // even on a group's work PC
    conn_.hostName = "127.0.0.3";
    // The program is in neither list, so it gets the hand-over list instead. It is copied
    // unchanged into deviv_reg_svr_list, and deviv_bundle_exe stays empty.
    handOver("[127.0.0.1][127.0.0.2][127.0.0.3]");
    EXPECT_EQ(start(), kOk);
    EXPECT_EQ(state().Pro_Exe_Name, "codekeep.exe");
    EXPECT_EQ(state().deviv_bundle_exe, "");
    EXPECT_EQ(state().deviv_reg_svr_list, "[127.0.0.1][127.0.0.2][127.0.0.3]");
}

TEST_F(Rules, WorkPcOnAHostWithAnUnlistedPrefixStopsTheProgram) {
    site().hostPrefixes = "[10.][192]";
    const std::string r = startScheduler("sched_one.exe", kPlainMgr, {kGroupOnePc}, "127.0.0.1", kGatewayAddr);
    EXPECT_EQ(host_.messages, std::vector<std::string>{"20180426a[1276]: 종료합니다.\r\n\r\n"
                                                       "작업PC에서는 접속불가한 서버 호스트[127.0.0.1]입니다!"});
    EXPECT_EQ(host_.terminateRequests, 1);
    // The host name is cleared, so the connection has no host to reach while the application ends.
    EXPECT_EQ(conn_.hostName, "");
    // The start goes on as if the rules had passed, while the application ends.
    EXPECT_EQ(r, kOk);
    EXPECT_EQ(query_.connection(), &conn_);
    EXPECT_EQ(db::Connection::openCount(), 0);
}

TEST_F(Rules, DatabaseNotAdmittedIsNotRestrictedByTheServerList) {
    testsupport::adminExecute("CREATE DATABASE IF NOT EXISTS extra_db");
    // The account is granted rights on extra_db only. It is created from Encrypt(..., DayKey()) of
    // the names, while the connection below uses the plain names.
    testsupport::createAccount(Encrypt("extrauser", DayKey()), Encrypt("extrapass", DayKey()),
                               {"SELECT ON extra_db.*"});
    conn_.database = "extra_db";
    conn_.user = "extrauser";
    conn_.password = "extrapass";
    EXPECT_EQ(startScheduler("sched_one.exe", kPlainMgr, kGroupOneServer, "127.0.0.3", ""), kOk);
    EXPECT_EQ(state().DeViv_myconn_host, "[db_zevidi:127.0.0.3]");

    // The admitted database on that host is refused.
    db::Connection hr("db_hr");
    hr.hostName = "127.0.0.3";
    hr.database = "zevidi";
    db::Query q("q", &hr);
    EXPECT_EQ(MySQL_Initiate(hr, q), k1267);
}

TEST_F(Rules, RefusalAfterASuccessKeepsTheEarlierStart) {
    // ASSERT stops the test if the first start fails, since the later checks compare against its
    // results.
    ASSERT_EQ(startScheduler("sched_one.exe", kPlainMgr, kGroupOneServer, "127.0.0.1", ""), kOk);
    const std::string rights = state().Tbl_SelDeViv_list;
    // The second start comes from a machine that is neither the work PC nor the server, so it
    // gives k1244.
    addresses_.set({"127.0.5.10"});
    EXPECT_EQ(start(), k1244);
    EXPECT_EQ(state().DeViv_myconn_host, "[db_zevidi:127.0.0.1]");
    // The refused start changes neither the recorded host nor the rights list of the earlier
    // success.
    EXPECT_EQ(state().Tbl_SelDeViv_list, rights);
}

// The prefix test takes exactly three characters: with a two-digit first number, its dot.
TEST_F(Rules, HostPrefixIsThreeCharacters) {
    struct Case {
        std::string hostPrefixes;
        bool stops;
    };
    // sub_bundle_exe is called directly without start(), so the local address it compares with the
    // work PC is set by hand.
    state().LocalAddr = "[" + kGroupOnePc + "]";
    site().privatePrefix = "[10.1.2.";
    for (const Case& c : {Case{"[10.]", false}, Case{"[10][101]", true}, Case{"[10.1]", true}}) {
        site().hostPrefixes = c.hostPrefixes;
        host_.messages.clear();
        db::Connection conn("db_zevidi");
        conn.hostName = "10.1.2.3";   // never connected
        conn.database = "zevidi";
        // The returned text is empty in every case; a stop shows only as a message and a cleared
        // host name.
        EXPECT_EQ(sub_bundle_exe(conn, kGatewayAddr, "0", kGroupOnePc, "127.0.3.1", "127.1.3.1", site().serverList),
                  "")
            << c.hostPrefixes;
        EXPECT_EQ(host_.messages.size(), c.stops ? 1u : 0u) << c.hostPrefixes;
        EXPECT_EQ(conn.hostName, c.stops ? "" : "10.1.2.3") << c.hostPrefixes;
    }
}

}  // namespace
