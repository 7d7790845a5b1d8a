// Filling and reading a 100,000-row, 7-column list: the one-arena row set against a baseline of
// one heap string per cell, measured in the same run and reported as ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/rowset.h"

namespace {

// Both benchmarks work on the same 700,000 prepared cells and do the same work: store every cell,
// then read every cell back and sum the sizes, so the fill and the read pass are both timed.
// RatioReporter keeps the console output and records each benchmark's time. main then divides
// every other time by the baseline's.
constexpr std::size_t kRows = 100000, kCols = 7;

// Built once, on the first call, and reused by every iteration of both benchmarks. Cells are in
// row-major order, so cell i is in row i / 7 and column i % 7; for example, i = 8 is row 1, column
// 1, "직급 8".
const std::vector<std::string>& sampleCells() {
    static const std::vector<std::string> cells = [] {
        std::vector<std::string> c;
        for (std::size_t i = 0; i < kRows * kCols; ++i) {
            switch (i % kCols) {
                case 0: c.push_back(std::to_string(i % 1000)); break;
                case 1: c.push_back("직급 " + std::to_string(i)); break;
                case 2: c.push_back("Position " + std::to_string(i)); break;
                case 3: c.push_back(std::to_string(i % 48)); break;
                // The test uses the cell index i, so a cell is "N" only when i is a multiple of 3.
                case 4: c.push_back(i % 3 ? "Y" : "N"); break;
                case 5: c.push_back("홍길동"); break;
                default: c.push_back("2018-04-26 09:30:00");
            }
        }
        return c;
    }();
    return cells;
}

void BM_Baseline_StringPerCell(benchmark::State& state) {
    const auto& cells = sampleCells();
    for (auto _ : state) {
        std::vector<std::vector<std::optional<std::string>>> rows;
        for (std::size_t r = 0; r < kRows; ++r) {
            std::vector<std::optional<std::string>> row;
            row.reserve(kCols);
            // Each cell is copied into its own optional string, which owns its own buffer.
            for (std::size_t c = 0; c < kCols; ++c) row.emplace_back(cells[r * kCols + c]);
            rows.push_back(std::move(row));
        }
        std::size_t total = 0;
        for (const auto& row : rows)
            for (const auto& cell : row) total += cell ? cell->size() : 0;
        benchmark::DoNotOptimize(total);
    }
}

void BM_RowSetArena(benchmark::State& state) {
    const auto& cells = sampleCells();
    std::vector<db::FieldDef> defs(kCols);
    for (std::size_t c = 0; c < kCols; ++c) defs[c].name = "f" + std::to_string(c);
    for (auto _ : state) {
        db::RowSet rows;
        rows.setFields(defs);
        // The cells are appended in the same row-major order in which the baseline copies them,
        // and the loop below reads them back by row and column.
        for (const auto& cell : cells) rows.appendCell(cell);
        std::size_t total = 0;
        for (std::size_t r = 0; r < rows.rowCount(); ++r)
            for (std::size_t c = 0; c < kCols; ++c) total += rows.cell(r, c).size();
        benchmark::DoNotOptimize(total);
        // Set on every iteration, so the value from the last one is reported. It is the arena's
        // memoryBytes divided by the 700,000 cells.
        state.counters["bytes_per_cell"] =
            static_cast<double>(rows.memoryBytes()) / static_cast<double>(kRows * kCols);
    }
}

BENCHMARK(BM_Baseline_StringPerCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowSetArena)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers each run's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios are printed only when the baseline ran with a positive time. For example, 12 ms
    // against a 40 ms baseline prints 0.30.
    const auto base = reporter.times.find("BM_Baseline_StringPerCell");
    if (base != reporter.times.end() && base->second > 0)
        for (const auto& [name, t] : reporter.times)
            if (name != base->first) std::printf("%s / baseline: %.2f\n", name.c_str(), t / base->second);
    benchmark::Shutdown();
}
