/*
 * Tests the daily logins from site/credentials.h. Get_Encrypt_UserPass picks a base login from
 * settings, enciphers it with the day key, mixes filler characters into the hex and stores the
 * result behind a five-character marker in the shared state() object. The fixture points the
 * platform at a FixedClock and a FixedAddresses list and resets state() around each test, because
 * every call writes into that global. The reveal helper undoes the chain (strip the marker,
 * Unscramble, Decrypt with DayKey) so tests can compare against the base settings. Separate helper
 * tests cover letter lookup and the scramble rule.
 */
#include <gtest/gtest.h>

#include "site/cipher.h"
#include "site/credentials.h"
#include "site/site.h"
#include "site/state.h"
#include "platform/addresses.h"
#include "platform/clock.h"
#include "tests/support/fixed_clock.h"
#include "platform/settings.h"

using namespace vela_sql_deviv;

namespace {

class Credentials : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setSiteSettings(generateSecrets());
        platform::setClock(&clock_);
        platform::setAddressSource(&addresses_);
        state().reset();
    }
    void TearDown() override {
        // Clearing the overrides keeps later tests from reaching clock_ and addresses_ after this
        // fixture is destroyed.
        platform::setClock(nullptr);
        platform::setAddressSource(nullptr);
        state().reset();
    }
    // What the connection start does with the workstation's addresses.
    void workstation(std::vector<std::string> addrs) {
        addresses_.set(std::move(addrs));
        // LocalAddr is derived from what the platform address source returns, the same path the
        // connection start uses.
        state().LocalAddr = LocalAddrOf(platform::addressSource().addresses());
    }
    // For keys under logins, require returns the plain base text that the tests expect reveal to
    // recover.
    static std::string base(const std::string& key) { return platform::siteSettings().require(key); }
    // Copies the installed settings, changes one key and reinstalls the copy, so every other
    // secret stays as generated.
    static void setting(const std::string& key, const std::string& value) {
        auto s = platform::siteSettings();
        s.set(key, value);
        platform::setSiteSettings(s);
    }
    // The base text a login value stands for today.
    static std::string reveal(const std::string& login) {
        const ScrambleRule rule = scrambleRule();
        // The marker is five characters, so the scrambled hex starts at index 5.
        EXPECT_EQ(login.substr(0, 5), rule.marker);
        return Decrypt(Unscramble(login.substr(5), rule), DayKey());
    }

    testsupport::FixedClock clock_{{2018, 4, 26, 10, 0, 0}};
    // An empty list means the workstation matches no server until a test calls workstation.
    platform::FixedAddresses addresses_{{}};
};

std::string settingsError(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::SettingsError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(CredentialHelpers, ReturnABC) {
    // Only 0 to 25 map to letters; anything else, including negatives, gives an empty string.
    const std::pair<int, const char*> cases[] = {{0, "A"}, {1, "B"}, {25, "Z"}, {26, ""}, {100, ""}, {-1, ""}};
    for (const auto& [p, letter] : cases) EXPECT_EQ(ReturnABC(p), letter) << p;
}

TEST(CredentialHelpers, ReturnItemIndex) {
    const std::pair<const char*, int> cases[] = {{"A", 0}, {"Z", 25}, {"M", 12}, {"a", -1}, {"BC", 1},
                                                 {"CB", -1}, {"", -1}, {"1", -1}, {"가", -1}};
    // Expected values match the position of the whole text inside A to Z: BC occurs at 1, CB does
    // not occur at all, and the empty text gives -1 rather than 0.
    for (const auto& [s, index] : cases) EXPECT_EQ(ReturnItemIndex(s), index) << s;
    // ReturnItemIndex inverts ReturnABC over all 26 positions.
    for (int p = 0; p < 26; ++p) EXPECT_EQ(ReturnItemIndex(ReturnABC(p)), p);
}

TEST(CredentialHelpers, ScrambleKeepsTheTextRecoverableAndEndsWithIt) {
    for (int period = 2; period <= 16; ++period)
        for (int offset = 0; offset < period; ++offset) {
            // Every period from 2 to 16 is tried with every offset below it.
            const ScrambleRule rule{"@ABC@", period, offset};
            for (std::size_t n : {0u, 1u, 2u, 5u, 16u, 17u, 40u}) {
                std::string text;
                // The text is made of hex digits only, stepping by 7 through HexaChar so that
                // neighbouring characters differ.
                for (std::size_t i = 0; i < n; ++i) text += HexaChar[(i * 7) % 16];
                const std::string s = Scramble(text, rule);
                EXPECT_EQ(Unscramble(s, rule), text) << period << "/" << offset << " n=" << n;
                if (n == 0) {
                    EXPECT_EQ(s, "");
                    continue;
                }
                // No filler may follow the last text character.
                EXPECT_EQ(s.back(), text.back());
                std::size_t fillers = 0;
                for (std::size_t j = 0; j < s.size(); ++j) {
                    // Fillers as well as text must be letters or digits.
                    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(s[j]))) << s;
                    // An index j is counted as a filler position when j mod period equals offset;
                    // with period 3 and offset 2 that gives indices 2, 5, 8 and so on.
                    if (j % period == static_cast<std::size_t>(offset)) ++fillers;
                }
                // The length must equal the text length plus the counted positions, tying the
                // filler count to those indices.
                EXPECT_EQ(s.size(), n + fillers);
            }
        }
}

