// scripts/write-settings: first run generates every secret, later runs keep them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "site/cipher.h"
#include "site/credentials.h"
#include "site/site.h"
#include "platform/settings.h"

using namespace vela_sql_deviv;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh mkdtemp folder, and site.conf lies in a conf subfolder that does not
// exist yet, so the script has to create it; TearDown removes the whole folder.
class WriteSettings : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "codekeep-ws-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, which is why the buffer is passed writable; it
        // holds the created name afterwards, and null means failure.
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir_ = tmpl;
        path_ = (dir_ / "conf" / "site.conf").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the script; answers its exit status, its output in `out`.
    int run(const std::string& args, std::string& out) {
        // The script is found under CODEKEEP_SOURCE_DIR, or under the current folder when that
        // variable is unset.
        const char* src = std::getenv("CODEKEEP_SOURCE_DIR");
        const std::string script = std::string(src ? src : ".") + "/scripts/write-settings";
        // Only the script path is quoted here, so callers quote the file path in args themselves;
        // 2>&1 puts error messages into out as well.
        const std::string cmd = "'" + script + "' " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return -1;
        char buf[512];
        out.clear();
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        const int status = pclose(p);
        // A script killed by a signal reports -1, which no real exit status (0 to 255) can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int run(const std::string& args) {
        std::string out;
        return run(args, out);
    }
    // Lets a test start from an existing file with chosen permissions, such as 0644: the parent
    // folders are made, the file is overwritten and then chmod is applied.
    static void writeText(const std::string& path, const std::string& text, mode_t mode) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::trunc) << text;
        chmod(path.c_str(), mode);
    }
    static mode_t modeOf(const std::string& path) {
        struct stat st{};
        stat(path.c_str(), &st);
        // Only the permission bits are answered; if stat fails, st stays zeroed and 0 is answered.
        return st.st_mode & 0777;
    }

    fs::path dir_;
    std::string path_;
};

// The keys the script has to generate on a first run and must never echo.
const char* const kSecretKeys[] = {
    "cipher.multiplier", "cipher.addend", "cipher.day_key_digit", "cipher.permission_key",
    "logins.general_user", "logins.general_pass", "scramble.marker", "scramble.period", "scramble.offset",
    "developer.code", "developer.prompt",
};

}  // namespace

TEST_F(WriteSettings, FirstRunWritesEverySecretPrivatelyAndPrintsNone) {
    std::string out;
    ASSERT_EQ(run("'" + path_ + "'", out), 0) << out;
    EXPECT_EQ(modeOf(path_), 0600u);
    const auto s = platform::SiteSettings::load(path_);
    for (const char* key : kSecretKeys) {
        const std::string v = s.require(key);
        // Values of three characters or fewer could appear in the output by chance, a single digit
        // for instance, so they are not searched for.
        if (v.size() > 3) {
            EXPECT_EQ(out.find(v), std::string::npos) << key << " printed";
        }
    }
    // Every value is in its range: the gateway accepts all of them.
    platform::setSiteSettings(s);
    // Each accessor reads the settings installed just above and throws on a missing or
    // out-of-range value, so no throw shows that the generated values fit.
    EXPECT_NO_THROW(cipherConstants());
    EXPECT_NO_THROW(DayKey());
    EXPECT_NO_THROW(PermissionKey());
    EXPECT_NO_THROW(scrambleRule());
    EXPECT_NO_THROW(baseLogin("", 1));
    for (const char* sel : {"mrp", "scm_pda"})
        for (int n = 1; n <= 4; ++n) EXPECT_NO_THROW(baseLogin(sel, n));
    EXPECT_EQ(developerPrompt().size(), 1u);
    EXPECT_NO_THROW(site());
}

