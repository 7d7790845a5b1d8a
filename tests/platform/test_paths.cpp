// Reading files that hold secrets: only a regular file that nobody but its owner can reach.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "platform/paths.h"
#include "tests/support/support.h"

using platform::readPrivateFile;
using testsupport::TempDir;

namespace {

TEST(PrivateFile, ReadsAnOwnersFileByteForByte) {
    TempDir dir;
    const std::string text = std::string("user = a\r\npassword = \xED\x95\x9C\0x\n", 27) + std::string(20000, 'z');
    const std::string path = dir.file("admin.cnf");
    std::ofstream(path, std::ios::binary) << text;
    for (mode_t mode : {0600, 0400, 0700}) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        const auto f = readPrivateFile(path);
        EXPECT_EQ(f.problem, "") << std::oct << mode;
        EXPECT_EQ(f.openError, 0);
        EXPECT_EQ(f.text, text);
    }
}

TEST(PrivateFile, RefusalsSayWhatIsWrongAndGiveNoText) {
    TempDir dir;
    const std::string loose = dir.file("loose.conf");
    std::ofstream(loose) << "password = secret\n";
    const std::string missing = dir.file("absent.conf");
    const std::string fix = "can be read or written by group or others; restrict it with: chmod 600 " + loose;
    const struct {
        std::string path;
        mode_t mode;   // 0: left as it is
        std::string problem;
        int openError;
    } cases[] = {
        {missing, 0, "cannot be read: No such file or directory", ENOENT},
        {dir.path().string(), 0, "is not a regular file", 0},
        {loose, 0640, fix, 0},
        {loose, 0604, fix, 0},
        {loose, 0620, fix, 0},
        {loose, 0602, fix, 0},
        {loose, 0610, fix, 0},
        {loose, 0601, fix, 0},
    };
    for (const auto& c : cases) {
        if (c.mode) {
            ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
        }
        const auto f = readPrivateFile(c.path);
        EXPECT_EQ(f.problem, c.problem) << c.path << " " << std::oct << c.mode;
        EXPECT_EQ(f.openError, c.openError) << c.path;
        EXPECT_EQ(f.text, "") << c.path;
    }
}

}  // namespace