TEST(CredentialHelpers, UnscrambleAlwaysKeepsTheLastCharacter) {
    const ScrambleRule rule{"@ABC@", 3, 2};
    EXPECT_EQ(Unscramble("ab", rule), "ab");
    EXPECT_EQ(Unscramble("abc", rule), "abc");    // position 2 is a filler, but it is the last
    // In abcd, index 2 is a filler that is not last, so c is dropped.
    EXPECT_EQ(Unscramble("abcd", rule), "abd");
    EXPECT_EQ(Unscramble("", rule), "");
}

TEST_F(Credentials, LoginsHaveTheMarkerTheFillersAndTheServersLimits) {
    // The empty selector fills the general pair, Private_Local_User and Private_Local_Pass.
    Get_Encrypt_UserPass("", "", "", "127.0.0.1");
    const auto& st = state();
    const ScrambleRule rule = scrambleRule();
    for (const auto& [login, key] : {std::pair{st.Private_Local_User, "logins.general_user"},
                                     std::pair{st.Private_Local_Pass, "logins.general_pass"}}) {
        const std::string b = base(key);
        EXPECT_EQ(login.rfind(rule.marker, 0), 0u) << "marker first";
        // Hex doubles the base length and the marker adds 5, so anything longer proves that
        // fillers were inserted.
        EXPECT_GT(login.size(), 2 * b.size() + 5) << "fillers";
        EXPECT_LE(login.size(), 128u);
        // After the marker only digits and upper-case letters may appear.
        EXPECT_EQ(login.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5), std::string::npos) << login;
        EXPECT_EQ(reveal(login), b);
    }
    // The day string records the day whose key was used, as year, month and day digits.
    EXPECT_EQ(st.deviv_NowDayStr, "20180426");
    EXPECT_NE(st.Private_Local_User, st.Private_Local_Pass);
}

TEST_F(Credentials, SameLoginAllDayAndANewOneAfterMidnight) {
    clock_.set({2018, 4, 26, 0, 0, 0});
    Get_Encrypt_UserPass("", "", "", "127.0.0.1");
    const std::string morning = state().Private_Local_User;
    clock_.set({2018, 4, 26, 23, 59, 59});
    Get_Encrypt_UserPass("", "", "", "127.0.0.1");
    // The same day gives the same login, so both the fillers and the cipher depend only on the day
    // and the base.
    EXPECT_EQ(state().Private_Local_User, morning);
    EXPECT_EQ(state().deviv_NowDayStr, "20180426");

    clock_.advance(1);
    Get_Encrypt_UserPass("", "", "", "127.0.0.1");
    EXPECT_NE(state().Private_Local_User, morning);
    EXPECT_EQ(state().deviv_NowDayStr, "20180427");
    EXPECT_EQ(reveal(state().Private_Local_User), base("logins.general_user"));
    // dailyLoginPair computes the value for an explicit day, confirming that the call used the
    // clock's new day.
    EXPECT_EQ(state().Private_Local_User, dailyLoginPair("", 1, {2018, 4, 27, 0, 0, 0}).user);
}

