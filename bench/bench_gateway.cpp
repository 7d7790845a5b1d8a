// The gateway's reads against the plain client library, in one run on private servers:
//   - MySQL_Assign of a 1-row and a 10,000-row SELECT against a connection opened per call
//     (connect, query, fetch into strings, close), as the gateway opens one per call;
//   - a 100,000-row load into the in-memory table against a fetch into one string per cell,
//     in time and in memory.
// The servers are those of $CODEKEEP_DB_DIR (started when they do not answer), else private ones
// in a temporary folder, started and stopped here.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "db/connection.h"
#include "db/memtable.h"
#include "db/query.h"
#include "gateway/deviv.h"
#include "platform/registry.h"

namespace gw = vela_sql_deviv;
using namespace benchsupport;

namespace {

const char* const kProgram = "codekeep_bench.exe";
constexpr int kLoadRows = 100000;
const std::string kColumns = "id, code, name, ename, use_yn, mpst_code, p_day";

std::string selectUpTo(long rows) {
    return "SELECT " + kColumns + " FROM bench_rows WHERE id <= " + std::to_string(rows) + " ORDER BY id";
}

class BenchHost : public gw::Host {
public:
    void showMessage(const std::string& text) override { std::fprintf(stderr, "gateway message: %s\n", text.c_str()); }
    void requestTerminate() override {}
    std::string applicationTitle() const override { return "HR인사코드정보"; }
    std::string executablePath() const override { return std::string("/opt/codekeep/bin/") + kProgram; }
};

// A started gateway over a 100,000-row table, as the program's window would have it.
class Gateway {
public:
    Gateway(const Servers& servers, const WorkDir& work) : servers_(servers), site_(servers, work) {
        gw::setHost(&host_);
        gw::setEmployeeCode(&employee_);

        auto admin = servers.admin();
        site_.createDayAccount(*admin);
        site_.admitZevidi(*admin);
        site_.registerProgram(*admin, kProgram, "[sel(zevidi-bench_rows)]");

        // Short texts like those of the code tables: 9 bytes a cell on average.
        admin->execute("DROP TABLE IF EXISTS zevidi.bench_rows");
        admin->execute("CREATE TABLE zevidi.bench_rows (id INT PRIMARY KEY, code VARCHAR(3), name VARCHAR(50), "
                       "ename VARCHAR(100), use_yn CHAR(1), mpst_code VARCHAR(20), p_day DATETIME)");
        admin->execute("INSERT INTO zevidi.bench_rows SELECT seq, LPAD(seq MOD 1000, 3, '0'), CONCAT('직급 ', seq), "
                       "CONCAT('Pos ', seq), IF(seq MOD 3, 'Y', 'N'), CONCAT('2018', LPAD(seq, 6, '0')), "
                       "'2018-04-26 09:30:00' FROM seq_1_to_" + std::to_string(kLoadRows));
        servers.waitForReplicas();

        platform::Registry().writeString(kHandOverKey, kProgram, "[127.0.0.1][127.0.0.2][127.0.0.3]");
        conn_.hostName = kPrimary;
        conn_.database = "zevidi";
        conn_.protocol = "mysql-5";
        conn_.properties = {"codepage=utf8"};
        query_.setConnection(&conn_);
        const std::string r = gw::MySQL_Initiate(conn_, query_);
        if (r != gw::kSuccess) throw std::runtime_error("the gateway did not start: " + r);
    }

    ~Gateway() {
        try {
            servers_.admin()->execute("DROP TABLE IF EXISTS zevidi.bench_rows");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_gateway: clean-up: %s\n", e.what());
        }
        gw::setHost(nullptr);
        gw::setEmployeeCode(nullptr);
    }
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    std::string assign(const std::string& sql) { return gw::MySQL_Assign(conn_, query_, sql, table_); }
    const db::MemTable& table() const { return table_; }
    const gw::BaseLogin& login() const { return site_.login(); }

