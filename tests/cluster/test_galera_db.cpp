// The program on a Galera cluster: what is set up on one node serves every node, the window's
// save and listing work through each node, and a node killed during writes loses nothing that
// was answered as done.
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "tests/cluster/cluster_fixture.h"
#include "tests/gateway/audit_lines.h"

using namespace vela_sql_deviv;
using namespace clustertest;
using Clock = std::chrono::steady_clock;

namespace {

// Adds no members: the cluster tests run on ClusterTest's setup, which needs a cluster, empties
// the write-host settings, points the three servers at the nodes and registers the program with
// read, insert and update rights on the position table.
class Galera : public ClusterTest {};

}  // namespace

TEST_F(Galera, RegistrationAndAccountMadeOnOneNodeServeEveryNode) {
    for (const auto& node : kNodes) {
        // Cleared before each start, as the other tests do between starts, so nothing stored by
        // the previous node's start carries into this one.
        state().DeViv_myconn_host.clear();
        EXPECT_EQ(startOn(node), kSuccess) << node;
        // The listing answers with its row count as text. "0" is expected because nothing has been
        // written yet, and a count at all shows that the rights registered on the first node are
        // honoured here.
        EXPECT_EQ(MySQL_Assign(conn_, query_, "SELECT hr_po_code FROM hr_position", table_), "0") << node;
    }
    // Google Test evaluates the streamed message only on failure, so front() is called only when
    // the vector is not empty.
    EXPECT_TRUE(host_.messages.empty()) << host_.messages.front();
    EXPECT_TRUE(host_.logLines.empty()) << "a synced node is never passed over: " << host_.logLines.front();
}

// Each node records every statement itself, and the gateway's records of what it ran through a
// node name that node and the connection the node recorded the statement on.
TEST_F(Galera, EachNodeAuditsAndTheGatewayRecordsNameTheNode) {
    // FORCE_PLUS_PERMANENT means the audit plugin is loaded and cannot be unloaded while the
    // server runs, so every statement the gateway sends is in that node's audit.
    for (const auto& node : kNodes)
        EXPECT_EQ(testsupport::scalar(*testsupport::adminConnection(node),
                                      "SELECT LOAD_OPTION FROM information_schema.PLUGINS WHERE PLUGIN_NAME = "
                                      "'SERVER_AUDIT' AND PLUGIN_STATUS = 'ACTIVE'"),
                  "FORCE_PLUS_PERMANENT")
            << node;
    // The middle node does the work and the events are read on the third, so the events must have
    // reached a node other than the one that ran the statements.
    const std::string node = kNodes[1];
    ASSERT_EQ(startOn(node), kSuccess);
    // "1" is the affected-row count of the single insert.
    ASSERT_EQ(MySQL_DeViv(conn_, query_, codestatements::positionStatement(codestatements::Write::Register,
                                                                          position("G01", "노드"))),
              "1");
    ASSERT_EQ(MySQL_Assign(conn_, query_, kPositionList, table_), "1");
    auto admin = testsupport::adminConnection(kNodes[2]);
    const db::RowSet r = admin->select("SELECT action, server, connection_id, statement FROM "
                                       "accesslog.gateway_events ORDER BY event_id");
    // Exactly two events in event_id order: the insert, then the listing.
    ASSERT_EQ(r.rowCount(), 2u);
    for (std::size_t i = 0; i < r.rowCount(); ++i) {
        // The action text is "입력" (entry) for the insert and "조회" (inquiry) for the listing.
        EXPECT_EQ(r.cell(i, 0), i == 0 ? "입력" : "조회");
        // The server is recorded as host:port of the node the statement ran on.
        EXPECT_EQ(r.cell(i, 1), node + ":" + std::to_string(testsupport::dbPort()));
        // The connection id and statement text recorded by the gateway must match an entry in that
        // node's own audit.
        EXPECT_TRUE(gwtest::serverAudited(node, std::string(r.cell(i, 2)), std::string(r.cell(i, 3))))
            << r.cell(i, 3);
    }
}

