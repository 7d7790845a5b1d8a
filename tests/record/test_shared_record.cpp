// The launcher record: layout, short texts, how a child finds it and how slots are handed out.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "record/vela_record.h"

namespace {

// Sets $VELA_RECORD for one test and restores the absence afterwards.
struct RecordEnv {
    explicit RecordEnv(const std::string& name) { setenv(kVelaRecordEnv, name.c_str(), 1); }
    ~RecordEnv() { unsetenv(kVelaRecordEnv); }
};

TVelaDllData* lookup() {
    TVelaDllData* p = reinterpret_cast<TVelaDllData*>(0x1);
    GetVelaData(&p);
    return p;
}

// A hand-made shared memory object, for records the launcher would never create.
struct RawShm {
    std::string name;
    RawShm(const char* n, mode_t mode, off_t size) : name(n) {
        shm_unlink(n);
        const int fd = shm_open(n, O_RDWR | O_CREAT | O_EXCL, mode);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(fchmod(fd, mode), 0);
        EXPECT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    ~RawShm() { shm_unlink(name.c_str()); }
};

TEST(RecordLayout, SizeAndByteOffsetsAsTheLauncherWritesThem) {
    EXPECT_EQ(sizeof(TVelaDllData), 23072u);
    TVelaDllData rec{};
    auto at = [&](const void* field) {
        return static_cast<const char*>(field) - reinterpret_cast<const char*>(&rec);
    };
    // Spot checks through addresses, beside the compile-time checks of every field.
    EXPECT_EQ(at(&rec.SvrConn), 4100);
    EXPECT_EQ(at(&rec.menuclick), 7708);
    EXPECT_EQ(at(&rec.DBProtocol_13rd), 22816);
    EXPECT_EQ(at(&rec.DBProtocol_13rd) + 256, 23072);
    // A short text is stored as length byte then characters.
    setText(rec.mpst_code, "E1234");
    const auto* raw = reinterpret_cast<const unsigned char*>(&rec);
    EXPECT_EQ(raw[5660], 5);
    EXPECT_EQ(std::memcmp(raw + 5661, "E1234", 5), 0);
}

TEST(ShortTextField, RoundTripsAndCutsAtCharacterBoundaries) {
    const std::string hangul = "직급";   // 3 bytes per character
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"codekeep.exe", "codekeep.exe"},
        {"HR인사코드정보", "HR인사코드정보"},
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(300, 'a'), std::string(255, 'a')},
        // 85 Hangul characters are 255 bytes; 86 do not fit and the 86th is dropped whole.
        {[&] { std::string s; for (int i = 0; i < 43; ++i) s += hangul; return s; }(),
         [&] { std::string s; for (int i = 0; i < 42; ++i) s += hangul; return s + "직"; }()},
        // A character straddling byte 255 is left out whole.
        {"a" + std::string(253, 'b') + "한", "a" + std::string(253, 'b')},
    };
    for (const auto& c : cases) {
        ShortText f;
        std::memset(&f, 0x7f, sizeof f);
        setText(f, c.in);
        EXPECT_EQ(toText(f), c.out) << c.in.size();
        EXPECT_EQ(f.len, c.out.size());
        for (std::size_t i = f.len; i < sizeof f.chars; ++i) ASSERT_EQ(f.chars[i], 0) << "stale byte at " << i;
    }
}

TEST(ShortTextField, ForeignContentIsReadSafely) {
    ShortText f{};
    std::memset(f.chars, 'z', sizeof f.chars);
    f.len = 255;
    EXPECT_EQ(toText(f), std::string(255, 'z'));
    // A writer that cut a character in half: the broken tail is not handed on.
    setText(f, "ab한");
    f.len = 4;
    EXPECT_EQ(toText(f), "ab");
    f.len = 0;
    EXPECT_EQ(toText(f), "");
}

TEST(GetVelaData, NoRecordWithoutTheLaunchersEnvironment) {
    unsetenv(kVelaRecordEnv);
    EXPECT_EQ(lookup(), nullptr);
    GetVelaData(nullptr);   // harmless
    const char* bad[] = {"", "norecord", "/", "/a/b", "/vela-does-not-exist"};
    for (const char* name : bad) {
        RecordEnv env(name);
        EXPECT_EQ(lookup(), nullptr) << name;
    }
}

TEST(GetVelaData, RefusesObjectsThatAreNotAPrivateRecord) {
    {
        RawShm wrongSize("/vela-test-size", 0600, 4096);
        RecordEnv env(wrongSize.name);
        EXPECT_EQ(lookup(), nullptr);
    }
    {
        RawShm readable("/vela-test-mode", 0640, sizeof(TVelaDllData));
        RecordEnv env(readable.name);
        EXPECT_EQ(lookup(), nullptr);
    }
    if (geteuid() == 0) {   // only root can give an object to someone else
        RawShm foreign("/vela-test-owner", 0600, sizeof(TVelaDllData));
        const int fd = shm_open(foreign.name.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchown(fd, 12345, 12345), 0);
        close(fd);
        RecordEnv env(foreign.name);
        EXPECT_EQ(lookup(), nullptr);
    }
}

