// Eight clerks register the same fifty position codes at the same moment, each from its own
// process through its own gateway: each code is written once with one history entry, and every
// clerk who lost a code is told so with an "X:" answer.
#include <map>
#include <set>

#include "tests/gateway/gateway_fixture.h"
#include "tests/reliability/reliability_support.h"

using namespace vela_sql_deviv;

namespace {

// Each of the eight clerks sends all fifty codes, so 8 × 50 = 400 INSERTs reach the primary;
// exactly 50 can win and the other 350 must come back as duplicate answers.
constexpr int kProcesses = 8;
constexpr int kCodes = 50;

class Concurrency : public gwtest::GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        // The registered elements name reads of hr_position and hr_members and an insert into
        // hr_position, the statements the register children send.
        registerProgram("codekeep.exe", kDemoManagerCode, {},
                        element("[sel(zevidi-hr_position)][sel(zevidi-hr_members)]"),
                        element("[ins(zevidi-hr_position)]"));
        // The clerks run on the system's calendar, not on the fixture's clock (and may cross midnight).
        createDailyAccount(reltest::systemNow());
        // plusSeconds(86400) is the same moment one day later, so an account exists for whichever
        // calendar day a child's start falls on.
        createDailyAccount(reltest::systemNow().plusSeconds(86400));
        // The children read the site settings from this file through $CODEKEEP_SETTINGS, so it
        // must be written before any child starts.
        settingsFile_ = tmp_.file("site.conf");
        testsupport::writeSettings(platform::siteSettings(), settingsFile_);
    }

    std::string settingsFile_;
};

// Splits a child's output at newlines; a last line without a trailing newline is still returned.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace

TEST_F(Concurrency, EightProcessesRegisteringTheSameCodesWriteEachOnce) {
    std::vector<std::unique_ptr<testsupport::Child>> clerks;
    for (int p = 0; p < kProcesses; ++p) {
        // Each clerk gets its own registry file holding the hand-over value, so no start depends
        // on another clerk's hand-over.
        const std::string registry = tmp_.file("registry-" + std::to_string(p));
        platform::Registry(registry).writeString(gwtest::kHandOverKey, "codekeep.exe",
                                                 "[127.0.0.1][127.0.0.2][127.0.0.3]");
        // Employees 2026000100 to 2026000107; the seed 7919·p+1 (1, 7920, 15839, …) gives each
        // clerk its own shuffle of the codes.
        const std::string employee = "2026000" + std::to_string(100 + p);
        clerks.push_back(std::make_unique<testsupport::Child>(
            std::vector<std::string>{REGISTER_EXE, employee, "사원" + std::to_string(p), std::to_string(7919 * p + 1),
                                     std::to_string(kCodes)},
            tmp_.path().string(),
            std::vector<std::string>{"CODEKEEP_SETTINGS=" + settingsFile_, "CODEKEEP_REGISTRY=" + registry,
                                     reltest::lsanOptions(testsupport::sourceDir())}));
    }
    // All started before any writes: then they all write at once.
    for (auto& c : clerks) {
        // Each child prints "ready" only after its start answered, so once every child has printed
        // it, all eight are connected before any is told to go.
        ASSERT_TRUE(testsupport::waitFor([&] { return c->out().find("ready ") != std::string::npos; }))
            << c->out() << c->err();
        ASSERT_NE(c->out().find("ready Success: 20180426a"), std::string::npos) << c->out();
    }
    // "go" goes to every child first and only then is input closed, so the children's writes begin
    // as close together as possible.
    for (auto& c : clerks) c->write("go\n");
    for (auto& c : clerks) c->closeInput();

    std::map<std::string, int> wins;
    int writes = 0, losers = 0, losersClear = 0;
    for (auto& c : clerks) {
        EXPECT_EQ(c->wait(), 0) << c->err();
        EXPECT_FALSE(reltest::sanitizerReport(c->err())) << c->err();
        const std::string out = c->out();
        EXPECT_NE(out.find("\ndone\n"), std::string::npos) << out;
        for (const std::string& l : lines(out)) {
            if (l.rfind("answer ", 0) != 0) continue;
            ++writes;
            // A line reads "answer C07 1": the code is always three characters (C00 to C49), so it
            // sits at offset 7 and the answer begins at offset 11.
            const std::string code = l.substr(7, 3), answer = l.substr(11);
            // "1" is the row count of an INSERT that went in.
            if (answer == "1") {
                ++wins[code];
                continue;
            }
            // Any other answer counts as a loss; only the server's duplicate-entry message for
            // this very code counts as a clear one.
            ++losers;
            // The server's own words: the code is there already.
            if (answer.rfind("X:20180426a: 2645:", 0) == 0 && answer.find("Duplicate entry '" + code + "'") != std::string::npos)
                ++losersClear;
            else
                ADD_FAILURE() << code << ": " << answer;
        }
    }

    // Rows are read straight from the primary, bypassing the gateway, to check what actually
    // landed.
    auto admin = testsupport::adminConnection(testsupport::kPrimary, "zevidi");
    const db::RowSet rows = admin->select("SELECT hr_po_code, history, mpst_code FROM hr_position ORDER BY hr_po_code");
    int oneEntry = 0, duplicates = 0;
    std::set<std::string> codes;
    for (std::size_t i = 0; i < rows.rowCount(); ++i) {
        const std::string code(rows.cell(i, 0)), history(rows.cell(i, 1)), writer(rows.cell(i, 2));
        // The set of stored codes lets each code that was answered "1" be checked for a row.
        codes.insert(code);
        // One entry, made by the clerk whose write went in.
        if (reltest::occurrences(history, "]-(") == 1 && history.find("[" + writer + "]-(") != std::string::npos)
            ++oneEntry;
        else ADD_FAILURE() << code << " history: " << history;
    }
    // wins holds how many clerks were told "1" for a code; a code answered "1" to two clerks adds
    // 1 to duplicates.
    for (const auto& [code, n] : wins) {
        if (n != 1) duplicates += n - 1;
        EXPECT_TRUE(codes.count(code)) << code << " answered success but is missing";
    }
    EXPECT_EQ(writes, kProcesses * kCodes);
    EXPECT_EQ(static_cast<int>(rows.rowCount()), kCodes);
    EXPECT_EQ(static_cast<int>(wins.size()), kCodes);
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(oneEntry, kCodes);
    EXPECT_EQ(losersClear, losers);
    // With 400 writes and 50 winners, 350 losers are expected, each of them with the clear
    // message.
    EXPECT_EQ(losers, kProcesses * kCodes - kCodes);
    reltest::figures("concurrency", {{"processes", kProcesses},
                                     {"writes", writes},
                                     {"success", static_cast<long long>(wins.size())},
                                     {"rows", static_cast<long long>(rows.rowCount())},
                                     {"duplicates", duplicates},
                                     {"one_history_entry", oneEntry},
                                     {"losers", losers},
                                     {"losers_clear", losersClear}});
}