// Each of the three nodes runs 25 cycles. A cycle is a duplicate test, an insert, a listing on the
// same node and a listing on the next node.
TEST_F(Galera, SaveThenListThroughEachNodeAlwaysShowsTheSavedRow) {
    constexpr int kCyclesPerNode = 25;
    int cycles = 0, stale = 0, staleElsewhere = 0, duplicatesSeen = 0;
    db::Connection other("db_other");
    other.database = "zevidi";
    other.protocol = "mysql-5";
    // The second connection uses the window's connection properties, so it reads with the same
    // account.
    other.properties = conn_.properties;
    db::Query otherQuery("qryother");
    db::MemTable otherTable("vtOther");
    for (std::size_t n = 0; n < kNodes.size(); ++n) {
        ASSERT_EQ(startOn(kNodes[n]), kSuccess) << kNodes[n];
        // A second window on the next node lists what this one saved.
        other.hostName = kNodes[(n + 1) % kNodes.size()];
        otherQuery.setConnection(&other);
        ASSERT_EQ(MySQL_Initiate(other, otherQuery), kSuccess);
        for (int i = 0; i < kCyclesPerNode; ++i) {
            char code[4];
            // The code is the node's letter plus a two-digit cycle number, so node 1, cycle 7
            // gives "B07". Four bytes hold the three characters and the terminator, and i stays
            // below 100.
            std::snprintf(code, sizeof code, "%c%02d", static_cast<char>('A' + n), i);
            const auto in = position(code, "노드" + std::to_string(n + 1));
            ASSERT_EQ(MySQL_Assign(conn_, query_, codestatements::positionDuplicateTest(code), table_), "1");
            // A count other than zero would mean the new code was already there before its own
            // save.
            if (table_.fieldByName("cnt").asString() != "0") ++duplicatesSeen;
            ASSERT_EQ(MySQL_DeViv(conn_, query_, codestatements::positionStatement(codestatements::Write::Register, in)),
                      "1")
                << code;
            // Only a count is checked, not "1": the table grows by one row each cycle.
            ASSERT_TRUE(isCount(MySQL_Assign(conn_, query_, kPositionList, table_)));
            if (!table_.locate("hr_po_code", code)) ++stale;
            ASSERT_TRUE(isCount(MySQL_Assign(other, otherQuery, kPositionList, otherTable)));
            if (!otherTable.locate("hr_po_code", code)) ++staleElsewhere;
            ++cycles;
        }
    }
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(staleElsewhere, 0);
    EXPECT_EQ(duplicatesSeen, 0);
    auto admin = testsupport::adminConnection(testsupport::kReplica2, "zevidi");
    // Three nodes of 25 cycles each leave 75 rows, counted on yet another node.
    EXPECT_EQ(testsupport::scalar(*admin, "SELECT COUNT(*) FROM hr_position"), std::to_string(cycles));
    EXPECT_TRUE(host_.messages.empty()) << host_.messages.front();
    reltest::figures("cluster save_list", {{"nodes", static_cast<long long>(kNodes.size())},
                                           {"cycles", cycles},
                                           {"stale_listings", stale},
                                           {"stale_listings_other_node", staleElsewhere}});
}

