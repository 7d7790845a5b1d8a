// The monthly report over an access archive holding 24 months of a 300-clerk site: about 60
// statements per clerk per working day, each with the gateway's record and the server's own
// (the day's login), a few bypasses and exports among them. Measured against fetching the same
// month's records alone; the report must stay within a minute.
// The servers are those of $CODEKEEP_DB_DIR (started when they do not answer), else private ones.
// The archive's rows are written without the binary log, so the replicas stay out of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.h"
#include "admin/audit_archive.h"
#include "admin/audit_lookup.h"
#include "admin/audit_report.h"

namespace gw = vela_sql_deviv;
using namespace benchsupport;

namespace {

// Every working day joins seq_1_to_300 clerks with seq_1_to_60 statements, giving 300 × 60 =
// 18,000 gateway rows and as many server rows per day.
constexpr int kClerks = 300, kPerDay = 60;
// $BENCH_AUDIT_MONTHS (default 24): a shared machine may generate fewer; the report reads one
// month's partition either way.
int months() {
    // A value atoi cannot read becomes 0 and so falls back to 24, as does anything outside 1 to
    // 120; "200" also gives 24.
    const char* v = std::getenv("BENCH_AUDIT_MONTHS");
    const int n = v && *v ? std::atoi(v) : 24;
    return n >= 1 && n <= 120 ? n : 24;
}
// Read once, during static initialisation before main, so the variable must be set when the
// program starts.
const int kMonths = months();
const char* const kProgram = "codekeep.exe";

using deviv_admin::audit::nextMonth;
using deviv_admin::audit::prevMonth;

// Fills the archive in its constructor and empties it in its destructor, so the rows exist only
// while main keeps the object alive.
class Archive {
public:
    Archive(const Servers& servers, const WorkDir& work) : servers_(servers), site_(servers, work) {
        auto admin = servers.admin();
        // A month's rows go in with one statement: longer than the client's usual wait.
        admin->properties.push_back("read_timeout=3600");
        admin->properties.push_back("write_timeout=3600");
        admin->disconnect();
        admin->connect();
        // A database host keeps its tables in memory; the test servers start with a small pool.
        admin->execute("SET GLOBAL innodb_buffer_pool_size = 2147483648");
        site_.admitZevidi(*admin);
        site_.registerProgram(*admin, kProgram, "[sel(zevidi-hr_position)]");
        // Session-scoped: only this connection's inserts stay out of the binary log, which is why
        // the destructor sets it again on its own connection.
        admin->execute("SET SESSION sql_log_bin = 0");
        admin->execute("TRUNCATE TABLE accessarchive.records");
        // The months: the 24 before this one.
        const auto now = platform::clock().now();
        // YYYYMM as one number: March 2026 is 202603, and first_ is the month reached after
        // kMonths prevMonth steps back from it.
        unsigned m = static_cast<unsigned>(now.year * 100 + now.month);
        for (int i = 0; i < kMonths; ++i) m = prevMonth(m);
        first_ = m;
        std::string parts;
        // Walks kMonths months forward from first_; last_ ends on the last one walked, the month
        // the benchmarks query.
        for (unsigned k = first_, i = 0; i < static_cast<unsigned>(kMonths); k = nextMonth(k), ++i) {
            last_ = k;
            // Only months that have no p<YYYYMM> partition yet are added, so a rerun on kept
            // servers does not try to create one twice.
            if (admin->select(fmt::format("SELECT 1 FROM information_schema.partitions WHERE table_schema = "
                                          "'accessarchive' AND table_name = 'records' AND partition_name = 'p{}'",
                                          k))
                    .rowCount() == 0)
                parts += fmt::format("PARTITION p{} VALUES LESS THAN ({}), ", k, nextMonth(k));
        }
        // Skipped when every partition exists, since the empty list would leave an invalid
        // REORGANIZE; otherwise p_future is split into the new months followed by a fresh
        // p_future.
        if (!parts.empty())
            admin->execute("ALTER TABLE accessarchive.records REORGANIZE PARTITION p_future INTO (" + parts +
                           "PARTITION p_future VALUES LESS THAN MAXVALUE)");

        // The timing covers only the row inserts, not the partition set-up above.
        const auto start = std::chrono::steady_clock::now();
        const std::string server = fmt::format("127.0.0.1:{}", servers.port());
        for (unsigned k = first_, i = 0; i < static_cast<unsigned>(kMonths); k = nextMonth(k), ++i) {
            // The day's login of every day of the month.
            admin->execute("CREATE OR REPLACE TEMPORARY TABLE bench_days (d INT PRIMARY KEY, day DATE, login "
                           "VARCHAR(128))");
            std::string days;
            for (int d = 1; d <= 31; ++d) {
                const platform::LocalTime t{static_cast<int>(k / 100), static_cast<int>(k % 100), d, 12, 0, 0};
                // Relies on plusSeconds(0) normalising the date: day 30 of February rolls into
                // March, the month differs and the loop stops, so only real days get a row.
                if (t.plusSeconds(0).month != t.month) break;
                // The first tuple gets no leading comma; each day's login comes from
                // dailyLoginPair for that noon and is quoted by literal.
                days += fmt::format("{}({}, '{:04}-{:02}-{:02}', {})", days.empty() ? "" : ",", d, k / 100, k % 100, d,
                                    literal(gw::dailyLoginPair("", 1, t).user));
            }
            admin->execute("INSERT INTO bench_days VALUES " + days);
            // WEEKDAY is 0 to 4 for Monday to Friday, so weekends get no rows; a month with 22
            // working days gives 22 × 18,000 = 396,000 rows per source.
            const std::string from = fmt::format(
                "FROM bench_days JOIN seq_1_to_{} c JOIN seq_1_to_{} s WHERE WEEKDAY(bench_days.day) < 5",
                kClerks, kPerDay);
            // One number per day, clerk and statement, used as both line and connection_id: c ≤
            // 300 and s ≤ 60 keep c*100+s below 100000, so day 3, clerk 7, statement 12 gives
            // 300712 and nothing collides.
            const std::string n = "(bench_days.d * 100000 + c.seq * 100 + s.seq)";
            // Statements start at 08:00, nine minutes (540 s) apart, offset by the clerk's number
            // in seconds; statement 60 of clerk 7 lands at 17:00:07.
            const std::string at = "TIMESTAMP(bench_days.day, SEC_TO_TIME(8 * 3600 + s.seq * 540 + c.seq))";
            // Clerk 7 becomes 2026000007, the employee that BM_Lookups_vs_FetchMonth asks about.
            const std::string emp = "CONCAT('2026', LPAD(c.seq, 6, '0'))";
            // Quotes are doubled so the SQL yields a statement text holding code A<s> and the
            // program marker; statement 7 asks for A7, the row lookup's code.
            const std::string stmt = "CONCAT('SELECT hr_po_code, hr_po_name FROM hr_position WHERE hr_po_code = ''A', "
                                     "s.seq, '''  #codekeep.exe[', " + emp + ", ']')";
            // One clerk in ten exports once a day; one statement a day never reached the gateway.
            admin->execute(fmt::format(
                "INSERT INTO accessarchive.records (month, source, file_id, line, at, db_user, address, connection_id, "
                "operation, object, employee, program, server, tables_used, row_count, subject_keys, detail) SELECT "
                "{0}, 'gateway@{1}', 0, {2}, {3}, bench_days.login, CONCAT('127.0.5.', c.seq % 250), {2}, "
                "IF(s.seq = 60 AND c.seq % 10 = 0, '출력', '조회'), {4}, {5}, '{6}', '{1}', 'zevidi.hr_position', IF(s.seq = 60 AND c.seq % 10 = 0, 40, 1), "
                "CONCAT('hr_po_code:[A', s.seq, ']'), IF(s.seq = 60 AND c.seq % 10 = 0, 'positions.csv', '') {7}",
                k, server, n, at, stmt, emp, kProgram, from));
            // The server's own record (file_id 1): n % 20000 = 7 needs c*100+s = 20007, so clerk
            // 200's seventh statement of each day is recorded as an UPDATE while the gateway row
            // for it stays a SELECT.
            admin->execute(fmt::format(
                "INSERT INTO accessarchive.records (month, source, file_id, line, at, db_user, address, connection_id, "
                "query_id, operation, database_name, object, subject_keys) SELECT {0}, '{1}', 1, {2}, {3}, "
                "bench_days.login, '127.0.0.1', {2}, 1, 'QUERY', 'zevidi', IF({2} % 20000 = 7, 'UPDATE hr_position SET "
                "hr_po_name = ''x''', {4}), '' {5}",
                k, server, n, at, stmt, from));
        }
        generation_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The table was truncated above, so the count is exactly the generated rows of both
        // sources.
        rows_ = std::stod(std::string(admin->select("SELECT COUNT(*) FROM accessarchive.records").cell(0, 0)));
    }
    // Errors are printed rather than thrown, because an exception leaving a destructor would end
    // the program.
    ~Archive() {
        try {
            auto admin = servers_.admin();
            admin->execute("SET SESSION sql_log_bin = 0");
            admin->execute("TRUNCATE TABLE accessarchive.records");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_audit_report: clean-up: %s\n", e.what());
        }
    }