TEST_F(Credentials, GeneralLoginIgnoresServerAndWorkstation) {
    Get_Encrypt_UserPass("", "", "", "127.0.0.1");
    const std::string user = state().Private_Local_User, pass = state().Private_Local_Pass;
    const auto& mrp = site().mrpServer;
    // Both mrp addresses on the workstation would change the mrp rule, but the general pair must
    // stay as it was.
    workstation({mrp.privateAddr, mrp.publicAddr});
    for (const std::string& svr : {mrp.privateAddr, mrp.publicAddr, std::string("127.0.0.3"), std::string()}) {
        Get_Encrypt_UserPass("ignored", "ignored", "", svr);
        EXPECT_EQ(state().Private_Local_User, user) << svr;
        EXPECT_EQ(state().Private_Local_Pass, pass) << svr;
    }
}

TEST_F(Credentials, AddressRulesChooseTheBasePair) {
    const auto& mrp = site().mrpServer;
    const auto& scm = site().scmPdaServer;
    const std::vector<std::string> none{"127.0.0.1", "127.0.5.9"};
    struct Case {
        const char* selector;
        std::vector<std::string> workstation;
        std::string server;
        int rule;
    };
    // The rule number N selects the expected base pair logins.<selector>_user_N and _pass_N. Going
    // by these cases, rule 2 applies when the workstation carries both of the selector's server
    // addresses and the target is another host. Rule 4 applies when it carries both and the target
    // is the private address, or either address for scm_pda. Otherwise rule 3 applies when the
    // target is the public address, and rule 1 covers the rest, including the other selector's
    // server.
    const Case cases[] = {
        {"mrp", none, "127.0.0.1", 1},
        {"mrp", {mrp.privateAddr}, "127.0.0.1", 1},
        {"mrp", {mrp.privateAddr, mrp.publicAddr}, "127.0.0.1", 2},                 // (a) on the server
        {"mrp", none, mrp.publicAddr, 3},                                           // (b) public address
        {"mrp", {mrp.privateAddr, mrp.publicAddr}, mrp.publicAddr, 3},
        {"mrp", {mrp.privateAddr, mrp.publicAddr}, mrp.privateAddr, 4},             // (c)
        {"mrp", none, mrp.privateAddr, 1},
        {"mrp", {mrp.privateAddr}, mrp.privateAddr, 1},
        {"mrp", {scm.privateAddr, scm.publicAddr}, scm.privateAddr, 1},
        {"scm_pda", none, "127.0.0.1", 1},
        {"scm_pda", {scm.publicAddr, "127.0.5.9", scm.privateAddr}, "127.0.0.1", 2},
        {"scm_pda", none, scm.publicAddr, 3},
        {"scm_pda", {scm.privateAddr, scm.publicAddr}, scm.publicAddr, 4},          // (c) either address
        {"scm_pda", {scm.privateAddr, scm.publicAddr}, scm.privateAddr, 4},
        {"scm_pda", none, scm.privateAddr, 1},
        {"scm_pda", {mrp.privateAddr, mrp.publicAddr}, mrp.publicAddr, 1},
    };
    for (const auto& c : cases) {
        // A reset per case lets the emptiness checks see only this call's writes.
        state().reset();
        workstation(c.workstation);
        Get_Encrypt_UserPass("", "", c.selector, c.server);
        const bool mrpSel = std::string(c.selector) == "mrp";
        const std::string& user = mrpSel ? state().MRP_Local_User : state().SCMPDA_Local_User;
        const std::string& pass = mrpSel ? state().MRP_Local_Pass : state().SCMPDA_Local_Pass;
        const std::string n = std::to_string(c.rule);
        EXPECT_EQ(reveal(user), base(std::string("logins.") + c.selector + "_user_" + n))
            << c.selector << " " << c.server << " want rule " << c.rule;
        EXPECT_EQ(reveal(pass), base(std::string("logins.") + c.selector + "_pass_" + n));
        // Each selector fills only its own pair.
        EXPECT_TRUE(state().Private_Local_User.empty());
        EXPECT_TRUE((mrpSel ? state().SCMPDA_Local_User : state().MRP_Local_User).empty());
    }
}

TEST_F(Credentials, TheThreeCallsOfAStartFillEveryLogin) {
    // With a loopback target and an empty address list, every selector falls back to rule 1.
    for (const char* sel : {"", "mrp", "scm_pda"}) Get_Encrypt_UserPass("", "", sel, "127.0.0.1");
    const auto& st = state();
    for (const auto* v : {&st.Private_Local_User, &st.Private_Local_Pass, &st.MRP_Local_User, &st.MRP_Local_Pass,
                          &st.SCMPDA_Local_User, &st.SCMPDA_Local_Pass})
        EXPECT_FALSE(v->empty());
    EXPECT_EQ(reveal(st.MRP_Local_User), base("logins.mrp_user_1"));
    EXPECT_EQ(reveal(st.SCMPDA_Local_Pass), base("logins.scm_pda_pass_1"));
}

