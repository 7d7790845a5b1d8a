// Faults while the program works: the primary killed and started again in the middle of a
// series of writes, the replicas stopped, and the launcher gone while its program runs.
#include <sys/mman.h>
#include <sys/prctl.h>

#include <atomic>
#include <map>

#include "signin/signin.h"
#include "record/vela_record.h"
#include "tests/gateway/gateway_fixture.h"
#include "tests/reliability/reliability_support.h"

using namespace vela_sql_deviv;
using Clock = std::chrono::steady_clock;

namespace {

class Faults : public gwtest::GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        testsupport::adminExecute(
            "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_next_po_month, hr_use_yn, history, chk_svr) "
            "VALUES ('F00', '사원', 24, 'Y', '', '1')");
        registerProgram("codekeep.exe", kDemoManagerCode, {}, element("[sel(zevidi-hr_position)]"),
                        element("[ins(zevidi-hr_position)]"), element("[upd(zevidi-hr_position)]"));
        ASSERT_EQ(start(), kSuccess);
    }
    // Servers are restarted before the fixture's own TearDown, so a test that stopped one does not
    // leave it down for the next test.
    void TearDown() override {
        testsupport::ensureServersRunning();
        GatewayTest::TearDown();
    }

    db::MemTable table_{"vtPosition"};
};

