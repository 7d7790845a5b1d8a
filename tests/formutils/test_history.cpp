// History entry of a write statement: header with name, code and time, the statement with
// its clock calls replaced and its quotes turned into marks.
#include <gtest/gtest.h>

#include "formutils/zevidi_utils.h"
#include "platform/clock.h"
#include "tests/support/fixed_clock.h"

using zevidi_utils::SQLToHistory;

namespace {

// Each reading is one second later than the one before, so the test sees every reading.
class TickingClock : public platform::Clock {
public:
    explicit TickingClock(platform::LocalTime start) : t_(start) {}
    platform::LocalTime now() const override {
        platform::LocalTime t = t_;
        // Reading n returns the start plus n seconds. Seconds are not carried into minutes, so a
        // start second of 10 leaves room for the readings here.
        t.second += readings_++;
        return t;
    }
    int readings() const { return readings_; }

private:
    platform::LocalTime t_;
    // mutable because now() is const but must count its readings.
    mutable int readings_ = 0;
};

class History : public ::testing::Test {
protected:
    void SetUp() override { platform::setClock(&fixed); }
    // Clears the clock installed in SetUp so that it never outlives this fixture.
    void TearDown() override { platform::setClock(nullptr); }
    testsupport::FixedClock fixed{platform::LocalTime{2018, 5, 2, 17, 40, 12}};
};

// The header is name[code]-(time) followed by CRLF, built from the fixed time.
const std::string kHeader = "TESTER[T0001]-(2018-05-02 17:40:12)\r\n";

TEST_F(History, WorkedExample) {
    // Both quote kinds become ∬, and now() becomes the quoted current time. The body also ends
    // with CRLF.
    EXPECT_EQ(SQLToHistory("UPDATE hr_duty SET hr_use_yn = \"N\", p_day = now() WHERE hr_du_code = 'A01'",
                           "TESTER", "T0001"),
              kHeader +
                  "UPDATE hr_duty SET hr_use_yn = ∬N∬, p_day = ∬2018-05-02 17:40:12∬ WHERE hr_du_code = ∬A01∬"
                  "\r\n");
}

TEST_F(History, StatementCases) {
    const struct {
        const char* name;
        const char* sql;
        const char* body;
    } cases[] = {
        {"unchanged", "DELETE FROM t WHERE a = 1", "DELETE FROM t WHERE a = 1"},
        {"trimmed", " \t\r\nUPDATE t SET a = 1 \r\n\t ", "UPDATE t SET a = 1"},
        {"inner_blanks_kept", "UPDATE  t\r\nSET a = 1", "UPDATE  t\r\nSET a = 1"},
        {"only_blanks", "  \t \r\n ", ""},
        {"empty", "", ""},
        {"lower_case_call", "SET a = now()", "SET a = ∬2018-05-02 17:40:12∬"},
        {"mixed_case_call", "SET a = NoW()", "SET a = ∬2018-05-02 17:40:12∬"},
        {"upper_case_call", "SET a = NOW()", "SET a = ∬2018-05-02 17:40:12∬"},
        {"blank_before_parenthesis", "SET a = NOW ()", "SET a = NOW ()"},
        {"call_glued_to_word", "xnow()y", "x∬2018-05-02 17:40:12∬y"},
        {"call_inside_call", "NOW(NOW())", "NOW(∬2018-05-02 17:40:12∬)"},
        {"two_calls", "now()now()", "∬2018-05-02 17:40:12∬∬2018-05-02 17:40:12∬"},
        {"no_call_without_parentheses", "SET a = NOW", "SET a = NOW"},
        {"quotes", "'a' \"b\" '\"'", "∬a∬ ∬b∬ ∬∬∬"},
        {"backslashes_kept", "SET a = \"c:\\\\dir\\\\\" , b = '\\''", "SET a = ∬c:\\\\dir\\\\∬ , b = ∬\\∬∬"},
        {"other_characters_kept", "SET a = `x` + %;#-- ∬", "SET a = `x` + %;#-- ∬"},
        {"korean", "SET hr_du_name = \"부장\"", "SET hr_du_name = ∬부장∬"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SQLToHistory(c.sql, "TESTER", "T0001"), kHeader + c.body + "\r\n") << c.name;
    }
}

TEST_F(History, HeaderCarriesNameAndCodeAsGiven) {
    // Name and code go in as given; a quote in the code is not turned into a mark, since only the
    // statement is.
    EXPECT_EQ(SQLToHistory("x", "홍길동", "A0'1"), "홍길동[A0'1]-(2018-05-02 17:40:12)\r\nx\r\n");
    EXPECT_EQ(SQLToHistory("x", "", ""), "[]-(2018-05-02 17:40:12)\r\nx\r\n");
}

TEST_F(History, TimeStampIsZeroPaddedTwentyFourHour) {
    fixed.set(platform::LocalTime{2024, 1, 9, 7, 5, 3});
    // Single-digit month, day, hour, minute and second get a leading zero, and the hour uses the
    // 24-hour form.
    EXPECT_EQ(SQLToHistory("now()", "N", "C"), "N[C]-(2024-01-09 07:05:03)\r\n∬2024-01-09 07:05:03∬\r\n");
    fixed.set(platform::LocalTime{2024, 12, 31, 23, 59, 59});
    EXPECT_EQ(SQLToHistory("", "N", "C"), "N[C]-(2024-12-31 23:59:59)\r\n\r\n");
}

// Every replaced call reads the clock anew, left to right, and the header reads it last.
TEST(HistoryClock, EachCallAndTheHeaderReadTheClock) {
    TickingClock ticking(platform::LocalTime{2018, 5, 2, 17, 40, 10});
    platform::setClock(&ticking);
    // Two calls plus the header make three readings: the calls get seconds 10 and 11, and the
    // header gets 12.
    const std::string h = SQLToHistory("a = now(), b = NOW()", "T", "1");
    // Cleared before the checks, while ticking is still alive, so the clock never points at a
    // destroyed object.
    platform::setClock(nullptr);
    EXPECT_EQ(ticking.readings(), 3);
    EXPECT_EQ(h, "T[1]-(2018-05-02 17:40:12)\r\na = ∬2018-05-02 17:40:10∬, b = ∬2018-05-02 17:40:11∬\r\n");
}

}  // namespace