TEST_F(Galera, NodeKilledDuringWritesLosesNothingReportedAsDone) {
    const std::string node = testsupport::kReplica1;
    // A seed row F00 whose history column the odd-numbered writes append to.
    testsupport::adminExecute(
        "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_next_po_month, hr_use_yn, history, chk_svr) "
        "VALUES ('F00', '사원', 24, 'Y', '', '2')");
    ASSERT_EQ(startOn(node), kSuccess);

    // After 15 answered writes the fault thread kills the node. The remaining 45 writes meet the
    // kill, the node's absence and its rejoin.
    constexpr int kWrites = 60, kKillAfter = 15;
    std::atomic<int> answered{0};
    Clock::time_point killedAt{};
    std::thread fault([&] {
        while (answered.load() < kKillAfter) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        testsupport::killServer(node);
        // Written by the fault thread and read only after join(), which orders the write before
        // the read.
        killedAt = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        testsupport::startServer(node);   // joins again (state transfer) and waits until synced
    });

    struct Op {
        std::string mark, answer;
        Clock::time_point done;
    };
    std::vector<Op> ops;
    for (int i = 0; i < kWrites; ++i) {
        Op op;
        char mark[16];
        // The marks run from "[g000]" to "[g059]". Each is unique, so the histories show whether,
        // and how often, each write landed.
        std::snprintf(mark, sizeof mark, "[g%03d]", i);
        op.mark = mark;
        // Even writes insert G00 to G29, each carrying its mark. Odd writes append their mark to
        // F00. SLEEP returns 0, so the month is unchanged but each update takes about 30 ms, which
        // widens the chance that the kill lands during a statement.
        if (i % 2 == 0) {
            char code[8];
            std::snprintf(code, sizeof code, "G%02d", i / 2);
            op.answer = MySQL_DeViv(conn_, query_,
                                    "INSERT INTO hr_position (hr_po_code, hr_po_name, history) VALUES (\"" +
                                        std::string(code) + "\", \"입력\", \"" + op.mark + "\")");
        } else {
            op.answer = MySQL_DeViv(conn_, query_,
                                    "UPDATE hr_position SET history = concat(history, \"" + op.mark +
                                        "\"), hr_next_po_month = hr_next_po_month + SLEEP(0.03) WHERE hr_po_code = \"F00\"");
        }
        op.done = Clock::now();
        ops.push_back(op);
        answered.fetch_add(1);
    }
    fault.join();
    // No connection may be left open once the fault has passed.
    EXPECT_EQ(db::Connection::openCount(), 0);

    // Checked on another node, once every node has applied everything.
    testsupport::waitForReplicas();
    std::string histories;
    {
        auto admin = testsupport::adminConnection(testsupport::kPrimary, "zevidi");
        const db::RowSet rows = admin->select("SELECT history FROM hr_position");
        for (std::size_t i = 0; i < rows.rowCount(); ++i) histories += std::string(rows.cell(i, 0)) + "\n";
    }
    int success = 0, lost = 0, duplicated = 0, unknown = 0, unknownLanded = 0, refused = 0, refusedButWritten = 0;
    long long recoveryMs = -1;
    for (const Op& op : ops) {
        // A mark appears in the new row's history for an insert, or in F00's history for an
        // update.
        const int n = reltest::occurrences(histories, op.mark);
        if (n > 1) ++duplicated;
        // Each answer falls into exactly one class: a count, an unknown outcome, or a refusal.
        if (isCount(op.answer)) {
            ++success;
            if (n == 0) ++lost;
            // Recovery is measured from the kill to the first successful write that finished after
            // it.
            if (recoveryMs < 0 && op.done > killedAt && killedAt != Clock::time_point{})
                recoveryMs = std::chrono::duration_cast<std::chrono::milliseconds>(op.done - killedAt).count();
        } else if (op.answer.find("처리 여부를 알 수 없습니다") != std::string::npos) {
            // Unknown outcomes also carry the gateway's failure prefix with code 2645.
            EXPECT_EQ(op.answer.rfind("X:20180426a: 2645:", 0), 0u) << op.answer;
            ++unknown;
            // An unknown write that did land is counted for the figures, not treated as a failure.
            if (n == 1) ++unknownLanded;
        } else {
            // A node that is not ready yet refuses with the gateway's failure text; nothing is written.
            EXPECT_EQ(op.answer.rfind("X:20180426a: 2645:", 0), 0u) << op.answer;
            ++refused;
            if (n > 0) ++refusedButWritten;
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(duplicated, 0);
    EXPECT_EQ(refusedButWritten, 0);
    EXPECT_EQ(success + unknown + refused, kWrites);
    // More successes than the 15 before the kill means at least one write succeeded once the node
    // came back.
    EXPECT_GT(success, kKillAfter) << "no write succeeded after the node came back";
    reltest::figures("cluster node_killed", {{"writes", kWrites},
                                             {"success", success},
                                             {"lost", lost},
                                             {"duplicated", duplicated},
                                             {"outcome_unknown", unknown},
                                             {"outcome_unknown_landed", unknownLanded},
                                             {"refused_not_written", refused - refusedButWritten},
                                             {"refused_but_written", refusedButWritten},
                                             {"recovery_ms", recoveryMs}});
}

TEST_F(Galera, NodeOutOfTheClusterRefusesWithTheFailureTextNeverOldData) {
    const std::string node = testsupport::kReplica2;
    ASSERT_EQ(startOn(node), kSuccess);
    auto admin = testsupport::adminConnection(node);
    // Returns the value column of a global status variable, or an empty string when the server
    // does not report it.
    auto wsrep = [&](const char* name) {
        const db::RowSet rows = admin->select(std::string("SHOW GLOBAL STATUS LIKE '") + name + "'");
        return rows.rowCount() ? std::string(rows.cell(0, 1)) : std::string();
    };
    // Cut off from the others, the node leaves the primary component: wsrep_ready goes off.
    struct Rejoin {
        db::Connection& admin;
        std::function<std::string(const char*)> wsrep;
        ~Rejoin() {
            admin.execute("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=0'");
            testsupport::waitFor([&] { return wsrep("wsrep_local_state_comment") == "Synced"; });
        }
    };
    admin->execute("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=1'");
    std::optional<Rejoin> rejoin;
    rejoin.emplace(*admin, wsrep);   // in place: a moved-from copy would rejoin at once
    // The test goes on only once the node itself reports that it is not ready.
    ASSERT_TRUE(testsupport::waitFor([&] { return wsrep("wsrep_ready") == "OFF"; }));
    // Written meanwhile on the others (not through adminExecute, which would wait for this node).
    testsupport::adminConnection()->execute(
        "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_use_yn) VALUES ('N00', '그사이', 'Y')");

    const auto start = Clock::now();
    const std::string read = MySQL_Assign(conn_, query_, kPositionList, table_);
    const std::string write = MySQL_DeViv(
        conn_, query_, codestatements::positionStatement(codestatements::Write::Register, position("N01", "분리")));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The read is refused with 2175 and the write with 2645, both as failure text, and nothing is
    // shown to the clerk.
    EXPECT_EQ(read.rfind("X:20180426a: 2175:", 0), 0u) << read;
    EXPECT_EQ(write.rfind("X:20180426a: 2645:", 0), 0u) << write;
    EXPECT_TRUE(host_.messages.empty());

    // A start whose control lookup would read from that node (10:00:01) reads from the first.
    clock_.set({2026, 12, 13, 10, 0, 1});
    // A fresh start against the primary at the time whose lookup would use the isolated node. It
    // must still succeed.
    db::Connection first("db_first");
    first.hostName = testsupport::kPrimary;
    first.database = "zevidi";
    first.properties = conn_.properties;
    db::Query firstQuery("qryfirst", &first);
    EXPECT_EQ(MySQL_Initiate(first, firstQuery), kSuccess);
    // The two refusals could not be recorded on the cut-off node either: logged, not shown.
    std::vector<std::string> lines;
    int unrecorded = 0;
    // Lines about unrecorded refusals are counted and all other lines are kept.
    for (const auto& l : host_.logLines)
        (l.rfind("the record of a refused statement was not written", 0) == 0 ? (void)++unrecorded
                                                                               : lines.push_back(l));
    EXPECT_EQ(unrecorded, 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "replica " + node + " passed over: it is not a ready member of the cluster; "
                        "reading from 127.0.0.1");

    // Destroys the Rejoin, which lifts the isolation and waits for the node to rejoin.
    rejoin.reset();
    ASSERT_EQ(wsrep("wsrep_local_state_comment"), "Synced");
    auto onFirst = testsupport::adminConnection(testsupport::kPrimary);
    // The refused write N01 never reached the cluster.
    EXPECT_EQ(testsupport::scalar(*onFirst, "SELECT COUNT(*) FROM zevidi.hr_position WHERE hr_po_code = 'N01'"), "0");
    // Back in the cluster, the node answers with what was written meanwhile.
    EXPECT_EQ(MySQL_Assign(conn_, query_, kPositionList, table_), "1");
    // The row written on the other nodes while this one was cut off is now listed here.
    EXPECT_TRUE(table_.locate("hr_po_code", "N00"));
    reltest::figures("cluster node_isolated", {{"read_refused", read.rfind("X:", 0) == 0},
                                               {"write_refused_not_stored", write.rfind("X:", 0) == 0},
                                               {"answer_ms", ms}});
}
