// Reads of a window whose server is a replica (127.0.0.2) that sends its writes to the primary:
//   - a read right after a write (it first waits for the write on the replica) against the same
//     read with no write before it; the replica is current, so the difference is the wait's cost;
//   - a read with no write before it against the same read with the write-host table empty, the
//     gateway's read path as it was before reads followed writes.
// The servers are those of $CODEKEEP_DB_DIR (started when they do not answer), else private ones.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "db/memtable.h"
#include "db/query.h"
#include "gateway/deviv.h"
#include "platform/registry.h"

namespace gw = vela_sql_deviv;
using namespace benchsupport;

namespace {

const char* const kProgram = "codekeep_bench_rr.exe";
const char* const kReplica = "127.0.0.2";
const std::string kRead = "SELECT id, n, name FROM bench_rr WHERE id = 7";
const std::string kWrite = "UPDATE bench_rr SET n = n + 1 WHERE id = 7";

class ReplicaWindow {
public:
    ReplicaWindow(const Servers& servers, const WorkDir& work) : servers_(servers), site_(servers, work) {
        gw::setHost(&host_);
        gw::setEmployeeCode(&employee_);
        auto admin = servers.admin();
        site_.createDayAccount(*admin);
        admin->execute("GRANT UPDATE ON zevidi.* TO " + literal(site_.login().user) + "@'127.%'");
        site_.admitZevidi(*admin);
        site_.registerProgram(*admin, kProgram, "[sel(zevidi-bench_rr)]");
        admin->execute("UPDATE velabase.update_engine SET upd_tbl = " +
                       literal("," + gw::Encrypt("[upd(zevidi-bench_rr)]", gw::PermissionKey())) +
                       " WHERE exe_name = " + literal(kProgram));
        admin->execute("DROP TABLE IF EXISTS zevidi.bench_rr");
        admin->execute("CREATE TABLE zevidi.bench_rr (id INT PRIMARY KEY, n INT, name VARCHAR(50))");
        admin->execute("INSERT INTO zevidi.bench_rr SELECT seq, 0, CONCAT('직급 ', seq) FROM seq_1_to_100");
        servers.waitForReplicas();

        startGateway(conn_, query_, kProgram, kReplica);
        writeHosts_ = gw::site().writeHosts;
    }
    ~ReplicaWindow() {
        try {
            servers_.admin()->execute("DROP TABLE IF EXISTS zevidi.bench_rr");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_replica_reads: clean-up: %s\n", e.what());
        }
        gw::setHost(nullptr);
        gw::setEmployeeCode(nullptr);
    }
    ReplicaWindow(const ReplicaWindow&) = delete;
    ReplicaWindow& operator=(const ReplicaWindow&) = delete;

    std::string read() { return gw::MySQL_Assign(conn_, query_, kRead, table_) == "1" ? "" : "the read failed"; }
    std::string write() { return gw::MySQL_DeViv(conn_, query_, kWrite) == "1" ? "" : "the write failed"; }
    // The write-host table of the site, or none (the gateway's read path before reads followed writes).
    void writeHostTable(bool on) {
        if (on)
            gw::site().writeHosts = writeHosts_;
        else
            gw::site().writeHosts = {};
    }

private:
    const Servers& servers_;
    Site site_;
    BenchHost host_{kProgram};
    std::string employee_ = "2026000777";
    db::Connection conn_{"db_zevidi"};
    db::Query query_{"qrysql"};
    db::MemTable table_{"vtPosition"};
    decltype(gw::SiteData::writeHosts) writeHosts_;
};

ReplicaWindow* g_window = nullptr;

using Clock = std::chrono::steady_clock;

template <class F>
double timedMs(F&& f, std::string& error) {
    const auto start = Clock::now();
    std::string e = f();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!e.empty() && error.empty()) error = std::move(e);
    return ms;
}

void report(benchmark::State& state, const std::vector<double>& candidate, const std::vector<double>& baseline,
            const std::string& error) {
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double c = median(candidate), b = median(baseline);
    state.counters["candidate_ms"] = c;
    state.counters["baseline_ms"] = b;
    state.counters["added_ms"] = c - b;
    state.counters["ratio"] = b > 0 ? c / b : 0;
}

// A read right after a write (untimed) against a read with nothing pending, in alternating order.
void BM_ReadAfterWrite_vs_Read(benchmark::State& state) {
    std::vector<double> afterWrite, plain;
    std::string error;
    bool swap = false;
    for (auto _ : state) {
        if (swap) plain.push_back(timedMs([] { return g_window->read(); }, error));
        if (std::string e = g_window->write(); !e.empty() && error.empty()) error = e;
        afterWrite.push_back(timedMs([] { return g_window->read(); }, error));
        if (!swap) plain.push_back(timedMs([] { return g_window->read(); }, error));
        swap = !swap;
        if (!error.empty()) break;
    }
    report(state, afterWrite, plain, error);
}

// A read with nothing pending, with the write-host table against without it.
void BM_Read_vs_ReadWithoutReplicaRules(benchmark::State& state) {
    std::vector<double> withRules, without;
    std::string error;
    bool swap = false;
    for (auto _ : state) {
        for (bool rules : {swap, !swap}) {
            g_window->writeHostTable(rules);
            (rules ? withRules : without).push_back(timedMs([] { return g_window->read(); }, error));
        }
        swap = !swap;
        if (!error.empty()) break;
    }
    g_window->writeHostTable(true);
    report(state, withRules, without, error);
}

BENCHMARK(BM_ReadAfterWrite_vs_Read)->MinTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_vs_ReadWithoutReplicaRules)->MinTime(0.5)->Unit(benchmark::kMillisecond);

void printLimit(const char* what, double value, double limit, const char* unit) {
    if (value < -0.5)
        std::printf("  %-58s %8s\n", what, "not run");
    else
        std::printf("  %-58s %8.3f%s <= %.2f%s  %s\n", what, value, unit, limit, unit, value <= limit ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    if (!initBenchmarks(argc, argv)) return 2;
    try {
        WorkDir work("codekeep-bench-rr");
        Servers servers(work, "bench_replica_reads");
        ReplicaWindow window(servers, work);
        g_window = &window;
        CounterReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_window = nullptr;
        std::printf("\nRead after write on a current replica (median call times, alternating, one run):\n");
        printLimit("read right after a write - read with no write before it",
                   reporter.counter("BM_ReadAfterWrite_vs_Read", "added_ms"), 1.0, " ms");
        printLimit("read with no write before it / the same without replica rules",
                   reporter.counter("BM_Read_vs_ReadWithoutReplicaRules", "ratio"), 1.02, "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_replica_reads: %s\n", e.what());
        benchmark::Shutdown();
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
