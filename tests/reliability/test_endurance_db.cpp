// Ten thousand gateway calls in one process: open files, resident memory and open connections
// stay where they were after the warm-up.
#include "tests/gateway/gateway_fixture.h"
#include "tests/reliability/reliability_support.h"

using namespace vela_sql_deviv;

namespace {

// The first 500 calls run before the baseline is taken, so growth that happens only at the start
// of a run is not counted against the bounds.
constexpr int kWarmUp = 500;
constexpr int kCalls = 10000;
constexpr int kFdBound = 16;
// The bound is 20 MiB in kB, the unit residentKb() reads from VmRSS.
constexpr long kRssBoundKb = 20 * 1024;

class Endurance : public gwtest::GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        // Three seeded rows make every list read answer "3"; E00 starts at 0 months so it can
        // count the writes.
        testsupport::adminExecute(
            "INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_next_po_month, hr_use_yn, history, chk_svr) "
            "VALUES ('E00', '사원', 0, 'Y', '', '1'), ('E01', '대리', 36, 'Y', '', '1'), ('E02', '과장', 48, 'N', '', '1')");
        registerProgram("codekeep.exe", kDemoManagerCode, {}, element("[sel(zevidi-hr_position)]"), {},
                        element("[upd(zevidi-hr_position)]"));
        ASSERT_EQ(start(), kSuccess);
    }

    // Three reads for every write, as a clerk lists more often than saves.
    bool call(int i) {
        // i % 4 == 3 picks calls 3, 7, 11, …: one write in every four calls.
        if (i % 4 == 3) {
            ++writes_;
            return MySQL_DeViv(conn_, query_,
                               "UPDATE hr_position SET hr_next_po_month = hr_next_po_month + 1 WHERE hr_po_code = \"E00\"") == "1";
        }
        return MySQL_Assign(conn_, query_, "SELECT hr_po_code, hr_po_name, hr_next_po_month FROM hr_position", table_) == "3";
    }

    db::MemTable table_{"vtPosition"};
    int writes_ = 0;
};

}  // namespace

TEST_F(Endurance, TenThousandCallsKeepFilesMemoryAndConnectionsFlat) {
    int failed = 0;
    for (int i = 0; i < kWarmUp; ++i) failed += !call(i);
    const int fdStart = reltest::openFds();
    const long rssStart = reltest::residentKb();
    // i starts at 0 again, so the pattern goes on: 125 warm-up writes plus 2500 here make 2625,
    // all counted in writes_.
    for (int i = 0; i < kCalls; ++i) failed += !call(i);
    const int fdEnd = reltest::openFds();
    const long rssEnd = reltest::residentKb();
    // No connection may stay open once the calls are answered.
    const int openConnections = db::Connection::openCount();

    EXPECT_EQ(failed, 0);
    EXPECT_LT(fdEnd - fdStart, kFdBound);
    EXPECT_LT(rssEnd - rssStart, kRssBoundKb);
    EXPECT_EQ(openConnections, 0);
    EXPECT_EQ(query_.connection(), &conn_);
    // Every write counted once.
    auto admin = testsupport::adminConnection();
    // Each write adds 1 to E00, so its value equals writes_ only if every write landed exactly
    // once.
    EXPECT_EQ(testsupport::scalar(*admin, "SELECT hr_next_po_month FROM zevidi.hr_position WHERE hr_po_code = 'E00'"),
              std::to_string(writes_));
    reltest::figures("endurance", {{"calls", kWarmUp + kCalls},
                                   {"failed", failed},
                                   {"fd_start", fdStart},
                                   {"fd_end", fdEnd},
                                   {"rss_start_kb", rssStart},
                                   {"rss_end_kb", rssEnd},
                                   {"open_connections", openConnections}});
}
