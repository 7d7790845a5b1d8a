// Listing 10,000 position codes in the real window (the inquiry through the gateway, the grid
// model's reset and the view catching up) against the gateway's load of the same statement
// into a memory table that no grid shows, in one run on the same servers. The window may add
// at most 25%.
//
// The servers are those of $CODEKEEP_DB_DIR (started when they do not answer), else private ones
// in a temporary folder, started and stopped here. The code tables must be empty at the start;
// the rows made here are removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/Program.h"
#include "app/Unit1.h"
#include "db/connection.h"
#include "db/memtable.h"
#include "gateway/cipher.h"
#include "gateway/credentials.h"
#include "gateway/deviv.h"
#include "gateway/site.h"
#include "gateway/state.h"
#include "launcher/vela_record.h"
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

constexpr int kCodes = 10000;
const char* const kHandOverKey = "\\\xE2\x93\x94vela\\Handle";
const std::string kListSql =
    "SELECT  hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, (SELECT hr_m_name FROM hr_members "
    "WHERE hr_m_code = hr_position.mpst_code) mpst_code, p_day FROM hr_position";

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

std::string literal(const std::string& s) {
    std::string out(1, '\'');
    out += db::Connection::escape(s);
    out += '\'';
    return out;
}

class WorkDir {
public:
    WorkDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/codekeep-bench-window-XXXXXX";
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

// The primary and its replicas; stopped at the end when started here.
class Servers {
public:
    explicit Servers(const WorkDir& work) {
        const char* given = std::getenv("CODEKEEP_DB_DIR");
        if (given && *given) {
            dir_ = given;
            if (script("status >/dev/null 2>&1") == 0) return;
        } else {
            dir_ = (work.path() / "db").string();
            setenv("CODEKEEP_DB_DIR", dir_.c_str(), 1);
        }
        if (script("start 1>&2") != 0) throw std::runtime_error("db-servers start failed for " + dir_);
        stopAtEnd_ = true;
    }
    ~Servers() {
        if (stopAtEnd_ && script("stop 1>&2") != 0)
            std::fprintf(stderr, "bench_window: db-servers stop failed for %s\n", dir_.c_str());
    }
    Servers(const Servers&) = delete;
    Servers& operator=(const Servers&) = delete;

    unsigned port() const { return static_cast<unsigned>(std::stoul(trim(readFile(fs::path(dir_) / "port")))); }

    std::unique_ptr<db::Connection> admin(const std::string& host = "127.0.0.1") const {
        std::istringstream in(readFile(fs::path(dir_) / "admin.cnf"));
        auto c = std::make_unique<db::Connection>("admin");
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
            if (key == "user") c->user = value;
            if (key == "password") c->password = value;
        }
        c->hostName = host;
        c->database = "zevidi";
        c->properties = {"codepage=utf8mb4"};
        c->connect();
        return c;
    }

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

    std::string dir_;
    bool stopAtEnd_ = false;
};

