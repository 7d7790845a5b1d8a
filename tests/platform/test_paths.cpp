// Reading files that hold secrets: only a regular file that nobody but its owner can reach.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/paths.h"
#include "tests/support/support.h"

using platform::readPrivateFile;
using platform::readSharedFile;
using testsupport::TempDir;

namespace {

// The content holds CRLF, non-ASCII bytes, a NUL and 20000 more bytes. The explicit length 27
// keeps the NUL, which a plain C string would cut off. Each of 0600, 0400 and 0700 is owner-only
// and must be read unchanged.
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

// A missing file reports the system error text with ENOENT, and a directory reports "is not a
// regular file" with openError 0. Every single group or other bit, including the execute bits 0610
// and 0601, gives the same chmod 600 advice. No refusal returns any text.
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
        // Mode 0 skips chmod, which would fail on the missing file and is not wanted on the
        // folder.
        if (c.mode) {
            ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
        }
        const auto f = readPrivateFile(c.path);
        EXPECT_EQ(f.problem, c.problem) << c.path << " " << std::oct << c.mode;
        EXPECT_EQ(f.openError, c.openError) << c.path;
        EXPECT_EQ(f.text, "") << c.path;
    }
}

// The site's file: root's, readable by one group (mode 0640). Owners and groups are set as root.
constexpr uid_t kDaemon = 1;
// The expected messages rely on these ids resolving to the names daemon, users and nobody on the
// test machine.
constexpr gid_t kUsers = 100, kNoGroup = 65534;
constexpr uid_t kNobody = 65534;

// Giving a file to another owner needs root, so the test is skipped otherwise.
TEST(SharedFile, OnlyRootsFileOfTheGroupIsSharedAndRefusalsNameTheFix) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    TempDir dir;
    const std::string path = dir.file("site.conf");
    std::ofstream(path) << "k = v\n";
    const std::string loose = "can be read or written by group or others; restrict it with: chmod 600 " + path;
    const std::string shared =
        "can be read or written by others, or written by the group users; restrict it with: chmod 640 " + path;
    const struct {
        mode_t mode;
        uid_t owner;
        gid_t group;
        const char* shareWith;
        bool rootOwned;
        std::string problem;   // empty: read
    } cases[] = {
        {0640, 0, kUsers, "users", true, ""},
        {0600, 0, 0, "users", true, ""},
        {0440, 0, kUsers, "users", false, ""},
        {0600, kDaemon, 0, "users", false, ""},
        {0640, 0, 0, "users", true,
         "can be read by group root; restrict it with: chmod 600 " + path + ", or share it with the group users: "
         "chown root:users " + path},
        {0640, kDaemon, kUsers, "users", false,
         "is shared with the group users but owned by daemon; fix it with: chown root " + path},
        {0600, kDaemon, kUsers, "users", true, "is owned by daemon, not root; fix it with: chown root:users " + path},
        {0640, 0, kUsers, "codekeep-no-such-group", false,
         "can be read by group users, and the group codekeep-no-such-group does not exist (the codekeep package "
         "creates it); until then restrict it with: chmod 600 " + path},
        {0660, 0, kUsers, "users", true, shared},
        {0644, 0, kUsers, "users", true, shared},
        {0650, 0, kUsers, "users", true, shared},
        {0644, kDaemon, kUsers, "users", false, loose},
        {0660, 0, kUsers, "codekeep-no-such-group", false, loose},
        {0604, 0, 0, "users", true, loose},
    };
    // Each row sets owner, group and mode, then reads with the given group and root-owned flag; an
    // empty problem means the text is returned. Traced rows: 0640 root:root with group users is
    // refused with two alternative fixes. 0600 owned by daemon is read when root ownership is not
    // required, but refused once it is. Group write (0660), other read (0644) or group execute
    // (0650) give the chmod 640 advice.
    for (const auto& c : cases) {
        ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const auto f = readSharedFile(path, c.shareWith, c.rootOwned);
        EXPECT_EQ(f.problem, c.problem) << std::oct << c.mode << std::dec << " " << c.owner << ":" << c.group;
        EXPECT_EQ(f.text, c.problem.empty() ? "k = v\n" : "");
    }
}

TEST(SharedFile, AUserOutsideTheGroupIsToldWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to change user";
    TempDir dir;
    // mkdtemp makes the folder 0700, so without this the user nobody could not reach the file at
    // all. 0711 lets nobody pass through the folder without listing it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    const std::string path = dir.file("site.conf");
    std::ofstream(path) << "k = v\n";
    ASSERT_EQ(chown(path.c_str(), 0, kUsers), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // What user nobody (not in the group) is told.
    auto asNobody = [&](const std::string& group) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // Supplementary groups and the group id are dropped before the user id, because once
            // the process runs as nobody it may no longer change them.
            if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(3);
            const auto f = readSharedFile(path, group, true);
            const std::string out = f.problem + (f.text.empty() ? "" : "|text");
            // _exit keeps the child from running the parent's exit handlers and flushing buffers
            // it copied in the fork.
            _exit(write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 4);
        }
        // The parent closes its write end so that read() returns 0 once the child exits. Otherwise
        // the loop would wait forever.
        close(fds[1]);
        std::string got;
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return got;
    };
    EXPECT_EQ(asNobody("users"), "cannot be read: Permission denied (user nobody is not in the group users: "
                                 "adduser nobody users, then sign in again)");
    EXPECT_EQ(asNobody("codekeep-no-such-group"),
              "cannot be read: Permission denied (the group codekeep-no-such-group does not exist: the codekeep "
              "package creates it)");
    // The same file made readable for nobody's group is read.
    ASSERT_EQ(chown(path.c_str(), 0, kNoGroup), 0);
    EXPECT_EQ(asNobody("nogroup"), "|text");
}

}  // namespace
