// Bounded fuzz runs of the statement checks and of the hexadecimal reader, each from its seeds
// into a fresh corpus, with the number of inputs tried and the crashes found.
#include <regex>

#include "tests/reliability/reliability_support.h"
#include "tests/support/support.h"

namespace {

// Each run is cut off by libFuzzer's -max_total_time at this many seconds; the wait below allows
// 60 seconds more for start-up and the final stats.
constexpr int kSeconds = 15;

// rc keeps -1 only until wait() fills it in. runs stays 0 when no stats line is found in the
// output.
struct FuzzRun {
    int rc = -1;
    long long runs = 0;
    std::string output;
};

// The temporary directory is passed as the first corpus directory, so libFuzzer writes new inputs
// there, while the seeds directory after it is only read; crash artifacts also land there through
// -artifact_prefix, and all of it goes with the TempDir.
FuzzRun fuzz(const std::string& binary, const std::vector<std::string>& options, const std::string& seeds) {
    testsupport::TempDir corpus;
    std::vector<std::string> args = {binary, "-max_total_time=" + std::to_string(kSeconds), "-timeout=10",
                                     "-print_final_stats=1", "-rss_limit_mb=1536",
                                     "-artifact_prefix=" + corpus.path().string() + "/"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(corpus.path().string());
    args.push_back(seeds);
    testsupport::Child c(args, corpus.path().string());
    c.closeInput();
    FuzzRun r;
    r.rc = c.wait(std::chrono::seconds(kSeconds + 60));
    // libFuzzer prints its stats on stderr, so stderr comes first; the joined text also serves as
    // the failure message.
    r.output = c.err() + c.out();
    std::smatch m;
    // If the stats line is missing, for example after an early crash, runs stays 0 and the
    // EXPECT_GT checks in the test fail.
    if (std::regex_search(r.output, m, std::regex("stat::number_of_executed_units: *([0-9]+)")))
        r.runs = std::stoll(m[1]);
    return r;
}

}  // namespace

TEST(FuzzRuns, StatementChecksAndHexadecimalReaderHoldTheirPromises) {
#if defined(FUZZ_STATEMENT_CHECKS) && defined(FUZZ_HEX_READER)
    const std::string fuzzDir = testsupport::sourceDir() + "/gateway/fuzz";
    const FuzzRun statements =
        fuzz(FUZZ_STATEMENT_CHECKS, {"-dict=" + fuzzDir + "/sql.dict"}, fuzzDir + "/seeds");
    const FuzzRun hex = fuzz(FUZZ_HEX_READER, {"-max_len=512"}, fuzzDir + "/hex_seeds");
    EXPECT_EQ(statements.rc, 0) << statements.output;
    EXPECT_EQ(hex.rc, 0) << hex.output;
    EXPECT_GT(statements.runs, 0) << statements.output;
    EXPECT_GT(hex.runs, 0) << hex.output;
    reltest::figures("fuzz statement_checks",
                     {{"seconds", kSeconds}, {"inputs", statements.runs}, {"crashes", statements.rc != 0}});
    reltest::figures("fuzz hex_reader", {{"seconds", kSeconds}, {"inputs", hex.runs}, {"crashes", hex.rc != 0}});
#else
    GTEST_SKIP() << "the fuzz targets need clang++; the deterministic mutation tests still run";
#endif
}