// The program as the launcher starts it: site settings, the day's account, the registration
// with read rights, the hand-over, 10,000 codes, a launcher record and the shown window.
class Program {
public:
    Program(const Servers& servers, const WorkDir& work) : servers_(servers) {
        const unsigned port = servers.port();
        db::Connection::setDefaultPort(port);
        auto settings = gw::generateSecrets();
        settings.set("servers.port", std::to_string(port));
        platform::setSiteSettings(settings);
        setenv("CODEKEEP_REGISTRY", (work.path() / "registry").c_str(), 1);
        platform::setClock(&clock_);
        platform::setAddressSource(&addresses_);

        auto admin = servers.admin();
        for (const char* table : {"hr_position", "hr_members"}) {
            if (admin->select(std::string("SELECT 1 FROM zevidi.") + table + " LIMIT 1").rowCount() != 0)
                throw std::runtime_error(std::string("zevidi.") + table +
                                         " holds rows; run this on private servers (scripts/bench)");
        }
        login_ = gw::dailyLoginPair("", 1, clock_.now());
        const std::string account = literal(login_.user) + "@'127.%'";
        admin->execute("CREATE OR REPLACE USER " + account + " IDENTIFIED BY " + literal(login_.pass));
        for (const char* grant : {"SELECT ON zevidi.*", "SELECT, UPDATE ON velabase.update_engine",
                                  "SELECT ON pointsdb.deviv_db_list"})
            admin->execute(std::string("GRANT ") + grant + " TO " + account);
        if (admin->select("SELECT 1 FROM pointsdb.deviv_db_list LIMIT 1").rowCount() == 0) {
            admin->execute("INSERT INTO pointsdb.deviv_db_list (db_list, chk_vers) VALUES ('[zevidi]', '20180426a')");
            addedDbList_ = true;
        }
        exe_ = fs::path(Application::ExeName()).filename().string();
        for (char& c : exe_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (exe_.find(".exe") == std::string::npos) exe_ += ".exe";
        const std::string sel =
            "," + gw::Encrypt("[sel(zevidi-hr_position)][sel(zevidi-hr_duty)][sel(zevidi-hr_members)]",
                              gw::PermissionKey());
        admin->execute("REPLACE INTO velabase.update_engine (exe_name, mngm_code, ins_tbl, upd_tbl, del_tbl, sel_tbl, "
                       "chk_svr, svr_id, deviv_ver, deviv_ver_real) VALUES (" +
                       literal(exe_) + "," + literal(gw::kDemoManagerCode) + ",'','',''," + literal(sel) + "," +
                       literal(std::string(1, *gw::site().checkLetter(exe_))) + ",'0','20180426a','')");

        // Codes of three letters and digits, names as the code tables hold them, 100 changers.
        admin->execute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) SELECT CONCAT('2018', LPAD(seq, 6, '0')), "
                       "CONCAT('사원', seq) FROM seq_1_to_100");
        admin->execute("INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, "
                       "hr_use_yn, mpst_code, p_day) SELECT LPAD(CONV(seq, 10, 36), 3, '0'), CONCAT('직급 ', seq), "
                       "CONCAT('Position ', seq), seq MOD 48, IF(seq MOD 3, 'Y', 'N'), "
                       "CONCAT('2018', LPAD(1 + seq MOD 100, 6, '0')), '2018-04-26 09:30:00' FROM seq_1_to_" +
                       std::to_string(kCodes));
        servers.waitForReplicas();
        platform::Registry().writeString(kHandOverKey, exe_, "[127.0.0.1][127.0.0.2][127.0.0.3]");

        TVelaDllData& rec = record_.data();
        rec.Main_Handle = static_cast<std::int32_t>(getpid());
        rec.SvrConn = 1;
        setText(rec.DBHost_1st, "127.0.0.1");
        setText(rec.DBName_1st, "zevidi");
        setText(rec.mpst_code, "2018000001");
        setText(rec.mpst_name, "벤치");
        setText(rec.Program1, exe_);
        rec.menuclick = 1;
        rec.ProgramCount = 1;
        setenv(kVelaRecordEnv, record_.name().c_str(), 1);

        setDialogs(&boxes_);
        InstallGatewayHost();
        CreateForm();
        if (!Form1 || Application::Terminated())
            throw std::runtime_error("the window did not start: " + shown());
        Form1->show();
        Form1->activateWindow();
        if (!QTest::qWaitForWindowExposed(Form1) || !QTest::qWaitForWindowActive(Form1))
            throw std::runtime_error("the window did not become active");
        QApplication::processEvents();
        if (Form1->resultStr != std::to_string(kCodes))
            throw std::runtime_error("the first listing answered " + Form1->resultStr + " " + shown());
    }

    ~Program() {
        if (Form1) Form1->Close();
        DestroyForm();
        setDialogs(nullptr);
        try {
            auto admin = servers_.admin();
            admin->execute("DELETE FROM zevidi.hr_position");
            admin->execute("DELETE FROM zevidi.hr_members");
            admin->execute("DELETE FROM velabase.update_engine WHERE exe_name = " + literal(exe_));
            if (addedDbList_) admin->execute("DELETE FROM pointsdb.deviv_db_list WHERE db_list = '[zevidi]'");
            admin->execute("DROP USER IF EXISTS " + literal(login_.user) + "@'127.%'");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_window: clean-up: %s\n", e.what());
        }
        platform::setClock(nullptr);
        platform::setAddressSource(nullptr);
        gw::state().reset();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    std::string shown() const {
        std::string all;
        for (const auto& s : boxes_.shown) all += "[" + s + "]";
        return all;
    }
    const RecordingDialogs& boxes() const { return boxes_; }

private:
    const Servers& servers_;
    platform::FixedClock clock_{platform::clock().now()};
    platform::FixedAddresses addresses_{{"127.0.5.10"}};
    gw::BaseLogin login_;
    std::string exe_;
    bool addedDbList_ = false;
    vela::RecordOwner record_;
    RecordingDialogs boxes_;
};

