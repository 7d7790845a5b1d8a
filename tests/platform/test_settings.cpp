/*
 * Tests SiteSettings. It parses key = value text in which bracketed sections prefix their keys as
 * "section.key", full-line # comments and blank lines are ignored, and whitespace is trimmed.
 * load() adds file checks: the file must exist, be regular and be reachable by its owner only.
 * Every SettingsError names the path, line or key but never a value. defaultPath() picks the
 * environment variable, then the user's file if it exists, then siteFile(). The process-wide
 * siteSettings() can be replaced with setSiteSettings(), which bumps a generation counter.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/settings.h"
#include "tests/support/support.h"

using platform::SettingsError;
using platform::SiteSettings;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// Always writes dir/site.conf, replacing any earlier one, and does not check whether chmod
// succeeded.
std::string writeFile(const TempDir& dir, const std::string& text, mode_t mode) {
    const std::string path = dir.file("site.conf");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
    return path;
}

// Returns the message of a SettingsError, or "(no error)" if none was thrown; any other exception
// escapes.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SettingsError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(Settings, ParsesKeysSectionsAndComments) {
    const auto s = SiteSettings::parse(
        "# site of the test\n"
        "top = 1\n"
        "  spaced   =   a b c  \r\n"
        "\n"
        "[cipher]\n"
        "multiplier=52845\n"
        "   # indented comment\n"
        "[ scramble ]\n"
        "marker = @QRS@\n"
        "formula = a=b=c\n"
        "empty =\n"
        "hash = x#y\n");
    // Worked cases: the trailing spaces and CR around "a b c" are removed, "[ scramble ]" becomes
    // the section scramble, only the first '=' splits so "a=b=c" survives, a '#' inside a value is
    // kept, and an empty value is allowed.
    const std::pair<const char*, const char*> cases[] = {
        {"top", "1"},          {"spaced", "a b c"},        {"cipher.multiplier", "52845"},
        {"scramble.marker", "@QRS@"}, {"scramble.formula", "a=b=c"}, {"scramble.empty", ""},
        {"scramble.hash", "x#y"},
    };
    for (const auto& [key, value] : cases) {
        ASSERT_TRUE(s.get(key)) << key;
        EXPECT_EQ(*s.get(key), value) << key;
    }
    // A key inside a section is not found by its bare name. The seven keys show that comments and
    // blank lines add no entries.
    EXPECT_FALSE(s.get("multiplier"));
    EXPECT_EQ(s.get("nope", "fallback"), "fallback");
    EXPECT_EQ(s.keys().size(), std::size(cases));
}

TEST(Settings, MalformedTextIsRefusedWithoutShowingValues) {
    const std::pair<const char*, const char*> cases[] = {
        {"a = 1\nsecretvalue123\n", "line 2"},
        {"[open\nk = secretvalue123\n", "line 1"},
        {"[]\n", "line 1"},
        {"k = 1\nk = secretvalue123\n", "given twice"},
        {"[s]\nk = 1\n[t]\n[s]\nk = secretvalue123\n", "'s.k' is given twice"},
        {"bad key = secretvalue123\n", "bad key name"},
        {"= secretvalue123\n", "bad key name"},
    };
    for (const auto& [text, expected] : cases) {
        const std::string msg = errorOf([&] { SiteSettings::parse(text); });
        EXPECT_NE(msg.find(expected), std::string::npos) << text << " -> " << msg;
        EXPECT_EQ(msg.find("secretvalue123"), std::string::npos) << msg;
    }
}

TEST(Settings, LoadRefusesFilesOthersCanReachAndNamesTheFix) {
    TempDir dir;
    // Every mode with any group or other bit is refused with the path and "chmod 600" in the
    // message. 0600 and 0400 load, and path() returns the path given.
    for (mode_t mode : {0640, 0604, 0620, 0602, 0610, 0666, 0644}) {
        const std::string path = writeFile(dir, "k = v\n", mode);
        const std::string msg = errorOf([&] { SiteSettings::load(path); });
        EXPECT_NE(msg.find(path), std::string::npos) << std::oct << mode << ": " << msg;
        EXPECT_NE(msg.find("chmod 600"), std::string::npos) << msg;
    }
    for (mode_t mode : {0600, 0400}) {
        const std::string path = writeFile(dir, "[a]\nk = v\n", mode);
        const auto s = SiteSettings::load(path);
        EXPECT_EQ(s.get("a.k", ""), "v");
        EXPECT_EQ(s.path(), path);
    }
}

TEST(Settings, LoadErrorsNameThePath) {
    TempDir dir;
    const std::string missing = dir.file("absent.conf");
    EXPECT_NE(errorOf([&] { SiteSettings::load(missing); }).find(missing + " not found"), std::string::npos);
    // The directory case checks the message text only.
    EXPECT_NE(errorOf([&] { SiteSettings::load(dir.path().string()); }).find("not a regular file"), std::string::npos);

    const std::string path = writeFile(dir, "k = 1\nnonsense secretvalue123\n", 0600);
    const std::string msg = errorOf([&] { SiteSettings::load(path); });
    EXPECT_NE(msg.find(path), std::string::npos) << msg;
    EXPECT_NE(msg.find("line 2"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("secretvalue123"), std::string::npos) << msg;
}

TEST(Settings, RequiredValuesNameTheKeyNeverTheValue) {
    // The cases: 70000 lies outside 0 to 65535 and "12x" is not a number. Both errors quote the
    // key and the range but not the value. require() fails both for a missing key and for an empty
    // value.
    auto s = SiteSettings::parse("[cipher]\nmultiplier = 70000\naddend = 12x\nempty =\nok = 41\n");
    EXPECT_EQ(s.requireInt("cipher.ok", 0, 65535), 41);
    EXPECT_EQ(s.require("cipher.ok"), "41");

    const std::string missing = errorOf([&] { s.require("logins.general_user"); });
    EXPECT_NE(missing.find("'logins.general_user'"), std::string::npos) << missing;
    EXPECT_NE(errorOf([&] { s.require("cipher.empty"); }).find("'cipher.empty'"), std::string::npos);

    for (const char* key : {"cipher.multiplier", "cipher.addend"}) {
        const std::string msg = errorOf([&] { s.requireInt(key, 0, 65535); });
        EXPECT_NE(msg.find(std::string("'") + key + "'"), std::string::npos) << msg;
        EXPECT_NE(msg.find("0 to 65535"), std::string::npos) << msg;
        EXPECT_EQ(msg.find("70000"), std::string::npos) << msg;
        EXPECT_EQ(msg.find("12x"), std::string::npos) << msg;
    }
    // set() replaces the stored value, so the same key then passes with the range starting at 1.
    s.set("cipher.multiplier", "7");
    EXPECT_EQ(s.requireInt("cipher.multiplier", 1, 65535), 7);
}

TEST(Settings, DefaultPathFollowsTheEnvironmentThenTheSiteFile) {
    {
        ScopedEnv a("CODEKEEP_SETTINGS", "/somewhere/my.conf");
        // The environment path is returned as given, even though no such file exists.
        EXPECT_EQ(SiteSettings::defaultPath(), "/somewhere/my.conf");
    }
    ScopedEnv a("CODEKEEP_SETTINGS", std::nullopt);
    TempDir home;
    std::filesystem::create_directories(home.file("xdg/codekeep"));
    std::filesystem::create_directories(home.file(".config/codekeep"));
    // The user's own file wins when it exists; without one the site's file is read.
    {
        ScopedEnv b("XDG_CONFIG_HOME", home.file("xdg"));
        // The user's file under XDG_CONFIG_HOME is chosen only once it exists. writeFile can only
        // write site.conf at the folder's top, so it is renamed into place.
        EXPECT_EQ(SiteSettings::defaultPath(), SiteSettings::siteFile());
        writeFile(home, "", 0600);
        std::filesystem::rename(home.file("site.conf"), home.file("xdg/codekeep/site.conf"));
        EXPECT_EQ(SiteSettings::defaultPath(), home.file("xdg/codekeep/site.conf"));
    }
    // Without XDG_CONFIG_HOME, the user's file is looked for under HOME/.config instead.
    ScopedEnv b("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv c("HOME", home.path().string());
    EXPECT_EQ(SiteSettings::defaultPath(), SiteSettings::siteFile());
    writeFile(home, "", 0600);
    std::filesystem::rename(home.file("site.conf"), home.file(".config/codekeep/site.conf"));
    EXPECT_EQ(SiteSettings::defaultPath(), home.file(".config/codekeep/site.conf"));
}

TEST(Settings, WithoutAnySettingsFileBothPlacesAreNamed) {
    // If the system site file exists, defaultPath() falls back to it and the load might succeed,
    // so the test cannot run.
    if (std::filesystem::exists(SiteSettings::siteFile())) GTEST_SKIP() << SiteSettings::siteFile() << " exists here";
    TempDir home;
    ScopedEnv a("CODEKEEP_SETTINGS", std::nullopt);
    ScopedEnv b("XDG_CONFIG_HOME", home.file("xdg"));
    // The not-found message must name both the user's path and the site file.
    const std::string msg = errorOf([] { SiteSettings::load(SiteSettings::defaultPath()); });
    EXPECT_NE(msg.find(home.file("xdg/codekeep/site.conf")), std::string::npos) << msg;
    EXPECT_NE(msg.find(SiteSettings::siteFile()), std::string::npos) << msg;
    EXPECT_NE(msg.find("not found"), std::string::npos) << msg;
}

TEST(Settings, ProcessSettingsLoadOnceAndCanBeReplaced) {
    TempDir dir;
    const std::string path = writeFile(dir, "who = file\n", 0600);
    ScopedEnv env("CODEKEEP_SETTINGS", path);
    // siteSettings() reads the file named by CODEKEEP_SETTINGS.
    EXPECT_EQ(platform::siteSettings().get("who", ""), "file");
    // Replaced settings win over the file; each replacement is visible as a new generation.
    const auto before = platform::siteSettingsGeneration();
    // A replacement raises the generation by exactly one, and later calls see the replaced values
    // instead of the file's.
    platform::setSiteSettings(SiteSettings::parse("who = test\n"));
    EXPECT_EQ(platform::siteSettingsGeneration(), before + 1);
    EXPECT_EQ(platform::siteSettings().get("who", ""), "test");
}
