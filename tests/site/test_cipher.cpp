/*
 * Tests the hex stream cipher from site/cipher.h. Encrypt XORs each character with the high byte
 * of a 16-bit running key and writes the result as two hex digits. It then feeds that cipher byte
 * back into the key through the multiplier and addend of CipherConstants, and Decrypt reverses the
 * process. Most tests pass explicit constants so that results can be checked by hand. The
 * CipherSettings fixture installs generated secrets so that the defaulted overloads, DayKey and
 * PermissionKey can read their values from platform settings.
 */
#include <gtest/gtest.h>

#include <random>

#include "site/cipher.h"
#include "site/site.h"
#include "platform/clock.h"
#include "tests/support/fixed_clock.h"
#include "platform/settings.h"

using namespace vela_sql_deviv;
using namespace std::string_literals;

namespace {

// Small constants that make hand-checked answers possible; the site's own come from settings.
constexpr CipherConstants kSmall{3, 5};

// Covers the hand-checked pair, multiplier 1 with addend 0, the 16-bit maximums, and five seeded
// random pairs. The fixed seed keeps failures repeatable. OR-ing in 1 makes every random
// multiplier odd, so multiplying by it modulo 2^16 is a bijection.
std::vector<CipherConstants> someConstants() {
    std::vector<CipherConstants> out{kSmall, {1, 0}, {65535, 65535}};
    std::mt19937 gen(42);
    for (int i = 0; i < 5; ++i)
        out.push_back({static_cast<std::uint16_t>(gen() | 1u), static_cast<std::uint16_t>(gen())});
    return out;
}

// Keys around byte boundaries: zero and one, a low byte only, the smallest key with a high byte,
// the sign bit and all ones, so both halves of the key take part.
const std::uint16_t kKeys[] = {0, 1, 0x00FF, 0x0100, 0x1234, 0x8000, 0xFF00, 0xFFFF, 50426};

// Builds the 95 characters from space to tilde; the loop stops before 0x7f, so DEL is left out.
std::string printableAscii() {
    std::string s;
    for (char c = 0x20; c < 0x7f; ++c) s += c;
    return s;
}

// Any exception other than ConvertError propagates and fails the calling test.
std::string conversionError(const std::string& hex) {
    try {
        Decrypt(hex, 0x1234, kSmall);
    } catch (const ConvertError& e) {
        return e.what();
    }
    return "(no error)";
}

// Fresh secrets before each test give the defaulted overloads and key readers every cipher setting
// they need; TearDown clears the clock override.
class CipherSettings : public ::testing::Test {
protected:
    void SetUp() override { platform::setSiteSettings(generateSecrets()); }
    void TearDown() override { platform::setClock(nullptr); }
};

}  // namespace

TEST(Cipher, KnownAnswerFollowsTheKeyUpdate) {
    // 'A' ^ 0x12 = 0x53; key = ((0x1234 + 0x53) * 3 + 5) mod 2^16 = 0x379A; 'B' ^ 0x37 = 0x75.
    EXPECT_EQ(Encrypt("AB", 0x1234, kSmall), "5375");
    EXPECT_EQ(Decrypt("5375", 0x1234, kSmall), "AB");
    // Equal results from repeated calls show that the running key lives only inside a single call.
    EXPECT_EQ(Decrypt("5375", 0x1234, kSmall), Decrypt("5375", 0x1234, kSmall)) << "no hidden state";
}

TEST(Cipher, AsciiRoundTripsForEveryKey) {
    const std::string texts[] = {"", "a", "hello world", "[sel(zevidi-hr_position)]", printableAscii(),
                                 std::string(1000, 'q') + "end"};
    for (const auto& k : someConstants())
        for (std::uint16_t key : kKeys)
            for (const auto& text : texts) {
                const std::string hex = Encrypt(text, key, k);
                // One hex pair per input character, so the empty text and the 1003-character text
                // alike come out exactly twice as long.
                ASSERT_EQ(hex.size(), text.size() * 2);
                EXPECT_EQ(hex.find_first_not_of(HexaChar), std::string::npos) << hex;
                EXPECT_EQ(Decrypt(hex, key, k), text) << "key " << key;
            }
}

TEST(Cipher, EmptyTextsStayEmpty) {
    EXPECT_EQ(Encrypt("", 0x1234, kSmall), "");
    EXPECT_EQ(Decrypt("", 0x1234, kSmall), "");
    EXPECT_EQ(ValueToHex(""), "");
    EXPECT_EQ(HexToValue(""), "");
}

