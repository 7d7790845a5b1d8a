#pragma once
// What the benchmarks against real servers share: a scratch folder, the servers of
// $CODEKEEP_DB_DIR (or private ones), the site as the gateway finds it (settings, the day's
// account, the admitted databases, the program's registration) and the alternating timing loop.
#include <benchmark/benchmark.h>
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
#include <utility>
#include <vector>

#include "admin/accounts.h"
#include "db/connection.h"
#include "site/cipher.h"
#include "site/credentials.h"
#include "gateway/deviv.h"
#include "site/site.h"
#include "site/state.h"
#include "platform/addresses.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "tests/support/fixed_clock.h"
#include "platform/settings.h"

#ifndef CODEKEEP_SOURCE_DIR_DEFAULT
#define CODEKEEP_SOURCE_DIR_DEFAULT "."
#endif

namespace benchsupport {

namespace fs = std::filesystem;
namespace gw = vela_sql_deviv;

inline const char* const kHandOverKey = "\\\xE2\x93\x94vela\\Handle";
inline const char* const kPrimary = "127.0.0.1";

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using db::literal;

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class WorkDir {
public:
    explicit WorkDir(const std::string& prefix) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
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

// The primary and its two replicas; stopped at the end when started here. `who` names the
// benchmark in messages.
class Servers {
public:
    Servers(const WorkDir& work, std::string who) : who_(std::move(who)) {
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
            std::fprintf(stderr, "%s: db-servers stop failed for %s\n", who_.c_str(), dir_.c_str());
    }
    Servers(const Servers&) = delete;
    Servers& operator=(const Servers&) = delete;

    const std::string& who() const { return who_; }

    unsigned port() const {
        const std::string text = trim(readFile(fs::path(dir_) / "port"));
        const unsigned long p = std::stoul(text);
        if (p == 0 || p > 65535) throw std::runtime_error("no valid port in " + dir_ + "/port");
        return static_cast<unsigned>(p);
    }

    // An open admin connection to `host`, in zevidi (the sequence tables need a current database).
    std::unique_ptr<db::Connection> admin(const std::string& host = kPrimary) const {
        std::istringstream in(readFile(fs::path(dir_) / "root.cnf"));
        auto c = std::make_unique<db::Connection>("admin");
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
            if (key == "user") c->user = value;
            if (key == "password") c->password = value;
        }
        if (c->user.empty()) throw std::runtime_error("no admin user in " + dir_ + "/root.cnf");
        c->hostName = host;
        c->database = "zevidi";
        c->properties = {"codepage=utf8mb4"};
        c->connect();
        return c;
    }

    // A database host keeps its working set in memory, with room in its redo log; the test
    // servers start small (16 MB pool, 8 MB log) so that CI fits, and there every commit
    // would wait on page flushes that a site's server does not make.
    void sizeLikeADatabaseHost(unsigned long long poolBytes = 256ull << 20) const {
        for (const char* host : {kPrimary, "127.0.0.2", "127.0.0.3"}) {
            auto c = admin(host);
            c->execute("SET GLOBAL innodb_buffer_pool_size = GREATEST(@@innodb_buffer_pool_size, " +
                       std::to_string(poolBytes) + ")");
            c->execute("SET GLOBAL innodb_log_file_size = GREATEST(@@innodb_log_file_size, 134217728)");
        }
    }

    // The gateway's control lookup may read from a replica.
    void waitForReplicas() const {
        auto primary = admin();
        const std::string pos(primary->select("SELECT @@gtid_binlog_pos").cell(0, 0));
        for (const char* replica : {"127.0.0.2", "127.0.0.3"}) {
            auto c = admin(replica);
            if (c->select("SELECT MASTER_GTID_WAIT(" + literal(pos) + ", 60)").cell(0, 0) != "0")
                throw std::runtime_error(std::string("replica ") + replica + " lags behind");
        }
    }

private:
    int script(const std::string& args) const {
        const char* src = std::getenv("CODEKEEP_SOURCE_DIR");
        const std::string root = src && *src ? src : CODEKEEP_SOURCE_DIR_DEFAULT;
        const std::string cmd =
            "CODEKEEP_DB_DIR=" + shellQuote(dir_) + " " + shellQuote(root + "/scripts/db-servers") + " " + args;
        return std::system(cmd.c_str());
    }

    std::string who_;
    std::string dir_;
    bool stopAtEnd_ = false;
};

// The site as the gateway finds it on these servers: fresh site settings with the servers' port,
// a private registry, a fixed clock and workstation address; on request the day's account, the
// admitted [zevidi] and the program's registration. What it made is removed at the end.
class Site {
public:
    Site(const Servers& servers, const WorkDir& work) : servers_(servers) {
        const unsigned port = servers.port();
        db::Connection::setDefaultPort(port);
        auto settings = gw::generateSecrets();
        settings.set("servers.port", std::to_string(port));
        settings.set("site.privileged_staff", "[2018000001]=데모관리자");   // the program's manager may read
        platform::setSiteSettings(settings);
        setenv("CODEKEEP_REGISTRY", (work.path() / "registry").c_str(), 1);
        platform::setClock(&clock_);
        platform::setAddressSource(&addresses_);
    }
    ~Site() {
        try {
            auto admin = servers_.admin();
            if (!exe_.empty()) admin->execute("DELETE FROM velabase.update_engine WHERE exe_name = " + literal(exe_));
            if (addedDbList_) admin->execute("DELETE FROM pointsdb.deviv_db_list WHERE db_list = '[zevidi]'");
            if (!login_.user.empty()) admin->execute("DROP USER IF EXISTS " + literal(login_.user) + "@'127.%'");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: clean-up: %s\n", servers_.who().c_str(), e.what());
        }
        platform::setClock(nullptr);
        platform::setAddressSource(nullptr);
        gw::state().reset();
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // The day's login of the program's databases, with the reads the gateway's start needs.
    void createDayAccount(db::Connection& admin) {
        login_ = gw::dailyLoginPair("", 1, clock_.now());
        const std::string account = literal(login_.user) + "@'127.%'";
        // By its hash, made here as deviv-admin makes it: asking the server would log the password.
        admin.execute("CREATE OR REPLACE USER " + account + " IDENTIFIED BY PASSWORD " +
                      deviv_admin::passwordHash(login_.pass));
        for (const char* grant : {"SELECT ON zevidi.*", "SELECT, UPDATE ON velabase.update_engine",
                                  "SELECT ON pointsdb.deviv_db_list", "INSERT ON accesslog.gateway_events"})
            admin.execute(std::string("GRANT ") + grant + " TO " + account);
    }

    // zevidi among the admitted databases: added when the list is empty, else it must be there.
    void admitZevidi(db::Connection& admin) {
        const db::RowSet lists = admin.select("SELECT db_list FROM pointsdb.deviv_db_list LIMIT 1");
        if (lists.rowCount() == 0) {
            admin.execute("INSERT INTO pointsdb.deviv_db_list (db_list, chk_vers) VALUES ('[zevidi]', '20180426a')");
            addedDbList_ = true;
        } else if (!gw::listHas(lists.cell(0, 0), "zevidi")) {
            throw std::runtime_error("the servers in $CODEKEEP_DB_DIR do not admit [zevidi]; use private servers");
        }
    }

    // The program's registration with read rights only: `selTokens` as "[sel(db-table)]...".
    void registerProgram(db::Connection& admin, const std::string& exe, const std::string& selTokens) {
        const std::string sel = "," + gw::Encrypt(selTokens, gw::PermissionKey());
        admin.execute("REPLACE INTO velabase.update_engine (exe_name, mngm_code, ins_tbl, upd_tbl, del_tbl, sel_tbl, "
                      "chk_svr, svr_id, deviv_ver, deviv_ver_real) VALUES (" +
                      literal(exe) + "," + literal(gw::kDemoManagerCode) + ",'','',''," + literal(sel) + "," +
                      literal(std::string(1, *gw::site().checkLetter(exe))) + ",'0','20180426a','')");
        exe_ = exe;
    }

    const gw::BaseLogin& login() const { return login_; }

private:
    const Servers& servers_;
    testsupport::FixedClock clock_{platform::clock().now()};
    platform::FixedAddresses addresses_{{"127.0.5.10"}};
    gw::BaseLogin login_;
    std::string exe_;
    bool addedDbList_ = false;
};

// The program that hosts the gateway in a benchmark: messages go to standard error.
class BenchHost : public gw::Host {
public:
    explicit BenchHost(std::string program) : program_(std::move(program)) {}
    void showMessage(const std::string& text) override { std::fprintf(stderr, "gateway message: %s\n", text.c_str()); }
    void requestTerminate() override {}
    std::string applicationTitle() const override { return "HR인사코드정보"; }
    std::string executablePath() const override { return "/opt/codekeep/bin/" + program_; }

private:
    std::string program_;
};

// The window's connection to `host` started through the gateway, with the launcher's hand-over.
inline void startGateway(db::Connection& conn, db::Query& query, const std::string& program, const std::string& host) {
    platform::Registry().writeString(kHandOverKey, program, "[127.0.0.1][127.0.0.2][127.0.0.3]");
    conn.hostName = host;
    conn.database = "zevidi";
    conn.protocol = "mysql-5";
    conn.properties = {"codepage=utf8"};
    query.setConnection(&conn);
    const std::string r = gw::MySQL_Initiate(conn, query);
    if (r != gw::kSuccess) throw std::runtime_error("the gateway did not start: " + r);
}

// Keeps the console output and remembers the counters of each benchmark: the median over the
// repetitions, or those of its only run.
class CounterReporter : public benchmark::ConsoleReporter {
public:
    CounterReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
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

// Google Benchmark's start with three repetitions reported as aggregates unless the command line
// says otherwise; false when it names an unknown flag.
inline bool initBenchmarks(int argc, char** argv) {
    static std::vector<std::string> defaults = {"--benchmark_repetitions=3",
                                                "--benchmark_report_aggregates_only=true"};
    static std::vector<char*> args;
    args = {argv[0]};
    for (auto& d : defaults) {
        bool given = false;
        for (int i = 1; i < argc; ++i) given |= std::string(argv[i]).rfind(d.substr(0, d.find('=')), 0) == 0;
        if (!given) args.push_back(d.data());
    }
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    return !benchmark::ReportUnrecognizedArguments(n, args.data());
}

// Runs two sides alternately, the order swapped at every pair, and keeps the time of each call:
// a busy machine (two cores shared with the servers and other work) then weighs on both sides
// alike. Each side answers an error text, empty when it did its work; `settle` runs after each
// side, outside the timing. Answers false, the benchmark skipped with the first error, when a
// side failed.
template <class First, class Second, class Settle>
bool alternate(benchmark::State& state, First&& first, Second&& second, std::vector<double>& firstMs,
               std::vector<double>& secondMs, Settle&& settle) {
    using Clock = std::chrono::steady_clock;
    std::string error;
    auto timed = [&](auto& side, std::vector<double>& into) {
        const auto start = Clock::now();
        std::string e = side();
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        settle();
        if (!e.empty() && error.empty()) error = std::move(e);
    };
    bool secondFirst = false;
    for (auto _ : state) {
        if (secondFirst) {
            timed(second, secondMs);
            timed(first, firstMs);
        } else {
            timed(first, firstMs);
            timed(second, secondMs);
        }
        secondFirst = !secondFirst;
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace benchsupport