Program* g_program = nullptr;
double g_windowMs = 0, g_assignMs = 0;   // medians of the last run

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The window's listing and the plain load alternate, the order swapped at every pair, so a busy
// machine weighs on both alike; the medians and their ratio are reported. With `paint` the
// time includes the events that follow (the grid's repaint); without it they are handled
// outside the timing, so each side starts from a settled window.
void measure(benchmark::State& state, bool paint, double& windowMedian, double& assignMedian) {
    using Clock = std::chrono::steady_clock;
    const std::string expected = std::to_string(kCodes);
    db::MemTable unseen("vtUnseen");
    std::vector<double> windowMs, assignMs;
    std::string error;
    auto window = [&] {
        const int before = Form1->inquiryCount();
        Form1->btnInquiryClick(Form1);
        if (paint) QApplication::processEvents();
        if (Form1->inquiryCount() != before + 1 || Form1->resultStr != expected)
            error = "the window's listing answered " + Form1->resultStr + " " + g_program->shown();
    };
    auto alone = [&] {
        const std::string answer = gw::MySQL_Assign(Form1->db_zevidi, Form1->qrysql, kListSql, unseen);
        if (paint) QApplication::processEvents();
        if (answer != expected) error = "MySQL_Assign answered " + answer;
    };
    auto timed = [](auto& side, std::vector<double>& into) {
        const auto start = Clock::now();
        side();
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        QApplication::processEvents();
    };
    bool aloneFirst = false;
    for (auto _ : state) {
        if (aloneFirst) {
            timed(alone, assignMs);
            timed(window, windowMs);
        } else {
            timed(window, windowMs);
            timed(alone, assignMs);
        }
        aloneFirst = !aloneFirst;
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    windowMedian = median(windowMs);
    assignMedian = median(assignMs);
    state.counters["window_ms"] = windowMedian;
    state.counters["assign_ms"] = assignMedian;
    state.counters["ratio"] = assignMedian > 0 ? windowMedian / assignMedian : 0;
}

double g_paintWindowMs = 0, g_paintAssignMs = 0;

// The inquiry with the grid model's reset and the view's own handling of it.
void BM_WindowListing_vs_AssignAlone(benchmark::State& state) { measure(state, false, g_windowMs, g_assignMs); }
// The same with the repaint that follows.
void BM_WindowListingPainted_vs_AssignAlone(benchmark::State& state) {
    measure(state, true, g_paintWindowMs, g_paintAssignMs);
}
BENCHMARK(BM_WindowListing_vs_AssignAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WindowListingPainted_vs_AssignAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        WorkDir work;
        Servers servers(work);
        Program program(servers, work);
        g_program = &program;
        benchmark::RunSpecifiedBenchmarks();
        g_program = nullptr;
        if (g_assignMs > 0) {
            std::printf("window listing of %d codes / MySQL_Assign alone: %.3f (%.2f ms / %.2f ms; target <= 1.25)\n",
                        kCodes, g_windowMs / g_assignMs, g_windowMs, g_assignMs);
        }
        if (g_paintAssignMs > 0) {
            std::printf("same with the grid's repaint: %.3f (%.2f ms / %.2f ms)\n", g_paintWindowMs / g_paintAssignMs,
                        g_paintWindowMs, g_paintAssignMs);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_window: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