TEST(Cipher, CharactersAboveLatin1KeepOnlyTheirLowByte) {
    // One hexadecimal pair per UTF-16 code unit: Hangul has one unit, an emoji two.
    const std::pair<std::string, std::string> cases[] = {
        {"가나", std::string("\x00\x98", 2)},            // U+AC00, U+B098
        {"직급A", std::string("\xC1\x09" "A", 3)},        // U+C9C1, U+AE09
        {"é", "\xE9"},                                     // U+00E9 comes back as its byte
        {"😀", "\x3D\x00"s},                                // D83D DE00
    };
    for (const auto& [text, lowBytes] : cases) {
        const std::string hex = Encrypt(text, 0xBEEF, kSmall);
        EXPECT_EQ(hex.size(), lowBytes.size() * 2) << text;
        // Identical ciphertext for the text and for its low bytes shows that the high byte of a
        // code unit also plays no part in the key update.
        EXPECT_EQ(hex, Encrypt(lowBytes, 0xBEEF, kSmall)) << text;
        // Decrypt yields the low bytes, not the original UTF-8, so these characters do not
        // round-trip.
        EXPECT_EQ(Decrypt(hex, 0xBEEF, kSmall), lowBytes) << text;
    }
}

TEST(Cipher, BytesThatAreNotUtf8CountAsLatin1) {
    const std::string raw("\xFF\xFE\x80 \xC3", 5);
    const std::string hex = Encrypt(raw, 0x4321, kSmall);
    // Five bytes give five pairs: each invalid byte, including the trailing lone lead byte, is one
    // character rather than being dropped or merged.
    EXPECT_EQ(hex.size(), 10u);
    EXPECT_EQ(Decrypt(hex, 0x4321, kSmall), raw);
    // So deciphered bytes encipher again to the same form.
    EXPECT_EQ(Encrypt(Decrypt(hex, 0x4321, kSmall), 0x4321, kSmall), hex);
}

TEST(Cipher, FirstPairDependsOnlyOnTheHighByteOfTheKey) {
    for (const auto& k : someConstants()) {
        // The first pair uses only the key's high byte; the low byte enters through the first key
        // update, so later pairs may differ.
        EXPECT_EQ(Encrypt("Z", 0x12AB, k), Encrypt("Z", 0x1200, k));
        EXPECT_EQ(Encrypt("Zebra", 0x12AB, k).substr(0, 2), Encrypt("Zulu", 0x12FF, k).substr(0, 2));
        // XOR with a different high byte always changes the cipher byte.
        EXPECT_NE(Encrypt("Z", 0x12AB, k), Encrypt("Z", 0x13AB, k));
    }
}

TEST(Cipher, ChangingOneCharacterNeverChangesAnEarlierPair) {
    const std::string text = "[ins(zevidi-hr_duty)][upd(zevidi-hr_duty)]";
    for (const auto& k : someConstants()) {
        const std::string base = Encrypt(text, 0x7A31, k);
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::string changed = text;
            // Flipping bit 0 always changes the cipher byte at i, because the mask there depends
            // only on earlier characters.
            changed[i] = static_cast<char>(changed[i] ^ 0x01);
            const std::string hex = Encrypt(changed, 0x7A31, k);
            // The key used for every earlier pair never saw the changed character.
            EXPECT_EQ(hex.substr(0, 2 * i), base.substr(0, 2 * i)) << i;
            EXPECT_NE(hex.substr(2 * i, 2), base.substr(2 * i, 2)) << i;
        }
    }
}

TEST(Cipher, HexFormIsUpperCaseAndDecryptAcceptsEitherCase) {
    // Zero bytes still produce two digits, and 0xab comes out as AB.
    EXPECT_EQ(ValueToHex(std::string("\x00\xFF\x10\xab", 4)), "00FF10AB");
    EXPECT_EQ(HexToValue("00ff10Ab"), std::string("\x00\xFF\x10\xAB", 4));
    const std::string hex = Encrypt(printableAscii(), 0xA5A5, kSmall);
    std::string lower = hex;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Decrypt(lower, 0xA5A5, kSmall), printableAscii());
}

TEST(Cipher, OddLengthIgnoresTheLastCharacter) {
    const std::string hex = Encrypt("code", 0x0F0F, kSmall);
    // The dangling digit is dropped before parsing, so even the non-hex Z raises no error.
    EXPECT_EQ(Decrypt(hex + "7", 0x0F0F, kSmall), "code");
    EXPECT_EQ(Decrypt(hex + "Z", 0x0F0F, kSmall), "code");
    EXPECT_EQ(Decrypt("A", 0x0F0F, kSmall), "");
    // 414 is read as the pair 41, which is 'A', and the trailing 4 is ignored.
    EXPECT_EQ(HexToValue("414"), "A");
}