    // The gateway's own connection layer on an open connection, with the day's login.
    std::unique_ptr<db::Connection> openDayConnection() const {
        auto c = std::make_unique<db::Connection>("bench");
        c->hostName = kPrimary;
        c->database = "zevidi";
        c->user = login().user;
        c->password = login().pass;
        c->properties = {"codepage=utf8"};
        c->connect();
        return c;
    }

private:
    const Servers& servers_;
    Site site_;   // first made, last removed
    BenchHost host_;
    std::string employee_ = "2026000777";
    db::Connection conn_{"db_zevidi"};
    db::Query query_{"qrysql"};
    db::MemTable table_{"vtPosition"};
};

Gateway* g_gateway = nullptr;

struct RawCloser {
    void operator()(MYSQL* m) const noexcept { mysql_close(m); }
};
using RawConnection = std::unique_ptr<MYSQL, RawCloser>;

// The plain client library: a TCP connection with the day's login and the same character set.
RawConnection rawConnect(const gw::BaseLogin& login) {
    RawConnection m(mysql_init(nullptr));
    if (!m) throw std::runtime_error("mysql_init failed");
    mysql_optionsv(m.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    unsigned tcp = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(m.get(), MYSQL_OPT_PROTOCOL, &tcp);
    if (!mysql_real_connect(m.get(), kPrimary, login.user.c_str(), login.pass.c_str(), "zevidi",
                            db::Connection::defaultPort(), nullptr, 0))
        throw std::runtime_error(std::string("raw connect: ") + mysql_error(m.get()));
    return m;
}

// One string per cell (NULL as empty); answers the number of rows.
std::size_t rawFetch(MYSQL* m, const std::string& sql, std::vector<std::string>& cells) {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) throw std::runtime_error(mysql_error(m));
    MYSQL_RES* r = mysql_use_result(m);
    if (!r) throw std::runtime_error(mysql_error(m));
    const unsigned n = mysql_num_fields(r);
    std::size_t rows = 0;
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        const unsigned long* len = mysql_fetch_lengths(r);
        for (unsigned i = 0; i < n; ++i) cells.emplace_back(row[i] ? std::string(row[i], len[i]) : std::string());
        ++rows;
    }
    const bool failed = mysql_errno(m) != 0;
    mysql_free_result(r);
    if (failed) throw std::runtime_error(mysql_error(m));
    return rows;
}

// Runs the candidate and the baseline alternately and reports the median time of each and their
// ratio: a stray stall does not move the result.
template <class Candidate, class Baseline>
void paired(benchmark::State& state, Candidate&& candidate, Baseline&& baseline) {
    std::vector<double> candidateMs, baselineMs;
    alternate(state, candidate, baseline, candidateMs, baselineMs, [] {});
    const double c = median(candidateMs), b = median(baselineMs);
    state.counters["candidate_ms"] = c;
    state.counters["baseline_ms"] = b;
    state.counters["ratio"] = b > 0 ? c / b : 0;
}

// MySQL_Assign against the plain client library on a connection opened for the call.
void BM_Assign_vs_RawConnectionPerCall(benchmark::State& state) {
    const long rows = state.range(0);
    const std::string sql = selectUpTo(rows);
    const std::string expected = std::to_string(rows);
    paired(
        state,
        [&]() -> std::string {
            const std::string answer = g_gateway->assign(sql);
            return answer == expected ? "" : "MySQL_Assign answered " + answer;
        },
        [&]() -> std::string {
            RawConnection m = rawConnect(g_gateway->login());
            std::vector<std::string> cells;
            const std::size_t fetched = rawFetch(m.get(), sql, cells);
            m.reset();
            benchmark::DoNotOptimize(cells.data());
            return fetched == static_cast<std::size_t>(rows) ? "" : "the raw fetch lost rows";
        });
}

