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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/memtable.h"
#include "db/query.h"
#include "gateway/cipher.h"
#include "gateway/credentials.h"
#include "gateway/deviv.h"
#include "gateway/site.h"
#include "gateway/state.h"
#include "platform/addresses.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/settings.h"

#ifndef CODEKEEP_SOURCE_DIR_DEFAULT
#define CODEKEEP_SOURCE_DIR_DEFAULT "."
#endif

namespace fs = std::filesystem;
namespace gw = vela_sql_deviv;

namespace {

const char* const kProgram = "codekeep_bench.exe";
const char* const kHandOverKey = "\\\xE2\x93\x94vela\\Handle";
const char* const kPrimary = "127.0.0.1";
constexpr int kLoadRows = 100000;
const std::string kColumns = "id, code, name, ename, use_yn, mpst_code, p_day";

std::string selectUpTo(long rows) {
    return "SELECT " + kColumns + " FROM bench_rows WHERE id <= " + std::to_string(rows) + " ORDER BY id";
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class WorkDir {
public:
    WorkDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/codekeep-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder from " + pattern);
        path_ = pattern;
    }
    ~WorkDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The primary and its two replicas; stopped at the end when started here.
class Servers {
public:
    explicit Servers(const WorkDir& work) {
        const char* given = std::getenv("CODEKEEP_DB_DIR");
        if (given && *given) {
            dir_ = given;
            if (script("status >/dev/null 2>&1") == 0) return;   // running: leave them running
        } else {
            dir_ = (work.path() / "db").string();
            setenv("CODEKEEP_DB_DIR", dir_.c_str(), 1);
        }
        if (script("start 1>&2") != 0) throw std::runtime_error("db-servers start failed for " + dir_);
        stopAtEnd_ = true;
    }
    ~Servers() {
        if (stopAtEnd_ && script("stop 1>&2") != 0)
            std::fprintf(stderr, "bench_gateway: db-servers stop failed for %s\n", dir_.c_str());
    }
    Servers(const Servers&) = delete;
    Servers& operator=(const Servers&) = delete;

    unsigned port() const {
        const std::string text = trim(readFile(fs::path(dir_) / "port"));
        const unsigned long p = std::stoul(text);
        if (p == 0 || p > 65535) throw std::runtime_error("no valid port in " + dir_ + "/port");
        return static_cast<unsigned>(p);
    }
    // user and password of the admin login
    std::pair<std::string, std::string> admin() const {
        std::istringstream in(readFile(fs::path(dir_) / "admin.cnf"));
        std::pair<std::string, std::string> login;
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
            if (key == "user") login.first = value;
            if (key == "password") login.second = value;
        }
        if (login.first.empty()) throw std::runtime_error("no admin user in " + dir_ + "/admin.cnf");
        return login;
    }

private:
    int script(const std::string& args) const {
        const char* src = std::getenv("CODEKEEP_SOURCE_DIR");
        const std::string root = src && *src ? src : CODEKEEP_SOURCE_DIR_DEFAULT;
        const std::string cmd = "CODEKEEP_DB_DIR=" + shellQuote(dir_) + " " + shellQuote(root + "/scripts/db-servers") +
                                " " + args;
        return std::system(cmd.c_str());
    }

    std::string dir_;
    bool stopAtEnd_ = false;
};

class BenchHost : public gw::Host {
public:
    void showMessage(const std::string& text) override { std::fprintf(stderr, "gateway message: %s\n", text.c_str()); }
    void requestTerminate() override {}
    std::string applicationTitle() const override { return "HR인사코드정보"; }
    std::string executablePath() const override { return std::string("/opt/codekeep/bin/") + kProgram; }
};

std::string literal(const std::string& s) { return "'" + db::Connection::escape(s) + "'"; }

// A started gateway over a 100,000-row table, as the program's window would have it.
class Gateway {
public:
    Gateway(const Servers& servers, const WorkDir& work) : servers_(servers) {
        const unsigned port = servers.port();
        db::Connection::setDefaultPort(port);
        auto settings = gw::generateSecrets();
        settings.set("servers.port", std::to_string(port));
        platform::setSiteSettings(settings);
        setenv("CODEKEEP_REGISTRY", (work.path() / "registry").c_str(), 1);
        platform::setClock(&clock_);
        platform::setAddressSource(&addresses_);
        gw::setHost(&host_);
        gw::setEmployeeCode(&employee_);

        auto admin = adminConnection();
        login_ = gw::dailyLoginPair("", 1, clock_.now());
        const std::string account = literal(login_.user) + "@'127.%'";
        admin->execute("CREATE OR REPLACE USER " + account + " IDENTIFIED BY " + literal(login_.pass));
        for (const char* grant : {"SELECT ON zevidi.*", "SELECT, UPDATE ON velabase.update_engine",
                                  "SELECT ON pointsdb.deviv_db_list"})
            admin->execute(std::string("GRANT ") + grant + " TO " + account);

        const db::RowSet lists = admin->select("SELECT db_list FROM pointsdb.deviv_db_list LIMIT 1");
        if (lists.rowCount() == 0) {
            admin->execute("INSERT INTO pointsdb.deviv_db_list (db_list, chk_vers) VALUES ('[zevidi]', '20180426a')");
            addedDbList_ = true;
        } else if (!gw::listHas(lists.cell(0, 0), "zevidi")) {
            throw std::runtime_error("the servers in $CODEKEEP_DB_DIR do not admit [zevidi]; use private servers");
        }

        const std::string sel = "," + gw::Encrypt("[sel(zevidi-bench_rows)]", gw::PermissionKey());
        admin->execute("REPLACE INTO velabase.update_engine (exe_name, mngm_code, ins_tbl, upd_tbl, del_tbl, sel_tbl, "
                       "chk_svr, svr_id, deviv_ver, deviv_ver_real) VALUES (" +
                       literal(kProgram) + "," + literal(gw::kDemoManagerCode) + ",'','',''," + literal(sel) + "," +
                       literal(std::string(1, *gw::site().checkLetter(kProgram))) + ",'0','20180426a','')");

        // Short texts like those of the code tables: 9 bytes a cell on average.
        admin->execute("DROP TABLE IF EXISTS zevidi.bench_rows");
        admin->execute("CREATE TABLE zevidi.bench_rows (id INT PRIMARY KEY, code VARCHAR(3), name VARCHAR(50), "
                       "ename VARCHAR(100), use_yn CHAR(1), mpst_code VARCHAR(20), p_day DATETIME)");
        admin->execute("INSERT INTO zevidi.bench_rows SELECT seq, LPAD(seq MOD 1000, 3, '0'), CONCAT('직급 ', seq), "
                       "CONCAT('Pos ', seq), IF(seq MOD 3, 'Y', 'N'), CONCAT('2018', LPAD(seq, 6, '0')), "
                       "'2018-04-26 09:30:00' FROM seq_1_to_" + std::to_string(kLoadRows));
        waitForReplicas(*admin);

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
            auto admin = adminConnection();
            admin->execute("DROP TABLE IF EXISTS zevidi.bench_rows");
            admin->execute("DELETE FROM velabase.update_engine WHERE exe_name = " + literal(kProgram));
            if (addedDbList_) admin->execute("DELETE FROM pointsdb.deviv_db_list WHERE db_list = '[zevidi]'");
            admin->execute("DROP USER IF EXISTS " + literal(login_.user) + "@'127.%'");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_gateway: clean-up: %s\n", e.what());
        }
        gw::setHost(nullptr);
        gw::setEmployeeCode(nullptr);
        platform::setClock(nullptr);
        platform::setAddressSource(nullptr);
        gw::state().reset();
    }
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    std::string assign(const std::string& sql) { return gw::MySQL_Assign(conn_, query_, sql, table_); }
    const db::MemTable& table() const { return table_; }
    const gw::BaseLogin& login() const { return login_; }

