// The launcher's session with real child processes: the record it fills, three programs in
// three slots, the refused fourth, a program that dies without closing, a program that
// cannot start, and the record gone with the launcher.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "launcher/launcher.h"
#include "platform/registry.h"
#include "tests/launcher/loopback_session.h"
#include "tests/support/support.h"

namespace {

using launchertest::loopbackSession;
// The fake child deletes its hand-over value under this same name once it has started, unless
// FAKE_KEEP_HANDOVER is 1.
constexpr const char* kKey = launchertest::kFakeChildKey;

// The launcher's own steps take milliseconds: ten seconds is ample.
template <class Pred>
bool waitFor(Pred pred) {
    return testsupport::waitFor(pred, std::chrono::seconds(10));
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test process gets its own directory, so parallel runs never share a registry file;
        // TearDown removes it with everything inside.
        dir_ = std::filesystem::temp_directory_path() / ("vela-launcher-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        registry_ = (dir_ / "registry").string();
        // The fake child opens platform::Registry() with no path, so it finds this file only
        // through the variable; the launcher gets the same file through registryPath.
        setenv("CODEKEEP_REGISTRY", registry_.c_str(), 1);   // the children's registry too
        // A value left set by another test would make every fake child keep its hand-over.
        unsetenv("FAKE_KEEP_HANDOVER");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Every launcher of one test writes its messages into the same out_, which the tests search
    // for refusals and reclaim notices.
    std::unique_ptr<vela::Launcher> make(std::string program = FAKE_CHILD) {
        auto l = std::make_unique<vela::Launcher>(loopbackSession(), std::move(program), out_);
        l->registryPath = registry_;
        l->handOverTimeout = std::chrono::seconds(5);
        return l;
    }

    std::filesystem::path dir_;
    std::string registry_;
    std::ostringstream out_;
};

TEST(ProgramKey, NamedAsTheProgramNamesItself) {
    // A path gives its last component, lowercased, with .exe added. A name already ending in .exe,
    // in any case, is only lowercased, and a name with another final suffix is kept as it is.
    EXPECT_EQ(vela::programKey("/opt/app/codekeep"), "codekeep.exe");
    EXPECT_EQ(vela::programKey("CodeKeep.EXE"), "codekeep.exe");
    EXPECT_EQ(vela::programKey("/x/y/tool.exe.bak"), "tool.exe.bak");
}

// The launcher's window names a program as the clerk knows it; one it does not know, by its key.
TEST(ProgramKey, TitleIsTheProgramsKoreanName) {
    EXPECT_EQ(vela::programTitle(vela::programKey("/opt/app/codekeep")), "HR인사코드정보");
    // A key with no known title is shown as the key itself, and an empty key gives an empty title.
    EXPECT_EQ(vela::programTitle("fake_child.exe"), "fake_child.exe");
    EXPECT_EQ(vela::programTitle(""), "");
}

TEST_F(LauncherTest, FillsTheRecordForItsChildren) {
    auto l = make();
    const TVelaDllData& rec = l->record();
    // Main_Handle is the launcher's own process, here the test process.
    EXPECT_EQ(rec.Main_Handle, getpid());
    // SvrConn mirrors Session::server, and the _1st to _3rd fields follow servers[0] to
    // servers[2].
    EXPECT_EQ(rec.SvrConn, 2);
    EXPECT_EQ(toText(rec.DBHost_1st), "127.0.0.1");
    EXPECT_EQ(toText(rec.DBHost_3rd), "127.0.0.3");
    EXPECT_EQ(toText(rec.DBName_2nd), "zevidi");
    EXPECT_EQ(toText(rec.DBLogin_2nd), "user2");
    EXPECT_EQ(toText(rec.DBPassword_3rd), "pass3");
    // The protocol is filled in although the session carries none.
    EXPECT_EQ(toText(rec.DBProtocol_1st), "mysql-5");
    EXPECT_EQ(toText(rec.mpst_code), "E1001");
    EXPECT_EQ(toText(rec.mpst_name), "홍길동");
    EXPECT_EQ(toText(rec.prompt_ab), "D");
    // Before any start, nothing is reserved and nothing is counted.
    EXPECT_EQ(rec.menuclick, 0);
    EXPECT_EQ(rec.ProgramCount, 0);
}

TEST_F(LauncherTest, HandsOverTheServerListInTheRegistry) {
    setenv("FAKE_KEEP_HANDOVER", "1", 1);
    auto l = make();
    // The fake child keeps its hand-over here, so the value outlives this timeout; start must
    // still report success.
    l->handOverTimeout = std::chrono::milliseconds(50);
    ASSERT_TRUE(l->start());
    EXPECT_EQ(platform::Registry(registry_).readString(vela::kHandOverKey, kKey),
              "[127.0.0.1][127.0.0.2][127.0.0.3]");
    l->closeAll();
    // Nothing is left for a later start by hand.
    EXPECT_FALSE(platform::Registry(registry_).valueExists(vela::kHandOverKey, kKey));
}

TEST_F(LauncherTest, ThreeProgramsInThreeSlotsAndTheFourthIsRefused) {
    auto l = make();
    TVelaDllData& rec = l->record();
    // The nth start takes slot n, because every earlier slot is still held.
    for (int slot = 1; slot <= 3; ++slot) {
        ASSERT_TRUE(l->start());
        const pid_t pid = l->startedPids().back();
        // The child writes its pid into its slot after start has returned, so the test waits for
        // it instead of checking at once.
        EXPECT_TRUE(waitFor([&] { return *vela::slotHandle(rec, slot) == pid; })) << "slot " << slot;
        EXPECT_EQ(toText(*vela::slotProgram(rec, slot)), kKey);
        EXPECT_EQ(rec.menuclick, 0) << "the reservation was taken";
        // With FAKE_KEEP_HANDOVER unset, each child deletes the hand-over value after taking it.
        EXPECT_FALSE(platform::Registry(registry_).valueExists(vela::kHandOverKey, kKey));
    }
    EXPECT_EQ(rec.ProgramCount, 3);
    EXPECT_EQ(l->running(), 3);

    // With all three slots held, start fails and writes the refusal, changing neither the count
    // nor the reservation.
    EXPECT_FALSE(l->start());
    EXPECT_NE(out_.str().find(vela::kMsgAllSlotsTaken), std::string::npos);
    EXPECT_EQ(rec.ProgramCount, 3);
    EXPECT_EQ(rec.menuclick, 0);
    EXPECT_EQ(l->running(), 3);

    l->closeAll();
    EXPECT_EQ(l->running(), 0);
    EXPECT_EQ(rec.ProgramCount, 0);
    // Each fake child clears its own slot and count when it closes, so the launcher never has to
    // write a reclaim notice.
    EXPECT_EQ(out_.str().find("슬롯을 회수"), std::string::npos) << "each program gave its slot back itself";
    for (int slot = 1; slot <= 3; ++slot) EXPECT_TRUE(vela::slotFree(rec, slot)) << slot;
}

TEST_F(LauncherTest, SlotOfAProgramThatDiedWithoutClosingIsTakenBack) {
    auto l = make();
    TVelaDllData& rec = l->record();
    ASSERT_TRUE(l->start());
    ASSERT_TRUE(l->start());
    // Waiting until the second child has published itself makes SIGKILL hit a program that holds
    // slot 2, rather than one still at its reservation.
    ASSERT_TRUE(waitFor([&] { return rec.Handle2 != 0; }));
    const pid_t second = l->startedPids()[1];
    kill(second, SIGKILL);
    // SIGKILL skips the child's own release, so only poll can notice the death and free slot 2.
    ASSERT_TRUE(waitFor([&] { l->poll(); return l->running() == 1; }));
    EXPECT_TRUE(vela::slotFree(rec, 2));
    EXPECT_EQ(rec.ProgramCount, 1);
    EXPECT_NE(out_.str().find("2번 슬롯을 회수"), std::string::npos) << out_.str();
    // The freed slot is handed out again.
    ASSERT_TRUE(l->start());
    // Slot 2 is the lowest free slot, so the third start reuses it while slot 1 stays held.
    EXPECT_TRUE(waitFor([&] { return rec.Handle2 == l->startedPids().back(); }));
    EXPECT_EQ(rec.ProgramCount, 2);
    l->closeAll();
    EXPECT_EQ(rec.ProgramCount, 0);
}

TEST_F(LauncherTest, ProgramThatCannotStartLeavesNothingReserved) {
    // This path lies inside the test directory and does not exist, so the child cannot be started.
    auto l = make((dir_ / "no-such-program").string());
    EXPECT_FALSE(l->start());
    EXPECT_NE(out_.str().find("no-such-program"), std::string::npos);
    const TVelaDllData& rec = l->record();
    EXPECT_EQ(rec.menuclick, 0);
    EXPECT_EQ(rec.ProgramCount, 0);
    // The failed start leaves no reservation, count or slot behind.
    EXPECT_TRUE(vela::slotFree(rec, 1));
}

TEST_F(LauncherTest, RecordGoesWithTheLauncher) {
    std::string name;
    {
        auto l = make();
        name = l->recordName();
        ASSERT_TRUE(l->start());
        // While the launcher lives, its record can be opened as a POSIX shared memory object by
        // name.
        const int fd = shm_open(name.c_str(), O_RDONLY, 0);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
    }   // asks the running program to close first
    // Destroying the launcher removes the object's name, so opening it fails.
    EXPECT_EQ(shm_open(name.c_str(), O_RDONLY, 0), -1);
}

TEST_F(LauncherTest, RefusesAServerListTheProgramWouldNotAccept) {
    vela::Session s = loopbackSession();
    // Hosts such as "a" are refused when the launcher is constructed.
    for (auto& srv : s.servers) srv.host = "a";
    EXPECT_THROW(vela::Launcher(s, FAKE_CHILD, out_), std::invalid_argument);
    s = loopbackSession();
    // The server number must be 1 to 3, so 4 throws.
    s.server = 4;
    EXPECT_THROW(vela::Launcher(s, FAKE_CHILD, out_), std::invalid_argument);
}

}  // namespace