// The 100,000-row load as the program does it (the query's rows, then the table's own copy of
// them) against the plain client library filling one string per cell, both on open connections.
void BM_MemTable_vs_RawStringPerCell(benchmark::State& state) {
    const std::string sql = selectUpTo(kLoadRows);
    auto c = g_gateway->openDayConnection();
    db::Query q("qrysql", c.get());
    q.addSql(sql);
    RawConnection m = rawConnect(g_gateway->login());
    double tableBytes = 0, textBytes = 0;
    paired(
        state,
        [&]() -> std::string {
            db::MemTable table("vtPosition");
            q.open();
            table.assign(q);
            q.close();
            tableBytes = static_cast<double>(table.rows().memoryBytes());
            return table.recordCount() == kLoadRows ? "" : "the table lost rows";
        },
        [&]() -> std::string {
            std::vector<std::string> cells;
            const std::size_t fetched = rawFetch(m.get(), sql, cells);
            textBytes = 0;
            for (const auto& cell : cells) textBytes += static_cast<double>(cell.size());
            return fetched == kLoadRows ? "" : "the raw fetch lost rows";
        });
    state.counters["memory_ratio"] = textBytes > 0 ? tableBytes / textBytes : 0;
}

BENCHMARK(BM_Assign_vs_RawConnectionPerCall)->Arg(1)->MinTime(0.2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assign_vs_RawConnectionPerCall)->Arg(10000)->MinTime(0.3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemTable_vs_RawStringPerCell)->MinTime(0.4)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers the counters of each benchmark: the median over the
// repetitions, or those of its only run.
class CounterReporter : public benchmark::ConsoleReporter {
public:
    explicit CounterReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!median && r.run_type != Run::RT_Iteration) continue;
            for (const auto& [counter, value] : r.counters) (median ? medians_ : singles_)[name + ":" + counter] = value;
        }
    }
    // < 0 when the benchmark did not run
    double counter(const std::string& benchmark, const std::string& counter) const {
        const std::string key = benchmark + ":" + counter;
        if (auto it = medians_.find(key); it != medians_.end()) return it->second;
        if (auto it = singles_.find(key); it != singles_.end()) return it->second;
        return -1;
    }

private:
    std::map<std::string, double> medians_, singles_;
};

void printRatio(const char* what, double ratio, double target) {
    if (ratio < 0)
        std::printf("  %-52s %8s\n", what, "not run");
    else
        std::printf("  %-52s %8.3f   <= %.2f  %s\n", what, ratio, target, ratio <= target ? "ok" : "MISSED");
}

bool hasFlag(int argc, char** argv, const std::string& flag) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(flag, 0) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> defaults = {"--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"};
    std::vector<char*> args = {argv[0]};
    for (auto& d : defaults)
        if (!hasFlag(argc, argv, d.substr(0, d.find('=')))) args.push_back(d.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;

    try {
        WorkDir work("codekeep-bench");
        Servers servers(work, "bench_gateway");
        Gateway gateway(servers, work);
        g_gateway = &gateway;
        CounterReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                       : benchmark::ConsoleReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_gateway = nullptr;

        std::printf("\nRatios (median call times, candidate and baseline run alternately in one run):\n");
        printRatio("MySQL_Assign 1 row / raw connection per call",
                   reporter.counter("BM_Assign_vs_RawConnectionPerCall/1", "ratio"), 1.10);
        printRatio("MySQL_Assign 10,000 rows / raw connection per call",
                   reporter.counter("BM_Assign_vs_RawConnectionPerCall/10000", "ratio"), 1.10);
        printRatio("MemTable 100,000 rows / raw string per cell: time",
                   reporter.counter("BM_MemTable_vs_RawStringPerCell", "ratio"), 1.30);
        printRatio("MemTable 100,000 rows / raw text bytes: memory",
                   reporter.counter("BM_MemTable_vs_RawStringPerCell", "memory_ratio"), 2.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gateway: %s\n", e.what());
        benchmark::Shutdown();
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
