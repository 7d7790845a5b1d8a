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
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "tests/support/recording_dialogs.h"
#include "app/Program.h"
#include "app/Unit1.h"
#include "bench/bench_support.h"
#include "db/connection.h"
#include "db/memtable.h"
#include "gateway/deviv.h"
#include "site/state.h"
#include "record/vela_record.h"
#include "platform/registry.h"

namespace gw = vela_sql_deviv;
using namespace benchsupport;

namespace {

constexpr int kCodes = 10000;
const std::string kListSql =
    "SELECT  hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, (SELECT hr_m_name FROM hr_members "
    "WHERE hr_m_code = hr_position.mpst_code) mpst_code, p_day FROM hr_position";

// The program as the launcher starts it: site settings, the day's account, the registration
// with read rights, the hand-over, 10,000 codes, a launcher record and the shown window.
class Program {
public:
    Program(const Servers& servers, const WorkDir& work) : servers_(servers), site_(servers, work) {
        auto admin = servers.admin();
        for (const char* table : {"hr_position", "hr_members"}) {
            if (admin->select(std::string("SELECT 1 FROM zevidi.") + table + " LIMIT 1").rowCount() != 0)
                throw std::runtime_error(std::string("zevidi.") + table +
                                         " holds rows; run this on private servers (scripts/bench)");
        }
        site_.createDayAccount(*admin);
        site_.admitZevidi(*admin);
        exe_ = gw::ProExeNameOf(Application::ExeName());   // the name the gateway registers under
        site_.registerProgram(*admin, exe_, "[sel(zevidi-hr_position)][sel(zevidi-hr_duty)][sel(zevidi-hr_members)]");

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
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_window: clean-up: %s\n", e.what());
        }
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
    Site site_;   // first made, last removed
    std::string exe_;
    vela::RecordOwner record_;
    RecordingDialogs boxes_;
};

Program* g_program = nullptr;
double g_windowMs = 0, g_assignMs = 0;   // medians of the last run

// The window's listing and the plain load alternate, the order swapped at every pair, so a busy
// machine weighs on both alike; the medians and their ratio are reported. With `paint` the
// time includes the events that follow (the grid's repaint); without it they are handled
// outside the timing, so each side starts from a settled window.
void measure(benchmark::State& state, bool paint, double& windowMedian, double& assignMedian) {
    const std::string expected = std::to_string(kCodes);
    db::MemTable unseen("vtUnseen");
    std::vector<double> windowMs, assignMs;
    auto window = [&]() -> std::string {
        const int before = Form1->inquiryCount();
        Form1->btnInquiryClick(Form1);
        if (paint) QApplication::processEvents();
        if (Form1->inquiryCount() != before + 1 || Form1->resultStr != expected)
            return "the window's listing answered " + Form1->resultStr + " " + g_program->shown();
        return "";
    };
    auto alone = [&]() -> std::string {
        const std::string answer = gw::MySQL_Assign(Form1->db_zevidi, Form1->qrysql, kListSql, unseen);
        if (paint) QApplication::processEvents();
        return answer == expected ? "" : "MySQL_Assign answered " + answer;
    };
    if (!alternate(state, window, alone, windowMs, assignMs, [] { QApplication::processEvents(); })) return;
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
        WorkDir work("codekeep-bench-window");
        Servers servers(work, "bench_window");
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
