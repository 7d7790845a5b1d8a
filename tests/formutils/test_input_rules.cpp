// The rules of one-line inputs: what breaks them and with which word, characters counted as the
// server counts them, and a guarded edit that refuses a key or a paste whole and tells why once
// the edit has put its text back.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QtTest/QTest>
#include <memory>

#include "formutils/input_rules.h"
#include "tests/support/qt_env.h"

using inputrules::Chars;
using inputrules::Rule;

namespace {

// Decodes a UTF-8 literal; every text and message in this file goes through it, so Hangul and
// characters beyond the Basic Multilingual Plane reach the rules as code points.
QString u(const char* s) { return QString::fromUtf8(s); }

// One table row: the rule's character class and maximum, the input, and the exact expected
// message; what becomes the generated test's name, so it must be a distinct identifier.
struct BreachCase {
    const char* what;
    Chars chars;
    int max;
    QString text;
    QString message;   // empty: kept
};

void PrintTo(const BreachCase& c, std::ostream* os) { *os << c.what; }

class Breach : public ::testing::TestWithParam<BreachCase> {};

TEST_P(Breach, NamesTheFieldAndTheRuleBroken) {
    const BreachCase& c = GetParam();
    // The label is always 항목, so every expected message starts with it; a text that keeps the rule
    // must give an empty string, which equals the default-built message.
    EXPECT_EQ(inputrules::breach(Rule{u("항목"), c.max, c.chars}, c.text), c.message);
}

// The too-long message names the maximum 3, so DigitsTooMany also uses a maximum of 3 to share it.
const QString kLong = u("항목 항목은 3자까지 입력할 수 있습니다. 입력한 내용은 그대로 두었습니다.");
const QString kOneLine = u("항목 항목은 한 줄로 입력합니다. 줄바꿈이나 탭 같은 제어 문자는 입력할 수 없습니다.");
const QString kCode = u("항목 항목에는 영문자와 숫자만 입력할 수 있습니다. 한글 입력 상태라면 영문으로 바꾸어 입력하세요.");
const QString kDigits = u("항목 항목에는 숫자만 입력할 수 있습니다.");

// FourByteCharactersCountOnce is six UTF-16 units but three characters and fits a maximum of 3, so
// length counts code points; CodeCharactersBeforeLength is both too long and out of class yet gets
// kCode, so the class is checked before the length.
INSTANTIATE_TEST_SUITE_P(
    Table, Breach,
    ::testing::Values(BreachCase{"Empty", Chars::Text, 3, u(""), {}},
                      BreachCase{"ThreeFit", Chars::Text, 3, u("가나다"), {}},
                      BreachCase{"FourTooMany", Chars::Text, 3, u("가나다라"), kLong},
                      BreachCase{"FourByteCharactersCountOnce", Chars::Text, 3, u("😀𝄞😀"), {}},
                      BreachCase{"LineFeed", Chars::Text, 3, u("a\nb"), kOneLine},
                      BreachCase{"CarriageReturnAtTheEnd", Chars::Text, 9, u("ab\r"), kOneLine},
                      BreachCase{"Tab", Chars::Text, 9, u("a\tb"), kOneLine},
                      BreachCase{"LineSeparator", Chars::Text, 9, u("a\u2028b"), kOneLine},
                      BreachCase{"NextLine", Chars::Text, 9, u("a\u0085b"), kOneLine},
                      BreachCase{"BlanksAndQuotesAreText", Chars::Text, 9, u("a \"'\\"), {}},
                      BreachCase{"CodeLettersAndDigits", Chars::Code, 3, u("aZ9"), {}},
                      BreachCase{"CodeHangul", Chars::Code, 3, u("가1"), kCode},
                      BreachCase{"CodeJamo", Chars::Code, 3, u("ㅔ01"), kCode},
                      BreachCase{"CodeFullWidthLetter", Chars::Code, 3, u("Ａ1"), kCode},
                      BreachCase{"CodeBlank", Chars::Code, 3, u("A 1"), kCode},
                      BreachCase{"CodeCharactersBeforeLength", Chars::Code, 3, u("ABCD-"), kCode},
                      BreachCase{"DigitsOnly", Chars::Digits, 2, u("12"), {}},
                      BreachCase{"DigitsLetter", Chars::Digits, 2, u("1a"), kDigits},
                      BreachCase{"DigitsSign", Chars::Digits, 2, u("-1"), kDigits},
                      BreachCase{"DigitsTooMany", Chars::Digits, 3, u("1234"), kLong}),
    [](const auto& info) { return std::string(info.param.what); });

class GuardedEdit : public ::testing::Test {
protected:
    void SetUp() override {
        edit = std::make_unique<QLineEdit>();
        // Three letters or digits under the label 코드; each message the guard reports is appended
        // to said.
        inputrules::guard(edit.get(), Rule{u("코드"), 3, Chars::Code}, [this](const QString& m) { said << m; });
        edit->show();
        edit->setFocus();
    }
    // Three passes of the event loop also run work queued during earlier passes, so a message held
    // back until the edit has restored its text has arrived before said is read.
    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    std::unique_ptr<QLineEdit> edit;
    QStringList said;
};

TEST_F(GuardedEdit, TypedLettersBecomeCapitalsAndAPasteTooLongIsRefusedWhole) {
    QTest::keyClicks(edit.get(), "a1");
    EXPECT_EQ(edit->text(), "A1");
    QApplication::clipboard()->setText("WXYZ");
    QTest::keyClick(edit.get(), Qt::Key_V, Qt::ControlModifier);
    // The four pasted letters exceed the maximum on their own, and the paste is refused whole
    // rather than cut to fit, so no W is added.
    EXPECT_EQ(edit->text(), "A1") << "what was typed stays";
    EXPECT_TRUE(said.isEmpty()) << "the word waits until the paste is over";
    settle();
    EXPECT_EQ(said, QStringList{u("코드 항목은 3자까지 입력할 수 있습니다. 입력한 내용은 그대로 두었습니다.")});
    // The edit goes on taking what fits.
    QTest::keyClicks(edit.get(), "b");
    settle();
    // A1B is exactly three characters, the maximum, so it is taken and no second message comes.
    EXPECT_EQ(edit->text(), "A1B");
    EXPECT_EQ(said.size(), 1);
}

TEST_F(GuardedEdit, StoredValuesAreShownAsStored) {
    inputrules::showStored(edit.get(), "a-1");
    EXPECT_EQ(edit->text(), "a-1");
    // breach on the edit checks its current text against its rule and only returns the message;
    // said stays empty.
    EXPECT_EQ(inputrules::breach(edit.get()), u("코드 항목에는 영문자와 숫자만 입력할 수 있습니다. 한글 입력 상태라면 "
                                                "영문으로 바꾸어 입력하세요."));
    // Leaving the edit reports nothing: only the clerk's own keys and pastes are answered.
    edit->clearFocus();
    settle();
    EXPECT_TRUE(said.isEmpty());
    // Typed input is still guarded after a stored value was shown, and only it is capitalised.
    inputrules::showStored(edit.get(), "a1");
    edit->setFocus();
    edit->end(false);
    // end(false) puts the cursor after a1 without selecting; b makes three characters and is taken
    // as B, then c would make four and is refused, giving the one message while the stored a1
    // stays lowercase.
    QTest::keyClicks(edit.get(), "bc");
    settle();
    EXPECT_EQ(edit->text(), "a1B");
    EXPECT_EQ(said.size(), 1);
}

TEST(InputRules, CharCountCountsCodePoints) {
    EXPECT_EQ(inputrules::charCount(u("")), 0);
    EXPECT_EQ(inputrules::charCount(u("가a")), 2);
    // Two characters outside the Basic Multilingual Plane take four UTF-16 units but count as 2.
    EXPECT_EQ(inputrules::charCount(u("😀𝄞")), 2);
}

}  // namespace