TEST(Cipher, PairsThatAreNotHexGiveTheConversionError) {
    const std::pair<std::string, std::string> cases[] = {
        {"G0", "'$G0' is not a valid integer value"},
        {"0x12", "'$0x' is not a valid integer value"},
        {"12 3", "'$ 3' is not a valid integer value"},
        {"12+1", "'$+1' is not a valid integer value"},
        {"-1", "'$-1' is not a valid integer value"},
        {"$1", "'$$1' is not a valid integer value"},
        {"가나", "'$가나' is not a valid integer value"},
        {"1g", "'$1g' is not a valid integer value"},
    };
    // The message quotes the first failing two-character pair after a dollar sign. Characters are
    // counted as UTF-16 code units, so the two Hangul characters form one pair. Signs, spaces and
    // prefixes are all refused.
    for (const auto& [hex, message] : cases) EXPECT_EQ(conversionError(hex), message) << hex;
    // Passing as std::runtime_error requires ConvertError to derive from it.
    EXPECT_THROW(HexToValue("zz"), std::runtime_error);
    // An embedded NUL as the second digit is refused rather than ending the text.
    EXPECT_THROW(HexToValue(std::string("1\0", 2)), ConvertError);
}

TEST(Cipher, LongTextsAreProcessedInFull) {
    std::string text;
    for (int i = 0; i < 700; ++i) text += static_cast<char>('a' + i % 26);
    const std::string hex = Encrypt(text, 0x2468, kSmall);
    ASSERT_EQ(hex.size(), 1400u);
    EXPECT_EQ(Decrypt(hex, 0x2468, kSmall), text);
    // Pairs 300 to 309 of the full text were made with a key already updated by 300 characters, so
    // they must differ from enciphering those ten characters alone.
    EXPECT_NE(hex.substr(600, 20), Encrypt(text.substr(300, 10), 0x2468, kSmall)) << "key keeps running";
}

TEST_F(CipherSettings, SiteConstantsAreUsedByDefault) {
    const auto k = cipherConstants();
    EXPECT_EQ(Encrypt("velabase", 0x1357), Encrypt("velabase", 0x1357, k));
    EXPECT_EQ(Decrypt(Encrypt("velabase", 0x1357), 0x1357), "velabase");
    // The key must equal the stored decimal text with no transformation.
    EXPECT_EQ(std::to_string(PermissionKey()), platform::siteSettings().require("cipher.permission_key"));
}

TEST_F(CipherSettings, DayKeyIsTheDigitThenMonthAndDayAndChangesAtMidnight) {
    auto s = platform::siteSettings();
    s.set("cipher.day_key_digit", "4");
    platform::setSiteSettings(s);
    testsupport::FixedClock clock({2018, 4, 26, 23, 59, 59});
    platform::setClock(&clock);
    // The key is the digit times 10000, plus the month times 100, plus the day.
    EXPECT_EQ(DayKey(), 40426);
    clock.advance(1);
    EXPECT_EQ(DayKey(), 40427);
    const std::pair<platform::LocalTime, int> cases[] = {
        {{2018, 1, 1, 0, 0, 0}, 40101}, {{2018, 12, 31, 12, 0, 0}, 41231}, {{2020, 2, 29, 0, 0, 0}, 40229}};
    for (const auto& [day, key] : cases) EXPECT_EQ(DayKey(day), key);

    s.set("cipher.day_key_digit", "6");   // the largest digit still fits in 16 bits
    platform::setSiteSettings(s);
    // 61231 is below 65536, while digit 7 would give 71231, which the next test expects to be
    // refused.
    EXPECT_EQ(DayKey({2018, 12, 31, 0, 0, 0}), 61231);
}

TEST_F(CipherSettings, MissingOrBadSecretsNameTheirKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"cipher.multiplier", ""}, {"cipher.multiplier", "0"}, {"cipher.addend", "65536"},
        {"cipher.day_key_digit", "7"}, {"cipher.day_key_digit", "x"}, {"cipher.permission_key", "-1"},
    };
    for (const auto& [key, value] : cases) {
        auto s = generateSecrets();
        s.set(key, value);
        platform::setSiteSettings(s);
        // All three readers run so that whichever one reads the spoiled item throws; reaching
        // ADD_FAILURE means every reader accepted it.
        try {
            (void)cipherConstants();
            (void)DayKey();
            (void)PermissionKey();
            ADD_FAILURE() << key << " accepted";
        } catch (const platform::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("'") + key + "'"), std::string::npos) << e.what();
        }
    }
}
