// The gateway's statement checks alone (classic scan, tokenizer, rights, the line to send) on
// the code window's statements, against a baseline of one lower-cased copy of the same text,
// measured in the same run and reported as ratios. Target: under 25 microseconds a statement.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gateway/statement_scan.h"

namespace {

using namespace vela_sql_deviv;

// Each of the three statements gets three benchmarks: a lower-cased copy as the baseline, the
// classic scan, and the full checks up to the line that is sent. All three share one fixed context
// and write site. The statement's name becomes the suffix of each benchmark name. RatioReporter
// collects the times of runs that did not fail, and in Finalize it prints one row per statement
// with microseconds, the checks-to-baseline ratio and whether the 25 microsecond target was met.
// This history text is spliced into position_edit between double quotes, so the UPDATE being
// checked is long and contains nested text.
const std::string kHistory =
    "홍길동[E1001]-(2018-05-02 17:40:12)\r\nUPDATE hr_position SET hr_po_name = ∬사원∬, hr_po_ename = ∬Staff∬, "
    "hr_next_po_month = 24, hr_use_yn = ∬Y∬, mpst_code = ∬E1001∬, p_day = ∬2018-05-02 17:40:12∬, chk_svr = ∬1∬  "
    "WHERE hr_po_code = ∬P01∬\r\n";

// `write` chooses between the write checks and the read checks in both scanning benchmarks.
struct Statement {
    const char* name;
    std::string sql;
    bool write;
};

// A function-local static, so the references handed to RegisterBenchmark stay valid for the whole
// run.
const std::vector<Statement>& statements() {
    static const std::vector<Statement> all = {
        {"position_list",
         "SELECT  hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, (SELECT hr_m_name FROM "
         "hr_members WHERE hr_m_code = hr_position.mpst_code) mpst_code, p_day FROM hr_position WHERE hr_use_yn = "
         "\"Y\"",
         false},
        {"duty_list",
         "SELECT  hr_du_code, hr_du_name, hr_du_ename, IF(hr_du_ab = \"B\", \"임원\", \"\") hr_du_ab, hr_use_yn, "
         "(SELECT hr_m_name FROM hr_members WHERE hr_m_code = hr_duty.mpst_code) mpst_code, p_day FROM hr_duty",
         false},
        {"position_edit",
         "UPDATE hr_position SET hr_po_name = \"사원\", hr_po_ename = \"Staff\", hr_next_po_month = 24, hr_use_yn = "
         "\"Y\", mpst_code = \"E1001\", p_day = NOW(), history = concat(history, \"" + kHistory +
             "\") , chk_svr = \"1\"  WHERE hr_po_code = \"P01\"",
         true},
    };
    return all;
}

const std::string kDatabase = "zevidi";
const std::string kPermissions =
    "[ins(zevidi-hr_position)][ins(zevidi-hr_duty)][upd(zevidi-hr_position)][upd(zevidi-hr_duty)]"
    "[sel(zevidi-hr_position)][sel(zevidi-hr_duty)][sel(zevidi-hr_members)]";
const std::string kAccessDbs = "[velahr][zevidi][mrp]";
// One context and one write site shared by every benchmark, so the statements are the only thing
// that differs between runs.
const ScanContext kContext{kDatabase, kPermissions, kAccessDbs, "E1001", "A0001"};
const WriteSite kSite{"127.0.0.1", "127.1.", "codekeep.exe", "[M0001]=Kim", "M0001"};

// One lower-cased copy of the text: a floor that any check reading every character can be compared
// with.
void BM_Baseline_LowerCopy(benchmark::State& state, const Statement& s) {
    for (auto _ : state) benchmark::DoNotOptimize(lowerAscii(s.sql));
}

void BM_ClassicScan(benchmark::State& state, const Statement& s) {
    for (auto _ : state) {
        if (s.write) {
            benchmark::DoNotOptimize(scanWriteStatement(s.sql, kContext, kSite));
        } else {
            benchmark::DoNotOptimize(scanReadStatement(s.sql, kContext));
        }
    }
}

// Everything the gateway asks of the checks for one statement, up to the line it sends.
void BM_Checks(benchmark::State& state, const Statement& s) {
    for (auto _ : state) {
        std::string line;
        if (s.write) {
            WriteVerdict v = checkWriteStatement(s.sql, kContext, kSite);
            // A refused statement marks the run as failed, and the reporter then leaves it out of
            // the table. The line is still built for that iteration.
            if (!v.allowed()) state.SkipWithError(v.refusal.c_str());
            line = writeStatementLine(v, "mysql-5", "codekeep.exe", "E1001");
        } else {
            // The read path asks for the rights refusal as well as the statement verdict, as the
            // gateway does.
            std::string refusal = readRightRefusal(kContext);
            ReadVerdict v = checkReadStatement(s.sql, kContext);
            if (!refusal.empty() || !v.allowed()) state.SkipWithError(v.refusal.c_str());
            line = readStatementLine(v.statement, "mysql-5", "codekeep.exe", "E1001");
        }
        benchmark::DoNotOptimize(line);
    }
}

// Keeps the console output and remembers each run's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                nanos[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nstatement        checks (us)  classic scan (us)  checks / baseline  under 25 us\n");
        for (const Statement& s : statements()) {
            // For a name that was never recorded, operator[] yields 0. A missing baseline or
            // checks time then skips the row, and a missing classic scan prints 0.00.
            double base = nanos["BM_Baseline_LowerCopy/" + std::string(s.name)];
            double scan = nanos["BM_ClassicScan/" + std::string(s.name)];
            double checks = nanos["BM_Checks/" + std::string(s.name)];
            if (base <= 0 || checks <= 0) continue;
            // Times are in nanoseconds, the default unit, and are divided by 1000 for
            // microseconds. For example, 18,400 ns prints 18.40 and "yes".
            std::printf("%-16s %11.2f  %17.2f  %17.1f  %s\n", s.name, checks / 1000.0, scan / 1000.0, checks / base,
                        checks < 25000.0 ? "yes" : "NO");
        }
    }
    std::map<std::string, double> nanos;
};

}  // namespace

int main(int argc, char** argv) {
    // The registered names match the keys that Finalize looks up, such as
    // "BM_Checks/position_list".
    for (const Statement& s : statements()) {
        benchmark::RegisterBenchmark(("BM_Baseline_LowerCopy/" + std::string(s.name)).c_str(), BM_Baseline_LowerCopy, s);
        benchmark::RegisterBenchmark(("BM_ClassicScan/" + std::string(s.name)).c_str(), BM_ClassicScan, s);
        benchmark::RegisterBenchmark(("BM_Checks/" + std::string(s.name)).c_str(), BM_Checks, s);
    }
    benchmark::Initialize(&argc, argv);
    // An unknown flag ends the program with 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