TEST_F(WriteSettings, LaterRunsKeepSecretsAndWriteGivenServers) {
    ASSERT_EQ(run("'" + path_ + "'"), 0);
    const auto first = platform::SiteSettings::load(path_);
    // The first call set up the secrets; this call writes server options, and the next one moves
    // the port from 3307 to 3308 and adds site.test_gateway.
    ASSERT_EQ(run("--port 3307 --host-1 127.0.0.9 --control-primary 127.0.0.1 '" + path_ + "'"), 0);
    std::string out;
    ASSERT_EQ(run("--port 3308 --set site.test_gateway=[127.0.0.4] '" + path_ + "'", out), 0);
    // The port change counts as 1 changed and site.test_gateway as 1 added.
    EXPECT_NE(out.find(": 1 key(s) added, 1 changed; secrets kept"), std::string::npos) << out;
    ASSERT_EQ(run("--port 3308 --set site.test_gateway=[127.0.0.4] '" + path_ + "'", out), 0);
    EXPECT_NE(out.find(": 0 key(s) added, 0 changed; secrets kept"), std::string::npos) << "a rerun changes nothing: " << out;
    const auto later = platform::SiteSettings::load(path_);
    // Every value written by the first run survives the later runs unchanged.
    for (const auto& key : first.keys()) EXPECT_EQ(later.get(key), first.get(key)) << key;
    EXPECT_EQ(later.get("servers.port", ""), "3308");
    EXPECT_EQ(later.get("servers.host_1", ""), "127.0.0.9");
    platform::setSiteSettings(later);
    EXPECT_EQ(site().port, 3308u);
    EXPECT_EQ(site().servers[0].host, "127.0.0.9");
    EXPECT_EQ(site().testGateway, "[127.0.0.4]");
    EXPECT_EQ(modeOf(path_), 0600u);
}

TEST_F(WriteSettings, AddsOnlyMissingKeysToAnExistingFile) {
    writeText(path_,
              "# kept\n[cipher]\nmultiplier = 7\n[scramble]\noffset = 9\n[servers]\nport = 3307\n", 0644);
    ASSERT_EQ(run("'" + path_ + "'"), 0);
    EXPECT_EQ(modeOf(path_), 0600u);
    const auto s = platform::SiteSettings::load(path_);
    EXPECT_EQ(s.get("cipher.multiplier", ""), "7");
    EXPECT_EQ(s.get("scramble.offset", ""), "9");
    EXPECT_EQ(s.get("servers.port", ""), "3307");
    // requireInt bounds the period to 2..16, and the generated period has to exceed the kept
    // offset of 9.
    EXPECT_GT(s.requireInt("scramble.period", 2, 16), 9) << "the offset must lie inside the period";
    // Missing cipher keys must go into the existing [cipher] section, not after [servers], the
    // last section in the file.
    EXPECT_FALSE(s.get("servers.multiplier")) << "new keys never fall into the last section";
    platform::setSiteSettings(s);
    EXPECT_NO_THROW(scrambleRule());
}

TEST_F(WriteSettings, RefusesToSetSecretsOrBadPorts) {
    ASSERT_EQ(run("'" + path_ + "'"), 0);
    std::ifstream before(path_);
    const std::string text((std::istreambuf_iterator<char>(before)), {});
    // Each of these must fail with a message and leave the file byte for byte as it was before.
    for (const char* args : {"--set cipher.addend=1", "--set logins.general_user=x", "--port 70000", "--port x",
                             "--bogus"}) {
        std::string out;
        EXPECT_NE(run(std::string(args) + " '" + path_ + "'", out), 0) << args;
        EXPECT_FALSE(out.empty()) << args;
    }
    std::ifstream after(path_);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), text);
}

// The demo script with an unknown option and write-settings --help both exit with 2 and print
// usage that names scripts/ but contains no script lines and no '#'.
TEST_F(WriteSettings, UsageShowsTheHelpTextAndNoScript) {
    const char* src = std::getenv("CODEKEEP_SOURCE_DIR");
    const std::string demo = std::string(src ? src : ".") + "/scripts/demo";
    std::string out;
    for (const std::string& cmd : {"'" + demo + "' --bogus 2>&1", "'" + std::string(src ? src : ".") +
                                                                        "/scripts/write-settings' --help 2>&1"}) {
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_TRUE(p);
        char buf[512];
        out.clear();
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        const int status = pclose(p);
        EXPECT_EQ(WEXITSTATUS(status), 2) << cmd;
        EXPECT_NE(out.find("scripts/"), std::string::npos) << out;
        EXPECT_EQ(out.find("set -euo"), std::string::npos) << "a line of script in the usage: " << out;
        EXPECT_EQ(out.find("#"), std::string::npos) << out;
    }
    // out still holds the last command's output, from write-settings --help, which must document
    // --port N.
    EXPECT_NE(out.find("--port N"), std::string::npos) << out;
}
