// The checked connection start against the real primary and replicas.
#include "tests/gateway/gateway_fixture.h"

using namespace vela_sql_deviv;
using gwtest::GatewayTest;

namespace {

// These stop messages differ only in their number: 1303 when there is no hand-over, 1320 when the
// host was not handed over, and 1422 when the control lookup fails twice.
const std::string kStop1303 = "20180426a[1303]: 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!";
const std::string kStop1320 = "20180426a[1320]: 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!";
const std::string kStop1422 = "20180426a[1422]: 종료합니다.\r\n\r\n재실행 또는 전산실문의 바랍니다!";

class Initiate : public GatewayTest {};

}  // namespace

TEST_F(Initiate, SucceedsAndFillsTheGatewayState) {
    EXPECT_EQ(start(), "Success: 20180426a");
    // After a successful start the state holds the program name, the servers from the hand-over,
    // the local address, the admitted databases, the joined permission list and one token of the
    // form [connection name:host] for the caller's connection.
    const DevivState& st = state();
    EXPECT_EQ(st.Pro_Exe_Name, "codekeep.exe");
    EXPECT_EQ(st.deviv_reg_svr_list, "[127.0.0.1][127.0.0.2][127.0.0.3]");
    EXPECT_EQ(st.LocalAddr, "[127.0.5.10]");
    EXPECT_EQ(st.deviv_AccessDBStr, "[zevidi]");
    EXPECT_EQ(st.deviv_chk_versions, "20180426a");
    EXPECT_EQ(st.DeViv_mngm_code, kDemoManagerCode);
    EXPECT_EQ(st.Tbl_SelDeViv_list, "[sel(zevidi-hr_position)][sel(zevidi-hr_duty)][sel(zevidi-hr_members)]");
    EXPECT_EQ(st.DeViv_myconn_host, "[db_zevidi:127.0.0.1]");
    EXPECT_EQ(st.deviv_NowDayStr, "20261213");
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_EQ(host_.terminateRequests, 0);

    // The caller's connection is a template again, and its query is back on it.
    EXPECT_FALSE(conn_.connected());
    // The day's login is not left on the caller's connection: user and password are empty again,
    // while the host stays.
    EXPECT_TRUE(conn_.user.empty());
    EXPECT_TRUE(conn_.password.empty());
    EXPECT_EQ(conn_.hostName, "127.0.0.1");
    EXPECT_EQ(query_.connection(), &conn_);
    EXPECT_FALSE(query_.active());

    // The hand-over serves one start; the version stamp was written.
    EXPECT_FALSE(platform::Registry().valueExists(gwtest::kHandOverKey, "codekeep.exe"));
    auto admin = testsupport::adminConnection();
    EXPECT_EQ(testsupport::scalar(*admin, "SELECT deviv_ver_real FROM velabase.update_engine "
                                          "WHERE exe_name='codekeep.exe'"),
              "20180426a");
    // The gateway keeps no connection of its own open once start returns.
    EXPECT_EQ(db::Connection::openCount(), 1);   // only the admin connection above
}

TEST_F(Initiate, SecondStartSkipsTheRegistryAndAddsNoSecondToken) {
    ASSERT_EQ(start(), "Success: 20180426a");
    // A repeated start from the same connection must not add a second token for it.
    ASSERT_EQ(start(), "Success: 20180426a");
    EXPECT_EQ(state().DeViv_myconn_host, "[db_zevidi:127.0.0.1]");

    db::Connection other("db_other");
    other.hostName = "127.0.0.2";
    other.database = "zevidi";
    db::Query q("q2", &other);
    ASSERT_EQ(MySQL_Initiate(other, q), "Success: 20180426a");
    // A different connection appends its own token after the first.
    EXPECT_EQ(state().DeViv_myconn_host, "[db_zevidi:127.0.0.1][db_other:127.0.0.2]");
}