    unsigned month() const { return last_; }
    double generationSeconds() const { return generation_; }
    double rows() const { return rows_; }
    // Each benchmark gets a fresh admin connection with a 600 s read timeout, reconnected so the
    // property applies.
    std::unique_ptr<db::Connection> connection() const {
        auto c = servers_.admin();
        c->properties.push_back("read_timeout=600");
        c->disconnect();
        c->connect();
        return c;
    }

private:
    const Servers& servers_;
    Site site_;
    unsigned first_ = 0, last_ = 0;
    double generation_ = 0, rows_ = 0;
};

// Set only while main runs the benchmarks and cleared afterwards, so it never outlives the Archive
// it points to.
Archive* g_archive = nullptr;

// The baseline of the report and the lookups: the month's records fetched alone.
auto fetchMonth(db::Connection& c, unsigned m) {
    // Captures the connection by reference, so the caller's connection must outlive the lambda; an
    // empty string means success and any text is the failure passed to alternate.
    return [&c, m] {
        const auto r = c.select(fmt::format("SELECT * FROM accessarchive.records WHERE month = {}", m));
        return r.rowCount() ? std::string() : std::string("no records");
    };
}

// Milliseconds `f` takes.
template <class F>
double msOf(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// alternate runs the month fetch and the report in turn, one timing per run into fetchMs and
// reportMs.
void BM_Report_vs_FetchMonth(benchmark::State& state) {
    auto c = g_archive->connection();
    const unsigned m = g_archive->month();
    std::vector<double> fetchMs, reportMs;
    std::size_t bytes = 0, records = 0;
    const bool ok = alternate(
        state,
        fetchMonth(*c, m),
        [&] {
            const auto r = deviv_admin::audit::buildReport(*c, m);
            records = r.records.size();
            // Output size sums the three renderings, all built from the same report r.
            bytes = deviv_admin::audit::reportText(r).size() + deviv_admin::audit::reportCsv(r).size() +
                    deviv_admin::audit::reportHtml(r).size();
            return std::string();
        },
        fetchMs, reportMs, [] {});
    // When alternate reports a failure, no counters are set.
    if (!ok) return;
    const double f = median(fetchMs), r = median(reportMs);
    state.counters["report_s"] = r / 1000;
    state.counters["fetch_s"] = f / 1000;
    // A zero fetch median gives ratio 0 instead of a division by zero.
    state.counters["ratio"] = f > 0 ? r / f : 0;
    state.counters["records"] = static_cast<double>(records);
    state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}
// Two iterations: the medians are of two timings each, since every report run can take up to a
// minute.
BENCHMARK(BM_Report_vs_FetchMonth)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// An inspector's questions over the last month: who read one code, what one clerk did.
void BM_Lookups_vs_FetchMonth(benchmark::State& state) {
    auto c = g_archive->connection();
    const unsigned m = g_archive->month();
    std::vector<double> fetchMs, bothMs, rowMs, employeeMs;
    std::size_t rowHits = 0, employeeRecords = 0;
    const bool ok = alternate(
        state,
        fetchMonth(*c, m),
        [&] {
            // Each lookup is timed on its own inside the candidate, so bothMs also includes the
            // pushes and is only the combined figure.
            rowMs.push_back(
                msOf([&] { rowHits = deviv_admin::audit::lookupRow(*c, "hr_position", "A7", m, m).accesses.size(); }));
            employeeMs.push_back(msOf([&] {
                employeeRecords = deviv_admin::audit::lookupEmployee(*c, "2026000007", m).accesses.size();
            }));
            // Only an empty row lookup counts as failure; clerk 2026000007 doing nothing that
            // month would pass.
            return rowHits ? std::string() : std::string("the row lookup found nothing");
        },
        fetchMs, bothMs, [] {});
    if (!ok) return;
    state.counters["row_s"] = median(rowMs) / 1000;
    state.counters["employee_s"] = median(employeeMs) / 1000;
    state.counters["fetch_s"] = median(fetchMs) / 1000;
    state.counters["row_hits"] = static_cast<double>(rowHits);
    state.counters["employee_records"] = static_cast<double>(employeeRecords);
}
BENCHMARK(BM_Lookups_vs_FetchMonth)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 separates bad benchmark arguments from a failed run, which returns 1.
    if (!initBenchmarks(argc, argv)) return 2;
    try {
        WorkDir work("codekeep-bench-audit");
        Servers servers(work, "bench_audit_report");
        Archive archive(servers, work);
        // The benchmark functions read the archive through this pointer, so it must be set before
        // RunSpecifiedBenchmarks.
        g_archive = &archive;
        std::printf("archive: %.0f records over %d months (%d clerks, %d statements a working day, each recorded by "
                    "the gateway and the server), generated in %.1f s\n",
                    archive.rows(), kMonths, kClerks, kPerDay, archive.generationSeconds());
        CounterReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_archive = nullptr;
        const double s = reporter.counter("BM_Report_vs_FetchMonth", "report_s");
        std::printf("\nMonthly report (text, CSV and page) of the last month: %.1f s (limit 60 s%s), %.2f x fetching "
                    "the month's records alone\n",
                    s, s >= 0 && s <= 60 ? "" : ": OVER", reporter.counter("BM_Report_vs_FetchMonth", "ratio"));
        std::printf("Who read code A7 that month: %.1f s; what clerk 2026000007 did: %.1f s (fetching the month: %.1f s)\n",
                    reporter.counter("BM_Lookups_vs_FetchMonth", "row_s"),
                    reporter.counter("BM_Lookups_vs_FetchMonth", "employee_s"),
                    reporter.counter("BM_Lookups_vs_FetchMonth", "fetch_s"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_audit_report: %s\n", e.what());
        // Shutdown runs on the error path too, before archive, servers and work are already
        // destroyed by unwinding.
        benchmark::Shutdown();
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