// A count is a non-empty string of digits; an "X:" answer or a message fails this check.
bool isCount(const std::string& answer) {
    return !answer.empty() && answer.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

TEST_F(Faults, PrimaryKilledDuringWritesLosesNothingReportedAsDone) {
    constexpr int kOperations = 120;
    // The fault thread kills the primary once 15, 50 and 85 operations have been answered.
    const int faultAfter[] = {15, 50, 85};
    std::atomic<int> answered{0};
    std::vector<Clock::time_point> killedAt;
    std::thread faults([&] {
        // For each fault it polls the answered count, kills the primary, records when, and starts
        // it again after 800 ms; killedAt is read only after join().
        for (int after : faultAfter) {
            while (answered.load() < after) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            testsupport::killServer(testsupport::kPrimary);
            killedAt.push_back(Clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            testsupport::startServer(testsupport::kPrimary);
        }
    });

    // Every write leaves its own mark in a history: a new row, or a mark appended to F00.
    struct Op {
        std::string mark, answer;
        bool read = false;
        Clock::time_point done;
    };
    // Operations run in order on the test thread, so ops is sorted by done time.
    std::vector<Op> ops;
    for (int i = 0; i < kOperations; ++i) {
        Op op;
        char mark[16];
        // Marks "[w000]" to "[w119]" are unique, so counting one mark in all the histories shows
        // whether that write landed none, once or more.
        std::snprintf(mark, sizeof mark, "[w%03d]", i);
        op.mark = mark;
        // i % 3 gives 40 inserts (I00 to I39), 40 updates of F00 and 40 reads: 80 writes in all.
        if (i % 3 == 0) {
            char code[8];
            // "I39" plus its terminator fits the 8-byte buffer.
            std::snprintf(code, sizeof code, "I%02d", i / 3);
            op.answer = MySQL_DeViv(conn_, query_, "INSERT INTO hr_position (hr_po_code, hr_po_name, history) VALUES (\"" +
                                                       std::string(code) + "\", \"입력\", \"" + op.mark + "\")");
        } else if (i % 3 == 1) {
            // Slow enough that a kill often lands while the statement runs.
            op.answer = MySQL_DeViv(conn_, query_,
                                    "UPDATE hr_position SET history = concat(history, \"" + op.mark +
                                        "\"), hr_next_po_month = hr_next_po_month + SLEEP(0.03) WHERE hr_po_code = \"F00\"");
        } else {
            // Reads leave no mark; they only have to answer with a count.
            op.read = true;
            op.answer = MySQL_Assign(conn_, query_, "SELECT hr_po_code, history FROM hr_position", table_);
        }
        op.done = Clock::now();
        ops.push_back(op);
        // Incremented only after the answer is stored, so the fault thread's thresholds follow
        // completed operations.
        answered.fetch_add(1);
        // The query must stay bound to the same connection object through every fault.
        EXPECT_EQ(query_.connection(), &conn_);
    }
    faults.join();
    EXPECT_EQ(db::Connection::openCount(), 0);

    std::string histories;
    {
        // Histories are read from the restarted primary and joined with newlines, so each mark is
        // searched across every row at once.
        auto admin = testsupport::adminConnection(testsupport::kPrimary, "zevidi");
        const db::RowSet rows = admin->select("SELECT history FROM hr_position");
        for (std::size_t i = 0; i < rows.rowCount(); ++i) histories += std::string(rows.cell(i, 0)) + "\n";
    }
    int writes = 0, success = 0, lost = 0, duplicated = 0, refused = 0, refusedButWritten = 0, unknown = 0,
        unknownLanded = 0, reads = 0, readsOk = 0;
    for (const Op& op : ops) {
        if (op.read) {
            ++reads;
            if (isCount(op.answer)) ++readsOk;
            else ADD_FAILURE() << "read: " << op.answer;
            continue;
        }
        ++writes;
        const int n = reltest::occurrences(histories, op.mark);
        if (n > 1) ++duplicated;
        // A write answered with a count whose mark is missing counts as lost.
        if (isCount(op.answer)) {
            ++success;
            if (n == 0) ++lost;
        } else if (op.answer.find("처리 여부를 알 수 없습니다") != std::string::npos) {
            // An outcome-unknown answer must still carry the X: prefix with this code; landed
            // counts those that did reach the table.
            EXPECT_EQ(op.answer.rfind("X:20180426a: 2645:", 0), 0u) << op.answer;
            ++unknown;
            if (n == 1) ++unknownLanded;
        } else {
            // Any other answer is a refusal and fails the test; refusedButWritten counts refusals
            // whose mark is in the table all the same.
            EXPECT_EQ(op.answer.rfind("X:", 0), 0u) << op.answer;
            ++refused;
            if (n > 0) ++refusedButWritten;
            ADD_FAILURE() << op.mark << " refused: " << op.answer;
        }
    }
    // Recovered: some operation after each kill succeeded within the gateway's retry window.
    int recovered = 0;
    long long slowestMs = 0;
    // For each kill the first later operation that answered with a count is taken; because ops are
    // in order it is the earliest such one.
    for (const auto& killed : killedAt) {
        for (const Op& op : ops) {
            if (op.done <= killed || !isCount(op.answer)) continue;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(op.done - killed).count();
            slowestMs = std::max<long long>(slowestMs, ms);
            // A recovery counts only if it came within 30 s of the kill; slowestMs keeps the
            // longest gap seen.
            if (ms < 30000) ++recovered;
            break;
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(duplicated, 0);
    EXPECT_EQ(refusedButWritten, 0);
    // Every one of the three kills must be followed by a recovery.
    EXPECT_EQ(recovered, static_cast<int>(std::size(faultAfter)));
    // Each write falls in exactly one of success, unknown or refused, so the three must add up to
    // the write count.
    EXPECT_EQ(success + unknown + refused, writes);
    reltest::figures("faults primary_killed",
                     {{"writes", writes}, {"success", success}, {"lost", lost}, {"duplicated", duplicated},
                      {"refused", refused}, {"outcome_unknown", unknown}, {"outcome_unknown_landed", unknownLanded},
                      {"reads", reads}, {"reads_ok", readsOk},
                      {"faults", static_cast<long long>(killedAt.size())}, {"recovered", recovered},
                      {"slowest_recovery_ms", slowestMs}});
}

TEST_F(Faults, ReplicasStoppedReadsGoOnThroughThePrimary) {
    int faults = 0, recovered = 0;
    const std::string list = "SELECT hr_po_code FROM hr_position";
    // 10:00:00: the control lookup goes to the first replica, 10:00:01 to the second.
    const std::pair<std::string, int> stops[] = {{testsupport::kReplica1, 0}, {testsupport::kReplica2, 1}};
    // Each round stops one more replica, so in the second round both are down and reads can only
    // be answered by the primary.
    for (const auto& [replica, second] : stops) {
        testsupport::stopServer(replica);
        ++faults;
        clock_.set({2026, 12, 13, 10, 0, second});
        // The stored host is emptied before each start().
        state().DeViv_myconn_host.clear();
        EXPECT_EQ(start(), kSuccess) << replica;
        EXPECT_TRUE(host_.messages.empty()) << host_.messages.front();
        const std::string r = MySQL_Assign(conn_, query_, list, table_);
        // Only F00 is in the table, so a working list answers "1".
        EXPECT_EQ(r, "1") << replica;
        EXPECT_EQ(MySQL_DeViv(conn_, query_, "UPDATE hr_position SET hr_po_name = \"" + replica +
                                                 "\" WHERE hr_po_code = \"F00\""),
                  "1");
        // A round counts as recovered when the read answered and no message was shown to the user.
        if (r == "1" && host_.messages.empty()) ++recovered;
    }
    // Started again, the replicas catch up with what was written meanwhile.
    testsupport::startServer(testsupport::kReplica1);
    // Replica 2's round runs last, so after catching up both replicas must show its name on F00.
    testsupport::startServer(testsupport::kReplica2);
    testsupport::waitForReplicas();
    for (const auto& replica : testsupport::kReplicas) {
        auto c = testsupport::adminConnection(replica);
        EXPECT_EQ(testsupport::scalar(*c, "SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code = 'F00'"),
                  testsupport::kReplica2);
    }
    reltest::figures("faults replicas_stopped", {{"faults", faults}, {"recovered", recovered}});
}

namespace {

// waitpid with WNOHANG returns 0 only for a child that exists and has not ended, which is why the
// program must become this process's child.
bool running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

}  // namespace

TEST_F(Faults, LauncherGoneTheProgramKeepsWorkingAndFreesItsSlot) {
    // The program's window and the launcher run on the system's calendar.
    const std::string code = "2018000001", password = "pw-launcher-gone";
    // Login accounts for today and tomorrow, so a run that crosses midnight still finds one.
    for (const auto& day : {reltest::systemNow(), reltest::systemNow().plusSeconds(86400)}) {
        const auto login = dailyLoginPair("", 1, day);
        testsupport::createAccount(login.user, login.pass, gwtest::dailyGrants());
    }
    testsupport::adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('" + code + "', '김민준')");
    // Enrols the employee with the password the launcher is given on standard input.
    vela::enrol(*testsupport::adminConnection(), {"zevidi"}, code, password);
    testsupport::waitForReplicas();
    const std::string settings = tmp_.file("site.conf");
    testsupport::writeSettings(platform::siteSettings(), settings);

    // The program outlives the launcher and must become our child, so that its end can be seen.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The launcher starts CODEKEEP_EXE in slot 1 and has 5000 for its hand-over timeout; its
    // registry and settings files lie in the test's directory.
    testsupport::Child vela({VELA_EXE, "run", "--employee", code, "--password-stdin", "--program", CODEKEEP_EXE,
                         "--start", "1", "--handover-timeout", "5000"},
                        tmp_.path().string(),
                        {"CODEKEEP_SETTINGS=" + settings, "CODEKEEP_REGISTRY=" + tmp_.file("registry"),
                         "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + tmp_.file("xdg"),
                         reltest::lsanOptions(testsupport::sourceDir())});
    vela.write(password + "\n");

    std::string name;
    // recordOf() returns the launcher's record name once it exists; waiting for it means the
    // record is in place before it is looked up.
    ASSERT_TRUE(testsupport::waitFor([&] { return !(name = testsupport::recordOf(vela.pid())).empty(); })) << vela.err();
    // Setting the record name in the environment lets GetVelaData map the same record the launcher
    // and its program use.
    testsupport::ScopedEnv env(kVelaRecordEnv, name);
    TVelaDllData* rec = nullptr;
    GetVelaData(&rec);
    ASSERT_NE(rec, nullptr);
    // Handle1 is read as the process id of the program in slot 1; it is non-zero once the program
    // holds the slot.
    ASSERT_TRUE(testsupport::waitFor([&] { return velaLoad(rec->Handle1) != 0; })) << vela.out() << vela.err();
    const pid_t program = velaLoad(rec->Handle1);
    // The start is over once the hand-over is taken.
    ASSERT_TRUE(testsupport::waitFor([&] {
        return !platform::Registry(tmp_.file("registry")).valueExists(gwtest::kHandOverKey, "codekeep.exe");
    }));
    // Exactly one slot is in use after the start.
    EXPECT_EQ(velaLoad(rec->ProgramCount), 1);

    kill(vela.pid(), SIGKILL);
    // The launcher's wait status must show it was killed by SIGKILL, as 128 plus the signal
    // number.
    EXPECT_EQ(vela.wait(), 128 + SIGKILL);
    // The 1.5 s pause gives the program time to end if the launcher's death brought it down.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const bool alive = running(program);
    EXPECT_TRUE(alive) << vela.err();
    // The slot still names the program after its launcher is gone.
    EXPECT_EQ(velaLoad(rec->Handle1), program) << "the program keeps its slot while it runs";

    // Closed as the user would, it gives its slot back although nobody is there to take it.
    kill(program, SIGTERM);
    // status stays -1 unless waitpid reaps the program.
    int status = -1;
    ASSERT_TRUE(testsupport::waitFor([&] { return waitpid(program, &status, WNOHANG) == program; },
                                 std::chrono::seconds(30)));
    // Only a normal exit with status 0 counts as clean; a death by signal fails.
    const bool cleanExit = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(cleanExit) << "status " << status << "\n" << vela.err();
    // A freed slot has its handle, its name length and the program count all back at zero.
    const bool slotFreed = velaLoad(rec->Handle1) == 0 && rec->Program1.len == 0 && velaLoad(rec->ProgramCount) == 0;
    EXPECT_TRUE(slotFreed);
    EXPECT_FALSE(reltest::sanitizerReport(vela.err())) << vela.err();
    // The record is removed here so its name does not outlive the test.
    shm_unlink(name.c_str());   // the killed launcher could not remove it
    reltest::figures("faults launcher_gone", {{"faults", 1},
                                              {"program_alive", alive},
                                              {"slot_freed", slotFreed},
                                              {"clean_exit", cleanExit},
                                              {"recovered", alive && slotFreed && cleanExit}});
}
