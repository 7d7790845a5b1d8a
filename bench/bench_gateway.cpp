// The gateway's reads against the plain client library, in one run on private servers:
//   - MySQL_Assign of a 1-row and a 10,000-row SELECT against a connection opened per call
//     (connect, query, fetch into strings, close), as the gateway opens one per call, with the
//     access records on (the product) and off (the baseline of what records cost), on the
//     primary and on a replica (whose records go to the primary over the kept connection);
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
#include "gateway/access_records.h"
#include "gateway/deviv.h"
#include "platform/registry.h"

namespace gw = vela_sql_deviv;
using namespace benchsupport;

namespace {

const char* const kProgram = "codekeep_bench.exe";
const char* const kReplica1 = "127.0.0.2";
constexpr int kLoadRows = 100000;
const std::string kColumns = "id, code, name, ename, use_yn, mpst_code, p_day";

std::string selectUpTo(long rows) {
    return "SELECT " + kColumns + " FROM bench_rows WHERE id <= " + std::to_string(rows) + " ORDER BY id";
}

// A started gateway over a 100,000-row table, as the program's window would have it.
class Gateway {
public:
    Gateway(const Servers& servers, const WorkDir& work) : servers_(servers), site_(servers, work) {
        gw::setHost(&host_);
        gw::setEmployeeCode(&employee_);

        servers.sizeLikeADatabaseHost();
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

        startGateway(conn_, query_, kProgram, kPrimary);
        replicaConn_.hostName = kReplica1;
        startGateway(replicaConn_, replicaQuery_, kProgram, kReplica1);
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

    std::string assign(const std::string& sql, bool replica) {
        return replica ? gw::MySQL_Assign(replicaConn_, replicaQuery_, sql, table_)
                       : gw::MySQL_Assign(conn_, query_, sql, table_);
    }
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
    BenchHost host_{kProgram};
    std::string employee_ = "2026000777";
    db::Connection conn_{"db_zevidi"};
    db::Query query_{"qrysql"};
    db::Connection replicaConn_{"db_zevidi"};
    db::Query replicaQuery_{"qrysql"};
    db::MemTable table_{"vtPosition"};
};

Gateway* g_gateway = nullptr;

struct RawCloser {
    void operator()(MYSQL* m) const noexcept { mysql_close(m); }
};
using RawConnection = std::unique_ptr<MYSQL, RawCloser>;

// The plain client library: a TCP connection with the day's login and the same character set.
RawConnection rawConnect(const gw::BaseLogin& login, const char* host = kPrimary) {
    RawConnection m(mysql_init(nullptr));
    if (!m) throw std::runtime_error("mysql_init failed");
    mysql_optionsv(m.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    unsigned tcp = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(m.get(), MYSQL_OPT_PROTOCOL, &tcp);
    if (!mysql_real_connect(m.get(), host, login.user.c_str(), login.pass.c_str(), "zevidi",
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
// Arguments: rows, access records on (1) or off (0), on the primary (0) or a replica (1).
void BM_Assign_vs_RawConnectionPerCall(benchmark::State& state) {
    const long rows = state.range(0);
    const bool records = state.range(1) != 0, replica = state.range(2) != 0;
    const std::string sql = selectUpTo(rows);
    const std::string expected = std::to_string(rows);
    gw::recordsOffForBenchmark(!records);
    struct RecordsBackOn {
        ~RecordsBackOn() { gw::recordsOffForBenchmark(false); }
    } backOn;
    paired(
        state,
        [&]() -> std::string {
            const std::string answer = g_gateway->assign(sql, replica);
            return answer == expected ? "" : "MySQL_Assign answered " + answer;
        },
        [&]() -> std::string {
            RawConnection m = rawConnect(g_gateway->login(), replica ? kReplica1 : kPrimary);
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

BENCHMARK(BM_Assign_vs_RawConnectionPerCall)->Args({1, 1, 0})->MinTime(0.3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assign_vs_RawConnectionPerCall)->Args({1, 0, 0})->MinTime(0.3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assign_vs_RawConnectionPerCall)->Args({1, 1, 1})->MinTime(0.3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assign_vs_RawConnectionPerCall)->Args({1, 0, 1})->MinTime(0.3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assign_vs_RawConnectionPerCall)->Args({10000, 1, 0})->MinTime(0.3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemTable_vs_RawStringPerCell)->MinTime(0.4)->Unit(benchmark::kMillisecond);

void printRatio(const char* what, double ratio, double target) {
    if (ratio < 0)
        std::printf("  %-52s %8s\n", what, "not run");
    else
        std::printf("  %-52s %8.3f   <= %.2f  %s\n", what, ratio, target, ratio <= target ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    if (!initBenchmarks(argc, argv)) return 2;

    try {
        WorkDir work("codekeep-bench");
        Servers servers(work, "bench_gateway");
        Gateway gateway(servers, work);
        g_gateway = &gateway;
        CounterReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_gateway = nullptr;

        std::printf("\nRatios (median call times, candidate and baseline run alternately in one run):\n");
        const struct {
            const char* what;
            const char* args;
        } assigns[] = {{"MySQL_Assign 1 row, records on", "1/1/0"},
                       {"MySQL_Assign 1 row, records off", "1/0/0"},
                       {"replica: 1 row, records on", "1/1/1"},
                       {"replica: 1 row, records off", "1/0/1"},
                       {"MySQL_Assign 10,000 rows, records on", "10000/1/0"}};
        for (const auto& a : assigns)
            printRatio((std::string(a.what) + " / raw connection per call").c_str(),
                       reporter.counter(std::string("BM_Assign_vs_RawConnectionPerCall/") + a.args, "ratio"), 1.10);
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