TEST_F(Initiate, StopsWithoutHandOver) {
    platform::Registry().deleteValue(gwtest::kHandOverKey, "codekeep.exe");
    // Without a hand-over, start returns an empty answer, shows the 1303 stop, asks the host once
    // to terminate and empties the connection's host.
    EXPECT_EQ(start(), "");
    EXPECT_EQ(host_.messages, std::vector<std::string>{kStop1303});
    EXPECT_EQ(host_.terminateRequests, 1);
    EXPECT_EQ(conn_.hostName, "");
    EXPECT_EQ(state().DeViv_myconn_host, "");
}

TEST_F(Initiate, AShortHandOverIsNeverTakenAsReadSoTheNextStartStops) {
    // Shorter than 13 characters, counted as characters: "é" is one character but two bytes,
    // "😀" two UTF-16 units (13 with it) and four bytes.
    const struct {
        const char* value;
        bool secondStarts;
    } cases[] = {
        {"[127.0.0.1]", false},
        {"[127.0.0.1]\xC3\xA9", false},
        {"[127.0.0.1]\xF0\x9F\x98\x80", true},
        {"[127.0.0.1] ", false},
        {"[127.0.0.1]  ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case starts from a clean state and puts back the host that a stop in the previous
        // case empties.
        state().reset();
        host_.messages.clear();
        conn_.hostName = testsupport::kPrimary;   // a stop empties it
        handOver(c.value);
        // The first start succeeds in every case; only the second shows whether the hand-over was
        // counted as read.
        EXPECT_EQ(start(), "Success: 20180426a");
        // A list not counted as read is read again, and the value is gone: the next start stops.
        EXPECT_EQ(start(), c.secondStarts ? "Success: 20180426a" : "");
        EXPECT_EQ(host_.messages, c.secondStarts ? std::vector<std::string>{} : std::vector<std::string>{kStop1303});
    }
}

// The control lookup runs on the replicated servers, which keep names case-sensitive; the
// connection's own server folds them. Names are judged by the server the statements run on.
TEST_F(Initiate, TableNamesAreJudgedByTheRuleOfTheConnectionsServer) {
    using testsupport::kFolded;
    testsupport::startFoldedServer();
    struct Stop {
        // The destructor stops the folded server even when an ASSERT below leaves the test early.
        ~Stop() { testsupport::stopFoldedServer(); }
    } stop;
    auto folded = testsupport::adminConnection(kFolded);
    const auto login = dailyLoginPair("", 1, clock_.now());
    // By its hash, as the servers' password policy asks.
    folded->execute("CREATE USER " + db::literal(login.user) + "@'127.%' IDENTIFIED BY PASSWORD " +
                    testsupport::nativePasswordHash(login.pass));
    for (const auto& g : gwtest::dailyGrants()) folded->execute("GRANT " + g + " TO " + db::literal(login.user) + "@'127.%'");
    // The same row goes to both servers, so a read that is allowed answers 1.
    const std::string insert = "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name) VALUES ('P01', '사원')";
    folded->execute(insert);
    testsupport::adminExecute(insert);

    const struct {
        std::string host, rule;
        bool reads;
    } cases[] = {
        {kFolded, "1", true},   // HR_POSITION is hr_position there, which the program may read
        {testsupport::kPrimary, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        state().reset();
        conn_.hostName = c.host;
        handOver("[" + c.host + "]");
        ASSERT_EQ(start(), "Success: 20180426a");
        // The name rule is read from the connection's own server: "1" where names are folded, "0"
        // on the primary.
        EXPECT_EQ(state().DeViv_name_rule, c.rule);
        db::MemTable table("vtPosition");
        // The right is granted on lower-case hr_position; only where names fold does HR_POSITION
        // match it, and on the primary the read is refused with 2080.
        const std::string r = MySQL_Assign(conn_, query_, "SELECT hr_po_code FROM HR_POSITION", table);
        if (c.reads)
            EXPECT_EQ(r, "1");
        else
            EXPECT_NE(r.find("(20180426a: 2080)!"), std::string::npos) << r << " (no right on a table HR_POSITION)";
    }
}

TEST_F(Initiate, StopsWhenTheHostIsNotHandedOver) {
    handOver("[127.0.0.2][127.0.0.3]");
    EXPECT_EQ(start(), "");
    EXPECT_EQ(host_.messages, std::vector<std::string>{kStop1320});
    EXPECT_EQ(conn_.hostName, "");
    // The hand-over value is removed even though the start stopped.
    EXPECT_FALSE(platform::Registry().valueExists(gwtest::kHandOverKey, "codekeep.exe"));
}

TEST_F(Initiate, ProgramNameIsLowerCaseWithExe) {
    // Directory, letter case and the ".EXE" suffix do not matter; the program name is the file
    // name in lower case ending in ".exe".
    host_.exePath = "/opt/Apps/CodeKeep.EXE";
    EXPECT_EQ(start(), "Success: 20180426a");
    EXPECT_EQ(state().Pro_Exe_Name, "codekeep.exe");
}

TEST_F(Initiate, RefusesAnUnregisteredProgram) {
    // With no registered program row, start answers with refusal 1605 and adds no connection
    // token.
    testsupport::adminExecute("DELETE FROM velabase.update_engine");
    EXPECT_EQ(start(), "X:[HR인사코드정보(codekeep.exe)](은)는\r\n\r\n등록되지 않은 프로그램입니다(20180426a: 1605)!");
    EXPECT_EQ(state().DeViv_myconn_host, "");
    EXPECT_EQ(query_.connection(), &conn_);
}

TEST_F(Initiate, RefusesAWrongCheckLetter) {
    const char right = *site().checkLetter("codekeep.exe");
    // Registers whichever of A or B is not the site's letter for this name, so the check letter is
    // always wrong.
    registerProgram("codekeep.exe", kDemoManagerCode, std::string(1, right == 'A' ? 'B' : 'A'));
    EXPECT_EQ(start(), "X:[HR인사코드정보](은)는 실행이 불가합니다(20180426a: 1615)!");
    EXPECT_EQ(state().DeViv_mngm_code, "");   // read only after the checks
}

TEST_F(Initiate, ProgramNameWithoutACheckLetterIsRefused) {
    // A 31-character name has no check letter, so start refuses it with 1615 even though the
    // program is registered with "A".
    host_.exePath = "/opt/averyveryveryverylongprogramname";   // 31 characters before ".exe"
    handOver("[127.0.0.1][127.0.0.2][127.0.0.3]", "averyveryveryverylongprogramname.exe");
    registerProgram("averyveryveryverylongprogramname.exe", kDemoManagerCode, "A");
    EXPECT_EQ(start(), "X:[HR인사코드정보](은)는 실행이 불가합니다(20180426a: 1615)!");
}

TEST_F(Initiate, AHangulProgramNameTakesTheLetterAtItsLengthInCharacters) {
    // Twelve characters (36 bytes) before ".exe": the twelfth letter, not a refusal.
    host_.exePath = "/opt/인사코드정보관리프로그램";
    handOver("[127.0.0.1][127.0.0.2][127.0.0.3]", "인사코드정보관리프로그램.exe");
    // checkAlphabet[11] is the twelfth letter; the name has 12 characters but 36 bytes, so the
    // letter is picked by character count, not by byte count.
    registerProgram("인사코드정보관리프로그램.exe", kDemoManagerCode, std::string(1, site().checkAlphabet[11]));
    EXPECT_EQ(start(), "Success: 20180426a");
}

TEST_F(Initiate, AdmittedDatabaseWhoseLoginFails) {
    // The control tables stay readable; the managed database refuses the login.
    const auto login = dailyLoginPair("", 1, clock_.now());
    // The control tables stay readable to the day's login, but the managed database now refuses
    // it.
    testsupport::adminExecute("REVOKE ALL ON zevidi.* FROM '" + db::Connection::escape(login.user) + "'@'127.%'");
    const std::string r = start();
    // The answer starts with refusal 1589 and carries the server's "Access denied" text, with the
    // login replaced by "<login>".
    EXPECT_EQ(r.rfind("[zevidi]는 등록되지 않은 DB입니다(20180426a: 1589)!㏾\r\n", 0), 0u) << r;
    EXPECT_NE(r.find("Access denied"), std::string::npos) << r;
    EXPECT_EQ(r.find(login.user), std::string::npos) << "the answer names the day's login";
    EXPECT_NE(r.find("<login>"), std::string::npos) << r;
    EXPECT_TRUE(conn_.user.empty());
    EXPECT_TRUE(conn_.password.empty());
}

TEST_F(Initiate, DatabaseOutsideManagementUsesTheLaunchersLogin) {
    // The launcher's login to an unmanaged database, in the scrambled form; it is unpacked after
    // the first attempt fails and kept unpacked in the cache.
    testsupport::adminExecute("CREATE DATABASE IF NOT EXISTS extra_db");
    const std::string base = "extrauser";
    const std::string pass = "extrapass";
    // The account is created under the DayKey-enciphered name and password, and the caller's
    // connection carries their DailyLogin forms.
    testsupport::createAccount(Encrypt(base, DayKey()), Encrypt(pass, DayKey()),
                               {"SELECT ON extra_db.*"});
    conn_.database = "extra_db";
    conn_.user = DailyLogin(base, DayKey());
    conn_.password = DailyLogin(pass, DayKey());
    EXPECT_EQ(start(), "Success: 20180426a");
    const auto& cache = *state().Deviv0521;
    // The cache is keyed by connection name and database joined together, and keeps the login in
    // its unpacked form.
    ASSERT_EQ(cache.Deviv0521_db_list, std::vector<std::string>{"db_zevidiextra_db"});
    EXPECT_EQ(cache.Deviv0521_user_list[0], base);
    EXPECT_EQ(cache.Deviv0521_pass_list[0], pass);

    // A login that fails also unpacked: 1558.
    db::Connection bad("db_bad");
    bad.hostName = "127.0.0.1";
    bad.database = "extra_db";
    bad.user = "nobody";
    bad.password = "nothing";
    db::Query q("q", &bad);
    const std::string r = MySQL_Initiate(bad, q);
    EXPECT_EQ(r.rfind("[extra_db]는 등록되지 않은 DB입니다(20180426a: 1558)!㏾\r\n", 0), 0u) << r;
}

TEST_F(Initiate, ChoosesThePrimaryUntilNineAndAReplicaAfter) {
    // Make the primary's lookup row differ from the replicas' (not logged, so not replicated).
    auto admin = testsupport::adminConnection();
    // With binary logging off for this session, the update below stays on the primary, so the
    // looked-up value shows which server answered.
    admin->execute("SET SESSION sql_log_bin=0");
    admin->execute("UPDATE pointsdb.deviv_db_list SET chk_vers='primary'");

    // At exactly 9:00:00 the lookup still goes to the primary; one second later it goes to a
    // replica.
    clock_.set({2026, 12, 13, 9, 0, 0});
    ASSERT_EQ(start(), "Success: 20180426a");
    EXPECT_EQ(state().deviv_chk_versions, "primary");

    clock_.set({2026, 12, 13, 9, 0, 1});
    // Cleared so that the second start does the lookup again instead of keeping the first result.
    state().deviv_chk_version_24680 = 0;
    ASSERT_EQ(start(), "Success: 20180426a");
    EXPECT_EQ(state().deviv_chk_versions, "20180426a");
}

TEST_F(Initiate, LookupFallsBackToThePrimaryWithoutAMessage) {
    auto admin = testsupport::adminConnection();
    admin->execute("SET SESSION sql_log_bin=0");
    admin->execute("UPDATE pointsdb.deviv_db_list SET chk_vers='primary'");
    testsupport::stopServer(testsupport::kReplica2);
    // Odd seconds pick the second replica, which is stopped, so the lookup falls back to the
    // primary, as its value shows, without any message.
    clock_.set({2026, 12, 13, 15, 30, 1});   // odd second: the second replica
    const std::string r = start();
    // The replica is restarted before any expectation can end the test, so the tests that follow
    // find it running.
    testsupport::startServer(testsupport::kReplica2);
    EXPECT_EQ(r, "Success: 20180426a");
    EXPECT_EQ(state().deviv_chk_versions, "primary");
    EXPECT_TRUE(host_.messages.empty());
}

TEST_F(Initiate, LookupFailingTwiceStops) {
    // Both control hosts point where nothing listens, so the first try and the fallback both fail.
    site().controlPrimary = "127.0.0.9";   // nothing listens there
    site().controlReplica1 = "127.0.0.9";
    // As the manager, this employee sees the 1421 message with the failure detail before the 1422
    // stop.
    employee_ = std::string(kDemoManagerCode);   // privileged staff see the detail
    EXPECT_EQ(start(), "");
    ASSERT_EQ(host_.messages.size(), 2u);
    EXPECT_EQ(host_.messages[0].rfind("20180426a[1421]: ", 0), 0u) << host_.messages[0];
    EXPECT_EQ(host_.messages[1], kStop1422);
    EXPECT_EQ(conn_.hostName, "");
}

TEST_F(Initiate, LookupFailingTwiceShowsNoDetailToOthers) {
    site().controlPrimary = "127.0.0.9";
    site().controlReplica1 = "127.0.0.9";
    EXPECT_EQ(start(), "");
    // Anyone else sees only the 1422 stop.
    EXPECT_EQ(host_.messages, std::vector<std::string>{kStop1422});
}

TEST_F(Initiate, UnexpectedErrorEndsWith1750) {
    ASSERT_EQ(start(), "Success: 20180426a");
    auto settings = platform::siteSettings();
    platform::SiteSettings broken;
    // A copy of the site settings with one key left out, so the next start fails on that key in a
    // way no other check expects.
    for (const auto& key : settings.keys())
        if (key != "logins.general_user") broken.set(key, *settings.get(key));
    platform::setSiteSettings(broken);
    const std::string r = start();
    EXPECT_EQ(r.rfind("X:20180426a: 1750:", 0), 0u) << r;
    EXPECT_NE(r.find("logins.general_user"), std::string::npos);
    // An unexpected error sets the manager code to "ERRORRAID" and empties the permission list,
    // while the connection token from the first start stays.
    EXPECT_EQ(state().DeViv_mngm_code, "ERRORRAID");
    EXPECT_EQ(state().Tbl_SelDeViv_list, "");
    EXPECT_EQ(state().DeViv_myconn_host, "[db_zevidi:127.0.0.1]");   // the earlier token stays
    EXPECT_EQ(query_.connection(), &conn_);
}

TEST_F(Initiate, BadPermissionElementEndsWith1734AndKeepsTheList) {
    ASSERT_EQ(start(), "Success: 20180426a");
    const std::string before = state().Tbl_SelDeViv_list;
    // ",ZZ" is not hexadecimal, so deciphering fails with 1734 and the conversion error text, and
    // the list from the earlier start is kept.
    registerProgram("codekeep.exe", kDemoManagerCode, {}, ",ZZ");
    const std::string r = start();
    EXPECT_EQ(r, "X:20180426a: 1734:'$ZZ' is not a valid integer value");
    EXPECT_EQ(state().Tbl_SelDeViv_list, before);
}

TEST_F(Initiate, PermissionColumnsJoinInOrder) {
    // The joined list puts insert before update before select, keeps the elements of one column in
    // order, and skips the delete column, which lacks a leading comma.
    registerProgram("codekeep.exe", kDemoManagerCode, {},
                    element("[sel(zevidi-hr_position)]") + element("[sel(zevidi-hr_duty)]"),
                    element("[ins(zevidi-hr_position)]"), element("[upd(zevidi-hr_position)]"),
                    "X" + element("[del(zevidi-hr_duty)]").substr(1));   // no leading comma: nothing
    ASSERT_EQ(start(), "Success: 20180426a");
    EXPECT_EQ(state().Tbl_SelDeViv_list,
              "[ins(zevidi-hr_position)][upd(zevidi-hr_position)][sel(zevidi-hr_position)][sel(zevidi-hr_duty)]");
}

TEST_F(Initiate, ProgramNameCannotChangeTheStatements) {
    // A double quote or a quote in the name stays inside its literal.
    host_.exePath = "/opt/a\"b'c";
    handOver("[127.0.0.1][127.0.0.2][127.0.0.3]", "a\"b'c.exe");
    registerProgram("a\"b'c.exe", kDemoManagerCode);
    EXPECT_EQ(start(), "Success: 20180426a");
    auto admin = testsupport::adminConnection();
    // Exactly one row was stamped with a version: the quotes in the name stayed inside its literal
    // and widened no statement.
    EXPECT_EQ(testsupport::scalar(*admin, "SELECT COUNT(*) FROM velabase.update_engine WHERE deviv_ver_real<>''"),
              "1");
}

// Version notice: once per run, to administrators and the program's manager.
struct NoticeCase {
    const char* name;
    std::string employee, manager, published, rowVersion;
    std::vector<std::string> messages;
    bool stops;
};

// Each case sets the employee, the program's manager, the version published in the lookup table
// and the version on the program row, and lists the messages expected and whether start stops.
class VersionNotice : public GatewayTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(VersionNotice, ShowsWhatTheUserMustKnow) {
    const NoticeCase& c = GetParam();
    employee_ = c.employee;
    registerProgram("codekeep.exe", c.manager, {}, element("[sel(zevidi-hr_position)]"), {}, {}, {}, c.rowVersion);
    testsupport::adminExecute("UPDATE pointsdb.deviv_db_list SET chk_vers='" + c.published + "'");
    // Waits for the replicas, since the lookup may be answered by one of them and must see the
    // published version.
    testsupport::waitForReplicas();
    const std::string r = start();
    EXPECT_EQ(host_.messages, c.messages);
    EXPECT_EQ(r, c.stops ? "" : "Success: 20180426a");
    // Never twice in a run.
    host_.messages.clear();
    handOver();
    conn_.hostName = "127.0.0.1";
    start();
    EXPECT_TRUE(host_.messages.empty());
}

const std::string kAdmin = "2009000117";
const std::string kManager = "2018000001";
// The reminder shown when the version on the program row differs from the running stamp.
const std::string kRemind = "[메인화면-프로그램업데이트]에서 [DeViv버전입력]을 갱신하십시요[20180426a]!";

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionNotice,
    ::testing::Values(
        NoticeCase{"AdminSeesNewer", kAdmin, kManager, "20190101a", "20180426a",
                   {"현재 [DeViv]의\r\n\r\n최종 버전은 [20190101a]입니다!"}, false},
        NoticeCase{"AdminSeesOlderToo", kAdmin, kManager, "20170101a", "20180426a",
                   {"현재 [DeViv]의\r\n\r\n최종 버전은 [20170101a]입니다!"}, false},
        NoticeCase{"AdminSameVersionAnyCase", kAdmin, kManager, "20180426A", "20180426a", {}, false},
        NoticeCase{"AdminManagingReminded", kAdmin, kAdmin, "20180426a", "20170000a", {kRemind}, false},
        NoticeCase{"ManagerStoppedByNewer", kManager, kManager, "20190101a", "20180426a",
                   {"20180426a[1793]: 종료합니다.\r\n\r\n현재 [DeViv]의 최종 버전은 [20190101a]입니다!"}, true},
        NoticeCase{"ManagerOlderPublishedNothing", kManager, kManager, "20170101a", "20180426a", {}, false},
        NoticeCase{"ManagerReminded", kManager, kManager, "20180426a", "20170000a", {kRemind}, false},
        NoticeCase{"ManagerThroughSecondCode", "210000021", "2010000021", "20180426a", "x", {kRemind}, false},
        NoticeCase{"OtherUserNothing", "2026000777", kManager, "20190101a", "x", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });
