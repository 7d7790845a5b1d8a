// The window on a replica (127.0.0.2) that sends its writes to the primary: after a save the
// listing always shows the saved row, whether the replica is current, delayed or stopped, and a
// replica that is behind or stopped is passed over without a word to the clerk.
#include <sstream>
#include <thread>

#include "admin/commands.h"
#include "gateway/replica_reads.h"
#include "tests/cluster/cluster_fixture.h"

using namespace vela_sql_deviv;
using namespace clustertest;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kReplica = testsupport::kReplica1;

class Replicas : public gwtest::GatewayTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(testsupport::isCluster());
        GatewayTest::SetUp();
        registerProgram("codekeep.exe", kDemoManagerCode, {},
                        element("[sel(zevidi-hr_position)][sel(zevidi-hr_members)]"),
                        element("[ins(zevidi-hr_position)]"), element("[upd(zevidi-hr_position)]"));
        conn_.hostName = kReplica;
    }
    void TearDown() override {
        replication("STOP SLAVE; CHANGE MASTER TO MASTER_DELAY = 0; START SLAVE");
        testsupport::waitForReplicas();
        GatewayTest::TearDown();
    }
    static void replication(const std::string& statements) {
        std::istringstream in(statements);
        for (std::string s; std::getline(in, s, ';');)
            if (s.find_first_not_of(' ') != std::string::npos) testsupport::adminExecute(s, kReplica);
    }

    struct Figures {
        int cycles = 0, stale = 0, duplicatesSeen = 0;
        long long writeHostReads = 0, waits = 0, waitMicros = 0;
    };
    // The window's save of a new code (duplicate test, insert) and the listing after it; codes
    // from the letter on ("A00".."A99", "B00"...).
    Figures saveAndList(int cycles, char letter) {
        Figures f;
        const ReplicaReads before = state().replicaReads;
        for (int i = 0; i < cycles; ++i) {
            char code[4];
            std::snprintf(code, sizeof code, "%c%02d", letter + i / 100, i % 100);
            const codestatements::CodeInput in{code, "이름", "", "24", "Y", employee_, "2"};
            EXPECT_EQ(MySQL_Assign(conn_, query_, codestatements::positionDuplicateTest(code), table_), "1");
            if (table_.fieldByName("cnt").asString() != "0") ++f.duplicatesSeen;
            const std::string written =
                MySQL_DeViv(conn_, query_, codestatements::positionStatement(codestatements::Write::Register, in));
            EXPECT_EQ(written, "1") << code;
            EXPECT_TRUE(isCount(MySQL_Assign(conn_, query_, kPositionList, table_)));
            if (!table_.locate("hr_po_code", code)) ++f.stale;
            ++f.cycles;
        }
        const ReplicaReads& after = state().replicaReads;
        f.writeHostReads = after.writeHostReads - before.writeHostReads;
        f.waits = after.waits - before.waits;
        f.waitMicros = after.waitMicros - before.waitMicros;
        return f;
    }
    static void report(const std::string& part, const Figures& f) {
        reltest::figures(part, {{"cycles", f.cycles},
                                {"stale_listings", f.stale},
                                {"reads_to_write_host", f.writeHostReads},
                                {"waits", f.waits},
                                {"added_us_per_read_after_write", f.waits ? f.waitMicros / f.waits : 0}});
    }

    db::MemTable table_{"vtPosition"};
};

}  // namespace

TEST_F(Replicas, CurrentReplicaListsTheSavedRowAtOnce) {
    ASSERT_EQ(start(), kSuccess);
    const Figures f = saveAndList(300, 'A');
    EXPECT_EQ(f.stale, 0);
    EXPECT_EQ(f.duplicatesSeen, 0);
    EXPECT_EQ(f.writeHostReads, 0) << "a current replica answers its own reads";
    EXPECT_EQ(f.waits, f.cycles);
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_TRUE(host_.logLines.empty()) << host_.logLines.front();
    report("replicas current", f);
}

TEST_F(Replicas, DelayedReplicaReadsAfterAWriteGoToThePrimary) {
    replication("STOP SLAVE; CHANGE MASTER TO MASTER_DELAY = 1; START SLAVE");
    ASSERT_EQ(start(), kSuccess);
    EXPECT_TRUE(host_.logLines.empty()) << "one second behind is within the limit: " << host_.logLines.front();

    // Within the wait the read stays on the replica, which then has the row.
    const Figures waited = saveAndList(3, 'W');
    EXPECT_EQ(waited.stale, 0);
    EXPECT_EQ(waited.writeHostReads, 0);
    report("replicas delayed_1s_wait_2s", waited);

    // A wait shorter than the delay sends the read to the primary.
    site().readWaitMs = 100;
    const Figures f = saveAndList(100, 'D');
    EXPECT_EQ(f.stale, 0);
    EXPECT_EQ(f.duplicatesSeen, 0);
    // The listings, and the duplicate tests after them, that the replica had not reached yet. The
    // delay counts from the event's time in whole seconds, so the replica now and then applies a
    // write within the 100 ms wait: most reads, not all, go to the primary.
    EXPECT_LE(f.writeHostReads, 2 * f.cycles - 1);
    EXPECT_GT(f.writeHostReads, f.cycles / 2);
    EXPECT_TRUE(host_.messages.empty());
    report("replicas delayed_1s_wait_100ms", f);
}

TEST_F(Replicas, StoppedReplicaIsPassedOverAtTheStart) {
    replication("STOP SLAVE SQL_THREAD");
    // 10:00:00: the control lookup would read from this replica too.
    ASSERT_EQ(start(), kSuccess);
    EXPECT_TRUE(host_.messages.empty()) << host_.messages.front();
    ASSERT_EQ(host_.logLines.size(), 1u) << "one line for the lookup and the window's reads";
    EXPECT_EQ(host_.logLines[0], "replica 127.0.0.2 passed over: its replication is stopped; reading from 127.0.0.1");

    const Figures f = saveAndList(200, 'S');
    EXPECT_EQ(f.stale, 0);
    EXPECT_EQ(f.duplicatesSeen, 0);
    EXPECT_EQ(f.waits, 0);
    EXPECT_EQ(f.writeHostReads, 2 * f.cycles) << "every read, with a write before it or not";
    report("replicas stopped", f);

    // Running again, the next start takes it back.
    replication("START SLAVE");
    testsupport::waitForReplicas();
    state().DeViv_myconn_host.clear();
    host_.logLines.clear();
    ASSERT_EQ(start(), kSuccess);
    EXPECT_TRUE(host_.logLines.empty()) << host_.logLines.front();
    EXPECT_EQ(saveAndList(5, 'R').writeHostReads, 0);
}

TEST_F(Replicas, PositionTheReplicaCannotReachOrParseSendsTheReadToThePrimary) {
    ASSERT_EQ(start(), kSuccess);
    site().readWaitMs = 100;
    testsupport::adminExecute(
        "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_use_yn) VALUES ('P00', '사원', 'Y')");
    // Cases that the gateway itself never keeps are set by hand: the replica refuses or never gets there.
    const struct {
        const char* what;
        std::string position;
    } cases[] = {
        {"never reached", "0-1-999999999"},
        {"unparseable by the server", "99999999999999999999999-1-1"},
        {"unknown domain", "77-9-1"},
    };
    for (const auto& c : cases) {
        ReplicaReads& r = state().replicaReads;
        r.position = c.position;
        r.positionUnknown = false;
        r.reached.clear();
        r.behind.clear();
        const long long before = r.writeHostReads;
        replication("STOP SLAVE SQL_THREAD");   // the replica no longer has what is read below
        // Not adminExecute: that would wait for the stopped replica.
        testsupport::adminConnection()->execute("UPDATE zevidi.hr_position SET hr_po_name = '" +
                                                std::string(c.what) + "' WHERE hr_po_code = 'P00'");
        EXPECT_EQ(MySQL_Assign(conn_, query_, "SELECT hr_po_name FROM hr_position WHERE hr_po_code = \"P00\"", table_),
                  "1")
            << c.what;
        EXPECT_EQ(table_.fieldByName("hr_po_name").asString(), c.what) << "never stale data";
        EXPECT_EQ(state().replicaReads.writeHostReads, before + 1) << c.what;
        replication("START SLAVE");
        testsupport::waitForReplicas();
    }
    // The gateway keeps only what reads as a position.
    for (const char* bad : {"", "0-1", "0-1-2,", "0-1-2'; DROP TABLE x", "a-b-c", "0-1-2,3-4-5"})
        EXPECT_EQ(isGtidList(bad), std::string(bad) == "0-1-2,3-4-5") << bad;
    EXPECT_TRUE(host_.messages.empty());
}

TEST_F(Replicas, AWriteWhoseOutcomeIsUnknownSendsTheListingAfterItToThePrimary) {
    ASSERT_EQ(start(), kSuccess);
    testsupport::adminExecute(
        "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_use_yn) VALUES ('P01', 'before', 'Y')");
    // The replica lacks what the primary has, as it would lack a write whose answer was lost.
    replication("STOP SLAVE SQL_THREAD");
    testsupport::adminConnection()->execute("UPDATE zevidi.hr_position SET hr_po_name = 'after' WHERE hr_po_code = 'P01'");
    // The gateway's connection breaks while its write runs: its outcome is unknown.
    std::thread cut([] {
        auto admin = testsupport::adminConnection();
        for (int i = 0; i < 100; ++i) {
            const db::RowSet rows = admin->select(
                "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE '%SLEEP(3)%' AND ID <> CONNECTION_ID()");
            if (rows.rowCount() == 1) {
                admin->execute("KILL CONNECTION " + std::string(rows.cell(0, 0)));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const std::string w = MySQL_DeViv(
        conn_, query_,
        "UPDATE hr_position SET hr_next_po_month = IF(SLEEP(3) = 0, 1, 1) WHERE hr_po_code = \"P01\"");
    cut.join();
    EXPECT_EQ(w.rfind("X:20180426a: 2645:", 0), 0u) << w;
    // The clerk is told to list again to check: that listing must not come from the replica.
    EXPECT_EQ(MySQL_Assign(conn_, query_, "SELECT hr_po_name FROM hr_position WHERE hr_po_code = \"P01\"", table_), "1");
    EXPECT_EQ(table_.fieldByName("hr_po_name").asString(), "after") << "never stale data";
    replication("START SLAVE");
    testsupport::waitForReplicas();
}

// The primary dies while a save runs: the save's outcome is unknown. Listings then try the
// primary briefly and answer from the replica, telling the clerk once; once the primary is back
// they read it again, never the replica's older rows.
TEST_F(Replicas, PrimaryKilledDuringASaveListingsAnswerFromTheReplicaAndSaySoOnce) {
    ASSERT_EQ(start(), kSuccess);
    testsupport::adminExecute(
        "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_use_yn) VALUES ('P01', 'before', 'Y')");
    testsupport::waitForReplicas();
    // The replica lacks a later change, so a listing shows where it came from.
    replication("STOP SLAVE SQL_THREAD");
    testsupport::adminConnection()->execute("UPDATE zevidi.hr_position SET hr_po_name = 'after' WHERE hr_po_code = 'P01'");

    bool primaryDown = false;
    struct Restart {
        bool& down;
        ~Restart() {
            if (down) testsupport::startServer(testsupport::kPrimary);
        }
    } restart{primaryDown};
    std::thread killer([&] {
        auto admin = testsupport::adminConnection();
        for (int i = 0; i < 500; ++i) {
            const db::RowSet rows = admin->select(
                "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE '%SLEEP(3)%' AND ID <> CONNECTION_ID()");
            if (rows.rowCount() == 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        admin.reset();
        testsupport::killServer(testsupport::kPrimary);
        primaryDown = true;
    });
    const std::string w = MySQL_DeViv(
        conn_, query_,
        "UPDATE hr_position SET hr_next_po_month = IF(SLEEP(3) = 0, 1, 1) WHERE hr_po_code = \"P01\"");
    killer.join();
    ASSERT_TRUE(primaryDown);
    EXPECT_EQ(w.rfind("X:20180426a: 2645:", 0), 0u) << w;
    EXPECT_NE(w.find("처리 여부를 알 수 없습니다"), std::string::npos) << w;

    // While the primary is down: the listing and the duplicate test answer at once from the
    // replica's side, and the clerk hears once that the save's result is not known yet. The
    // replica's rows are not handed over: their access record goes to the write host, and no
    // read goes unrecorded.
    const std::string list = "SELECT hr_po_name FROM hr_position WHERE hr_po_code = \"P01\"";
    long long slowestMs = 0, listings = 0;
    for (int i = 0; i < 3; ++i, listings += 2) {
        const auto t0 = Clock::now();
        for (const std::string& read : {list, codestatements::positionDuplicateTest("P01")}) {
            const std::string answer = MySQL_Assign(conn_, query_, read, table_);
            EXPECT_EQ(answer.rfind("X:", 0), 0u) << answer;
            EXPECT_NE(answer.find("(20180426a: 2701)!"), std::string::npos) << answer;
        }
        slowestMs = std::max<long long>(
            slowestMs, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    }
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_NE(host_.messages[0].find("마지막 저장의 처리 여부를 아직 알 수 없습니다"), std::string::npos)
        << host_.messages[0];
    // Far below the retry window of 30 s that each listing used to wait.
    EXPECT_LT(slowestMs, 15000);

    // The primary back: the listing reads it again, without another message.
    testsupport::startServer(testsupport::kPrimary);
    primaryDown = false;
    EXPECT_EQ(MySQL_Assign(conn_, query_, list, table_), "1");
    EXPECT_EQ(table_.fieldByName("hr_po_name").asString(), "after") << "never the replica's older row";
    EXPECT_EQ(host_.messages.size(), 1u);
    reltest::figures("replicas primary_killed_during_save",
                     {{"listings_while_down", listings}, {"messages", static_cast<long long>(host_.messages.size())},
                      {"slowest_listing_pair_ms", slowestMs}});
    replication("START SLAVE");
    testsupport::waitForReplicas();
}

TEST_F(Replicas, AdminStatusShowsEachServersRoleReplicationAndDelay) {
    const std::string settings = tmp_.file("site.conf");
    testsupport::writeSettings(platform::siteSettings(), settings);
    testsupport::ScopedEnv env("CODEKEEP_SETTINGS", settings);
    auto status = [](std::string& text) {
        std::ostringstream out, err;
        const int rc = deviv_admin::runDevivAdmin({"status"}, out, err);
        text = out.str() + err.str();
        return rc;
    };
    std::string text;
    EXPECT_EQ(status(text), 0) << text;
    EXPECT_NE(text.find("127.0.0.1       primary"), std::string::npos) << text;
    EXPECT_NE(text.find("127.0.0.2       replica       io=Yes sql=Yes from 127.0.0.1"), std::string::npos) << text;

    replication("STOP SLAVE SQL_THREAD");
    EXPECT_EQ(status(text), 1) << text;
    EXPECT_NE(text.find("io=Yes sql=No"), std::string::npos) << text;
    EXPECT_NE(text.find("passed over (replication stopped); reads go to 127.0.0.1"), std::string::npos) << text;
    const auto admin = testsupport::adminLogin();
    EXPECT_EQ(text.find(admin.password), std::string::npos);
}
