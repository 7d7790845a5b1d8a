/*
 * Tests the file-backed Registry of string values addressed by key and name. Several Registry
 * objects, even in different processes, can share one file and see each other's writes. Keys are
 * matched byte for byte, and the file is kept at mode 0600 with no temporary files left beside it.
 * Unparseable content makes every operation throw RegistryError and leaves the file untouched,
 * while a missing or empty file reads as an empty registry. defaultPath() comes from the
 * environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry.h"
#include "tests/support/support.h"

using platform::Registry;
using platform::RegistryError;
using testsupport::ScopedEnv;
using testsupport::slurp;
using testsupport::TempDir;
using namespace std::string_literals;

namespace {

// Shared key for the hand-over tests; its backslashes are literal bytes of the key.
const std::string kHandle = "\\ⓔvela\\Handle";

// Overwrites a file with exact bytes, used to plant damaged content.
void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

TEST(Registry, OddKeysNamesAndValuesRoundTripByteForByte) {
    TempDir dir;
    // The parent folders do not exist yet, so writing must create them.
    const std::string path = dir.file("sub/dir/registry");
    const std::string big(100000, 'x');
    struct Case { std::string key, name, value; };
    // The cases cover tabs, newlines, backslashes, escape-like text such as "\\x4" that must come
    // back unchanged, control bytes, invalid UTF-8, a 100000-byte value, and empty key, name and
    // value.
    const Case cases[] = {
        {kHandle, "codekeep.exe", "[127.0.0.1][127.0.0.2][127.0.0.3]"},
        {kHandle, "other.exe", "line1\nline2\r\n\ttabbed\\back\\slash\\"},
        {"\\ⓔvela", "", ""},
        {"key\twith\ttabs\n", "name\nwith newline", "\x01\x02\x1f\x7f"},
        {"K\tV", "\\t\\n\\x41", "\\x4"},
        {"한글 키", "이름", "값 😀"},
        {"bad utf8 \xff\xfe", "\xc3", "\x80\x81\xff"},
        {"big", "value", big},
        {"", "", "empty key"},
    };
    {
        // The writer is scoped so it is destroyed before a fresh object reads the file back.
        Registry reg(path);
        for (const auto& c : cases) reg.writeString(c.key, c.name, c.value);
    }
    Registry again(path);
    for (const auto& c : cases) {
        ASSERT_TRUE(again.valueExists(c.key, c.name)) << c.key;
        const auto v = again.readString(c.key, c.name);
        ASSERT_TRUE(v) << c.key;
        EXPECT_EQ(*v, c.value) << c.key;
    }
    // Byte-exact keys: no folding of case or of the leading backslash.
    EXPECT_FALSE(again.readString("\\ⓔVELA\\handle", "codekeep.exe"));
    EXPECT_FALSE(again.readString("ⓔvela\\Handle", "codekeep.exe"));

    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Any name containing ".tmp" in the folder counts as left over from a write.
    for (const auto& e : std::filesystem::directory_iterator(dir.file("sub/dir")))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "left over: " << e.path();
}

TEST(Registry, HandOverIsReadOnceAndDeleted) {
    TempDir dir;
    // The two objects on one file stand in for the launcher writing hand-over values and a program
    // consuming its own.
    Registry launcher(dir.file("registry")), program(dir.file("registry"));
    launcher.writeString(kHandle, "codekeep.exe", "[127.0.0.1]");
    launcher.writeString(kHandle, "other.exe", "[127.0.0.2]");

    ASSERT_TRUE(program.openKey(kHandle, true));
    ASSERT_TRUE(program.valueExists(kHandle, "codekeep.exe"));
    EXPECT_EQ(program.readString(kHandle, "codekeep.exe").value_or(""), "[127.0.0.1]");
    // The first delete reports true and the second false. The other program's value survives, and
    // the key remains after its value is gone.
    EXPECT_TRUE(program.deleteValue(kHandle, "codekeep.exe"));
    EXPECT_FALSE(program.deleteValue(kHandle, "codekeep.exe"));
    EXPECT_FALSE(program.valueExists(kHandle, "codekeep.exe"));
    EXPECT_EQ(launcher.readString(kHandle, "other.exe").value_or(""), "[127.0.0.2]");
    EXPECT_TRUE(program.openKey(kHandle, false));   // the key stays
}

// On a missing file, reads, lookups, openKey without create and deletes all report absence and
// none of them creates the file. openKey with create then makes a key that holds no values.
TEST(Registry, MissingFileReadsAsEmptyAndKeysAreCreatedOnlyWhenAllowed) {
    TempDir dir;
    const std::string path = dir.file("cfg/registry");
    Registry reg(path);
    EXPECT_FALSE(reg.readString(kHandle, "codekeep.exe"));
    EXPECT_FALSE(reg.valueExists(kHandle, "codekeep.exe"));
    EXPECT_FALSE(reg.openKey(kHandle, false));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(reg.deleteValue(kHandle, "codekeep.exe"));

    EXPECT_TRUE(reg.openKey(kHandle, true));
    EXPECT_TRUE(reg.openKey(kHandle, false));
    EXPECT_FALSE(reg.valueExists(kHandle, ""));
}

TEST(Registry, KeyCannotBeOpenedWhereNoFileCanBeMade) {
    TempDir dir;
    spit(dir.file("plain"), "a file, not a folder\n");
    // The parent path is a regular file, so openKey with create returns false while writeString
    // throws.
    Registry reg(dir.file("plain/registry"));
    EXPECT_FALSE(reg.openKey(kHandle, true));
    EXPECT_THROW(reg.writeString(kHandle, "x", "y"), RegistryError);
}

// Two forked children each write 150 distinct names, and every tenth step also deletes a name that
// never exists. A child exits 1 on any exception. The parent then expects all 300 values, with "-"
// standing out if one is missing.
TEST(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    TempDir dir;
    const std::string path = dir.file("registry");
    constexpr int kPerProcess = 150;
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            int rc = 0;
            try {
                Registry reg(path);
                for (int i = 0; i < kPerProcess; ++i) {
                    reg.writeString(kHandle, "p" + std::to_string(k) + "_" + std::to_string(i), std::to_string(i));
                    if (i % 10 == 0) reg.deleteValue(kHandle, "absent");
                }
            } catch (...) {
                rc = 1;
            }
            // _exit leaves the child without running the test framework's exit handlers.
            _exit(rc);
        }
    }
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Registry reg(path);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < kPerProcess; ++i)
            EXPECT_EQ(reg.readString(kHandle, "p" + std::to_string(k) + "_" + std::to_string(i)).value_or("-"),
                      std::to_string(i));
}

TEST(Registry, DamagedFileIsAnErrorAndIsNotClobbered) {
    TempDir dir;
    const std::string path = dir.file("registry");
    {
        Registry reg(path);
        reg.writeString(kHandle, "codekeep.exe", "[127.0.0.1]");
    }
    const std::string good = slurp(path);
    const std::string damagedFiles[] = {
        "garbage\n",
        good.substr(0, good.size() - 1),                  // cut short
        good + "V\tkey\tname\n",                          // a field missing
        good + "V\tkey\tname\tbad \\q escape\n",
        good + "K\tkey\\x4\n",
        good + "X\tunknown record\n",
        "\x00\x01\x02 binary"s.substr(0, 10) + "\n",
    };
    for (const auto& text : damagedFiles) {
        spit(path, text);
        Registry reg(path);
        try {
            reg.readString(kHandle, "codekeep.exe");
            ADD_FAILURE() << "no error for: " << text;
        } catch (const RegistryError& e) {
            // Each error must name the file and contain "damaged". The checks below show that
            // reads, openKey, writeString and deleteValue all throw, and that the bytes on disk
            // stay exactly as planted.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
        }
        EXPECT_THROW(reg.valueExists(kHandle, "codekeep.exe"), RegistryError);
        EXPECT_THROW(reg.openKey(kHandle, true), RegistryError);
        EXPECT_THROW(reg.writeString(kHandle, "codekeep.exe", "new"), RegistryError);
        EXPECT_THROW(reg.deleteValue(kHandle, "codekeep.exe"), RegistryError);
        EXPECT_EQ(slurp(path), text);
    }
    spit(path, "");   // an empty file is an empty registry
    EXPECT_FALSE(Registry(path).readString(kHandle, "codekeep.exe"));
}

TEST(Registry, DefaultPathFollowsTheEnvironment) {
    {
        // CODEKEEP_REGISTRY is taken verbatim. Once it is unset, the path is built under
        // XDG_CONFIG_HOME. Each ScopedEnv is meant to restore the variable when its scope ends.
        ScopedEnv reg("CODEKEEP_REGISTRY", "/x/reg");
        EXPECT_EQ(Registry::defaultPath(), "/x/reg");
    }
    ScopedEnv noReg("CODEKEEP_REGISTRY", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(Registry::defaultPath(), "/xdg/codekeep/registry");
}