TEST(GetVelaData, MapsTheLaunchersRecordInPlace) {
    vela::RecordOwner owner;
    struct stat st {};
    const int fd = shm_open(owner.name().c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 23072);

    RecordEnv env(owner.name());
    TVelaDllData* rec = lookup();
    ASSERT_NE(rec, nullptr);
    EXPECT_NE(rec, &owner.data());   // the program's own mapping of the same pages
    EXPECT_EQ(lookup(), rec);        // asked again: the same address
    owner.data().Main_Handle = 4711;
    setText(owner.data().mpst_name, "홍길동");
    EXPECT_EQ(rec->Main_Handle, 4711);
    EXPECT_EQ(toText(rec->mpst_name), "홍길동");
    rec->menuclick = 0;
    rec->ProgramCount = 7;
    EXPECT_EQ(owner.data().ProgramCount, 7);

    // Once the launcher removed the name, the program keeps its pages; new lookups fail.
    const std::string name = owner.name();
    owner.remove();
    EXPECT_EQ(rec->Main_Handle, 4711);
    EXPECT_EQ(shm_open(name.c_str(), O_RDONLY, 0), -1);
}

TEST(RecordOwner, NamesAreUniqueAndRemovedWithTheOwner) {
    std::string first;
    {
        vela::RecordOwner a, b;
        EXPECT_NE(a.name(), b.name());
        first = a.name();
        const auto* raw = reinterpret_cast<const unsigned char*>(&a.data());
        for (std::size_t i = 0; i < sizeof(TVelaDllData); ++i) ASSERT_EQ(raw[i], 0) << i;
    }
    errno = 0;
    EXPECT_EQ(shm_open(first.c_str(), O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A record as the launcher with process id pid leaves it, a login filled in, and mapped as a
// program of that launcher maps it.
struct LeftRecord : RawShm {
    TVelaDllData* rec = nullptr;
    LeftRecord(pid_t pid, const std::string& tag)
        : RawShm(("/vela-" + std::to_string(geteuid()) + "-" + std::to_string(pid) + "-" + tag).c_str(), 0600,
                 sizeof(TVelaDllData)) {
        RecordEnv env(name);
        rec = lookup();
        EXPECT_NE(rec, nullptr);
        if (rec) setText(rec->DBPassword_1st, "day-password");
    }
};

bool exists(const std::string& name) {
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

// A process that waits until it is killed, standing in for a launcher.
pid_t standIn() {
    const pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    return pid;
}

TEST(RecordOwner, RecordsOfLaunchersThatDiedAreClearedAndRemoved) {
    // Both launchers are alive while their records are made: a new launcher in another test
    // process may sweep at any moment, and must leave them alone until one dies.
    const pid_t crashed = standIn(), alive = standIn();
    const LeftRecord dead(crashed, "crashed"), live(alive, "running");
    ASSERT_NE(dead.rec, nullptr);
    kill(crashed, SIGKILL);
    ASSERT_EQ(waitpid(crashed, nullptr, 0), crashed);

    { vela::RecordOwner fresh; }
    EXPECT_FALSE(exists(dead.name));
    // The program of the dead launcher keeps its pages, but no login outlives its launcher.
    EXPECT_EQ(toText(dead.rec->DBPassword_1st), "");
    EXPECT_TRUE(exists(live.name));

    kill(alive, SIGKILL);
    waitpid(alive, nullptr, 0);
}

TEST(Slots, ReservedInOrderUntilAllThreeAreTaken) {
    vela::RecordOwner owner;
    TVelaDllData& rec = owner.data();
    for (int want = 1; want <= 3; ++want) {
        EXPECT_EQ(vela::reserveSlot(rec, "codekeep.exe"), want);
        EXPECT_EQ(rec.menuclick, want);
        EXPECT_EQ(rec.ProgramCount, want);
        EXPECT_EQ(toText(*vela::slotProgram(rec, want)), "codekeep.exe");
        rec.menuclick = 0;   // the child consumed it
    }
    EXPECT_EQ(vela::reserveSlot(rec, "codekeep.exe"), 0);
    EXPECT_EQ(rec.menuclick, 0);
    EXPECT_EQ(rec.ProgramCount, 3);

    // A slot freed by its program (handle and name cleared) is handed out again.
    rec.Handle2 = 0;
    rec.Program2.len = 0;
    rec.ProgramCount -= 1;
    EXPECT_EQ(vela::reserveSlot(rec, "codekeep.exe"), 2);

    // A program that ended without closing: the launcher gives its slot back.
    rec.Handle3 = 999;
    vela::releaseSlot(rec, 3);
    EXPECT_TRUE(vela::slotFree(rec, 3));
    EXPECT_EQ(rec.ProgramCount, 2);
    vela::releaseSlot(rec, 4);   // not a slot: nothing happens
    EXPECT_EQ(rec.ProgramCount, 2);
    EXPECT_FALSE(vela::slotFree(rec, 0));
}

}  // namespace