    // The gateway's own connection layer on an open connection, with the day's login.
    std::unique_ptr<db::Connection> openDayConnection() const {
        auto c = std::make_unique<db::Connection>("bench");
        c->hostName = kPrimary;
        c->database = "zevidi";
        c->user = login_.user;
        c->password = login_.pass;
        c->properties = {"codepage=utf8"};
        c->connect();
        return c;
    }

private:
    std::unique_ptr<db::Connection> adminConnection() const {
        const auto [user, pass] = servers_.admin();
        auto c = std::make_unique<db::Connection>("admin");
        c->hostName = kPrimary;
        c->database = "zevidi";   // the sequence tables need a current database
        c->user = user;
        c->password = pass;
        c->properties = {"codepage=utf8mb4"};
        c->connect();
        return c;
    }

    // The gateway's control lookup may read from a replica.
    void waitForReplicas(db::Connection& admin) const {
        const db::RowSet pos = admin.select("SELECT @@gtid_binlog_pos");
        const auto [user, pass] = servers_.admin();
        for (const char* replica : {"127.0.0.2", "127.0.0.3"}) {
            db::Connection c("admin");
            c.hostName = replica;
            c.user = user;
            c.password = pass;
            const db::RowSet done =
                c.select("SELECT MASTER_GTID_WAIT(" + literal(std::string(pos.cell(0, 0))) + ", 60)");
            if (done.cell(0, 0) != "0") throw std::runtime_error(std::string("replica ") + replica + " lags behind");
        }
    }

    const Servers& servers_;
    platform::FixedClock clock_{platform::clock().now()};
    platform::FixedAddresses addresses_{{"127.0.5.10"}};
    BenchHost host_;
    std::string employee_ = "2026000777";
    gw::BaseLogin login_;
    bool addedDbList_ = false;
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

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Runs the candidate and the baseline alternately, the order swapped at every pair, and reports
// the median time of each and their ratio: a busy machine (two cores shared with the servers and
// other work) then weighs on both sides alike, and a stray stall does not move the result.
// Each side answers an error text, empty when it did its work.
template <class Candidate, class Baseline>
void paired(benchmark::State& state, Candidate&& candidate, Baseline&& baseline) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> candidateMs, baselineMs;
    std::string error;
    auto timed = [&](auto& side, std::vector<double>& into) {
        const auto start = Clock::now();
        std::string e = side();
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!e.empty() && error.empty()) error = std::move(e);
    };
    bool baselineFirst = false;
    for (auto _ : state) {
        if (baselineFirst) {
            timed(baseline, baselineMs);
            timed(candidate, candidateMs);
        } else {
            timed(candidate, candidateMs);
            timed(baseline, baselineMs);
        }
        baselineFirst = !baselineFirst;
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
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
        WorkDir work;
        Servers servers(work);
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