TEST_F(Credentials, AnotherSelectorChangesNothing) {
    // Selectors are matched case-sensitively, so MRP and unknown selectors leave every login and
    // the day string untouched.
    Get_Encrypt_UserPass("", "", "MRP", "127.0.0.1");
    Get_Encrypt_UserPass("", "", "zevidi", "127.0.0.1");
    EXPECT_TRUE(state().MRP_Local_User.empty());
    EXPECT_TRUE(state().Private_Local_User.empty());
    EXPECT_TRUE(state().deviv_NowDayStr.empty());
}

TEST_F(Credentials, UnpackReadsTheLaunchersScrambledForm) {
    const std::uint16_t key = DayKey();
    const std::string login = DailyLogin("launcher_pw", key);
    // DailyLogin builds the marker, filler and cipher form for any text, and UnpackLogin reverses
    // it with the same key.
    EXPECT_EQ(UnpackLogin(login, key), "launcher_pw");
    EXPECT_EQ(UnpackLogin(Encrypt("plain_hex", key), key), "plain_hex");   // no marker: deciphered as is
    // Text without a marker is parsed as hex and fails.
    EXPECT_THROW(UnpackLogin("launcher_pw", key), ConvertError);
    // A prefix ahead of the marker stops it being recognised, so the whole value is parsed as hex
    // and fails.
    EXPECT_THROW(UnpackLogin("xx" + login, key), ConvertError);
    EXPECT_EQ(UnpackLogin("", key), "");
}

TEST_F(Credentials, MissingOrMalformedSecretsNameTheirKeyNeverTheValue) {
    // Refused values include bases with upper case or dashes, a base too long for 128 characters
    // once enciphered, markers not in the form of @, three upper-case letters, @, a period of 1
    // and an offset outside the period.
    const std::pair<const char*, const char*> cases[] = {
        {"logins.mrp_user_4", ""},
        {"logins.mrp_pass_4", "Upper_Case_Secret"},
        {"logins.mrp_user_4", "has-dash"},
        {"logins.mrp_user_4", "a_login_name_far_too_long_for_the_database_server_limit_of_names"},
        {"scramble.marker", "@ab@"},
        {"scramble.marker", "#ABC#"},
        {"scramble.period", "1"},
        {"scramble.offset", "99"},
    };
    const auto& mrp = site().mrpServer;
    for (const auto& [key, value] : cases) {
        platform::setSiteSettings(generateSecrets());
        setting(key, value);
        workstation({mrp.privateAddr, mrp.publicAddr});
        // Both addresses on the workstation plus the private target select mrp rule 4, so the
        // spoiled mrp_user_4 and mrp_pass_4 items are actually read.
        const std::string msg = settingsError([&] { Get_Encrypt_UserPass("", "", "mrp", mrp.privateAddr); });
        EXPECT_NE(msg.find(std::string("'") + key + "'"), std::string::npos) << key << ": " << msg;
        // Only values longer than four characters are checked, since shorter ones could occur in
        // the message by chance.
        if (std::string(value).size() > 4) {
            EXPECT_EQ(msg.find(value), std::string::npos) << msg;
        }
    }
}

TEST_F(Credentials, LongestBasesStillGiveValidUserNames) {
    // Period 2 doubles the hexadecimal form; 30 characters are still within 128.
    setting("scramble.period", "2");
    setting("scramble.offset", "0");
    // Thirty characters give 60 hex digits; a filler at every even index makes 120 characters, and
    // the marker brings the total to 125. Thirty-one characters would give 124 plus 5, which is
    // 129.
    setting("logins.general_user", std::string(30, 'a'));
    Get_Encrypt_UserPass("", "", "", "127.0.0.1");
    EXPECT_LE(state().Private_Local_User.size(), 128u);
    EXPECT_EQ(reveal(state().Private_Local_User), std::string(30, 'a'));
    setting("logins.general_user", std::string(31, 'a'));
    EXPECT_NE(settingsError([] { Get_Encrypt_UserPass("", "", "", "127.0.0.1"); }).find("'logins.general_user'"),
              std::string::npos);
}
