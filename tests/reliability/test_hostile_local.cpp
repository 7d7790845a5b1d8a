// Hostile input that needs no server: the launcher record's short texts with wrong length bytes
// and garbage, record names and objects that are not the launcher's, the program started on a
// record of garbage, the site settings file, and the hexadecimal reader under mutation.
#include <fcntl.h>
#include <sys/mman.h>

#include <random>

#include "gateway/fuzz/hex_oracle.h"
#include "site/site.h"
#include "record/vela_record.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/support.h"

using namespace std::string_literals;

namespace {

// Garbage of several kinds for the 255 characters of a short text.
void fill(ShortText& f, std::mt19937& rng, int kind) {
    for (std::size_t i = 0; i < sizeof f.chars; ++i) {
        char& c = f.chars[i];
        switch (kind % 5) {
            case 0: c = static_cast<char>(rng()); break;                    // anything
            case 1: c = static_cast<char>(0x80 | (rng() & 0x3F)); break;    // continuation bytes only
            case 2: c = "\xEA\xB0\x80"[i % 3]; break;                        // Hangul, cut by the length
            case 3: c = static_cast<char>(rng() % 2 ? 0 : 0xFF); break;     // NULs and 0xFF
            default: c = "'\"\\;\n\r\t#-*/"[rng() % 12];                      // SQL and line breaks
        }
    }
}

bool validUtf8Prefix(const std::string& t) { return vela_sql_deviv::hex_oracle::validUtf8(t); }

}  // namespace

TEST(HostileRecord, ShortTextsWithWrongLengthBytesReadAsWholeCharacters) {
    std::mt19937 rng(20180426);
    int tried = 0, cut = 0;
    for (int len = 0; len < 256; ++len) {
        for (int kind = 0; kind < 5; ++kind) {
            ShortText f{};
            fill(f, rng, kind);
            f.len = static_cast<std::uint8_t>(len);
            const std::string t = toText(f);
            ++tried;
            ASSERT_LE(t.size(), static_cast<std::size_t>(len));
            EXPECT_EQ(t, std::string(f.chars, t.size()));
            if (t.size() < static_cast<std::size_t>(len)) ++cut;
            // Valid UTF-8 stays valid: a character cut at the end is dropped, not half kept.
            if (kind == 2) {
                EXPECT_TRUE(validUtf8Prefix(t)) << len;
            }
        }
    }
    // Writing: nothing of an older value stays, a long text is cut at a character boundary.
    ShortText f{};
    fill(f, rng, 0);
    setText(f, {});
    EXPECT_EQ(f.len, 0);
    EXPECT_EQ(std::string(f.chars, sizeof f.chars), std::string(sizeof f.chars, '\0'));
    std::string hangul;
    for (int i = 0; i < 100; ++i) hangul += "가";
    setText(f, hangul);
    EXPECT_EQ(f.len, 255);
    EXPECT_EQ(toText(f), hangul.substr(0, 255));
    setText(f, std::string(300, '\x80'));
    EXPECT_EQ(toText(f).size(), f.len);
    reltest::figures("hostile record_texts", {{"tried", tried}, {"cut_to_whole_characters", cut}, {"crashed", 0}});
}

TEST(HostileRecord, OnlyThePrivateRecordOfTheRightSizeIsMapped) {
    const std::string base = "/vela-reliability-" + std::to_string(getpid());
    auto makeObject = [](const std::string& name, off_t size, mode_t mode) {
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        EXPECT_GE(fd, 0) << name;
        fchmod(fd, mode);
        EXPECT_EQ(ftruncate(fd, size), 0);
        close(fd);
    };
    makeObject(base + "-small", 100, 0600);
    makeObject(base + "-large", kVelaRecordSize + 1, 0600);
    makeObject(base + "-shared", kVelaRecordSize, 0644);
    vela::RecordOwner good;

    const std::vector<std::string> names = {
        "", "/", "relative-name", "/../../etc/passwd", "/a/b", "/" + std::string(300, 'x'), base + "-missing",
        base + "-small", base + "-large", base + "-shared", "/dev/shm" + good.name(), "\xff\xfe", "/vela\n-x",
    };
    int tried = 0, refused = 0;
    for (const std::string& name : names) {
        ++tried;
        testsupport::ScopedEnv env(kVelaRecordEnv, name);
        TVelaDllData* rec = reinterpret_cast<TVelaDllData*>(1);
        GetVelaData(&rec);
        EXPECT_EQ(rec, nullptr) << name;
        refused += rec == nullptr;
    }
    {
        testsupport::ScopedEnv env(kVelaRecordEnv, good.name());
        TVelaDllData* rec = nullptr;
        GetVelaData(&rec);
        EXPECT_NE(rec, nullptr);
    }
    for (const char* suffix : {"-small", "-large", "-shared"}) shm_unlink((base + suffix).c_str());
    reltest::figures("hostile record_names", {{"tried", tried}, {"refused", refused}, {"crashed", 0}});
}

// The real program started on a record of garbage: it refuses or stops with its message, gives its
// slot back when asked to close, and never crashes. Its message box waits for the user; the
// launcher ends such a program after its grace period, and so does this test.
TEST(HostileRecord, TheProgramOnAGarbageRecordRefusesOrStopsAndFreesItsSlot) {
    testsupport::TempDir tmp;
    platform::SiteSettings s = vela_sql_deviv::generateSecrets();
    s.set("servers.port", "1");   // nothing listens there
    testsupport::addDemoManager(s);
    const std::string settings = tmp.file("site.conf");
    testsupport::writeSettings(s, settings);

    std::mt19937 rng(4242);
    int tried = 0, alive = 0, slotsFreed = 0;
    for (int variant = 0; variant < 3; ++variant) {
        vela::RecordOwner owner;
        TVelaDllData& rec = owner.data();
        auto* raw = reinterpret_cast<unsigned char*>(&rec);
        for (std::size_t i = 0; i < sizeof rec; ++i) raw[i] = static_cast<unsigned char>(rng());
        // The texts the program reads all say 255 characters; the numbers are a launcher's, or garbage.
        for (ShortText* t : {&rec.DBHost_1st, &rec.DBName_1st, &rec.DBLogin_1st, &rec.DBPassword_1st, &rec.mpst_code,
                             &rec.mpst_name, &rec.prompt_ab})
            t->len = 255;
        const int slot = variant == 2 ? 7 : 1 + variant;
        velaStore(rec.Main_Handle, static_cast<std::int32_t>(getpid()));
        velaStore(rec.SvrConn, variant == 0 ? 1 : static_cast<std::int32_t>(rng()));
        velaStore(rec.menuclick, slot);
        velaStore(rec.ProgramCount, 1);
        velaStore(rec.Handle1, 0);
        velaStore(rec.Handle2, 0);
        velaStore(rec.Handle3, 0);
        if (ShortText* name = vela::slotProgram(rec, slot)) setText(*name, "codekeep.exe");

        ++tried;
        testsupport::Child program({CODEKEEP_EXE}, tmp.path().string(),
                               {std::string(kVelaRecordEnv) + "=" + owner.name(), "CODEKEEP_SETTINGS=" + settings,
                                "CODEKEEP_REGISTRY=" + tmp.file("registry"), "QT_QPA_PLATFORM=offscreen",
                                "XDG_RUNTIME_DIR=" + tmp.file("xdg"), reltest::lsanOptions(testsupport::sourceDir())});
        // Its reservation taken, the program shows its refusal or its stop.
        EXPECT_TRUE(testsupport::waitFor([&] { return velaLoad(rec.menuclick) == 0; })) << program.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        kill(program.pid(), SIGTERM);
        const bool freed = testsupport::waitFor(
            [&] {
                return velaLoad(rec.ProgramCount) == 0 && velaLoad(rec.Handle1) == 0 && velaLoad(rec.Handle2) == 0 &&
                       velaLoad(rec.Handle3) == 0;
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(freed) << "variant " << variant;
        slotsFreed += freed;
        // Still there (its box open) or ended normally; never a crash.
        const bool running = waitpid(program.pid(), nullptr, WNOHANG) == 0;
        if (running) {
            ++alive;
            kill(program.pid(), SIGKILL);
        }
        const int rc = program.wait(std::chrono::seconds(20));
        EXPECT_TRUE(running || rc == 0 || rc == 1) << "variant " << variant << " ended with " << rc;
        EXPECT_FALSE(reltest::sanitizerReport(program.err())) << program.err();
    }
    reltest::figures("hostile garbage_record",
                     {{"tried", tried}, {"slots_freed", slotsFreed}, {"waiting_on_message", alive}, {"crashed", 0}});
}

TEST(HostileSettings, BadFilesAreRefusedNamingTheLineOrKeyNeverTheValue) {
    const std::string secret = "S3CR3T-VALUE";
    const std::vector<std::string> texts = {
        "cipher.multiplier = " + secret + "\n",                       // not a number (refused on use)
        "logins.general_user = '" + secret + "\\\"\n",               // quotes and backslashes are kept
        "key without equals " + secret + "\n",
        "= " + secret + "\n",
        "bad key! = " + secret + "\n",
        "\xff\xfe = " + secret + "\n",
        "[section\nkey = " + secret + "\n",
        "[bad section!]\nkey = " + secret + "\n",
        "a = 1\na = " + secret + "\n",
        "a = x\0"s + secret + "\n",
        "a = " + secret + "\r\nb = 2\r\n",
        "a = " + std::string(1 << 20, 'v') + secret + "\n",
        std::string(100000, '\n') + "z = " + secret + "\n",
        "site.no_such_item = " + secret + "\n",
        "servers.port = 99999" + secret + "\n",
        "site.check_alphabet = ABC" + secret + "\n",
        "site.group_1.overrides = ==,," + secret + "\n",
        "site.group_1.servers = /" + secret + "\n",
        "scramble.marker = " + secret + "\n",
        "# only a comment " + secret,
    };
    int tried = 0, refused = 0, accepted = 0;
    for (const std::string& text : texts) {
        ++tried;
        try {
            platform::SiteSettings s = platform::SiteSettings::parse(text);
            // Values are used where they belong: the keys that the program checks refuse them then.
            platform::setSiteSettings(s);
            vela_sql_deviv::site();
            if (s.get("cipher.multiplier")) vela_sql_deviv::cipherConstants();
            if (s.get("scramble.marker")) vela_sql_deviv::scrambleRule();
            ++accepted;
        } catch (const platform::SettingsError& e) {
            ++refused;
            EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find_first_of("'l"), std::string::npos) << e.what();
        }
    }
    // A file that others may read is refused before it is read.
    testsupport::TempDir tmp;
    const std::string path = tmp.file("site.conf");
    testsupport::writeSettings(vela_sql_deviv::generateSecrets(), path);
    chmod(path.c_str(), 0644);
    ++tried;
    try {
        platform::SiteSettings::load(path);
        ADD_FAILURE() << "a readable settings file was loaded";
    } catch (const platform::SettingsError& e) {
        ++refused;
        EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
    }
    ++tried;
    EXPECT_THROW(platform::SiteSettings::load(tmp.path().string()), platform::SettingsError);
    ++refused;
    platform::setSiteSettings(platform::SiteSettings());
    EXPECT_GT(refused, 0);
    reltest::figures("hostile settings",
                     {{"tried", tried}, {"refused", refused}, {"accepted", accepted}, {"crashed", 0}});
}

// The hexadecimal reader on mutated login and permission texts, judged by the fuzzer's oracle.
TEST(HostileHex, MutatedHexadecimalTextsAreReadOrRefusedAsPromised) {
    using namespace vela_sql_deviv;
    hex_oracle::installSettings();
    const std::vector<std::string> seeds = {
        "\x12\x34" "5375", "\x00\x00@QRS@5A37K5Z1"s, "\xc4\x0a" "a1b2c3d4e5f6", "\xff\xff" "5G", "\x50\x42가가",
        "\x01\x02\xc3\x28\xa0\xa1", "\x31\x32", "\x10\x20" + Encrypt("[sel(zevidi-hr_position)]", 0x1020),
        "\xab\xcd" + DailyLogin("base_login_1", 0xabcd),
    };
    const std::string pieces = "0123456789abcdefABCDEFgGzZ@QRS@\x80\xff\xc3\x00 \n,"s;
    std::mt19937 rng(20180426);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    int tried = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string s = seeds[pick(seeds.size())];
        for (std::size_t edits = 1 + pick(4); edits > 0; --edits) {
            const std::size_t at = pick(s.size() + 1);
            switch (pick(4)) {
                case 0: s.insert(at, 1, pieces[pick(pieces.size())]); break;
                case 1: s.erase(at, pick(6)); break;
                case 2: s.insert(at, seeds[pick(seeds.size())].substr(2)); break;
                default:
                    if (at < s.size()) s[at] = static_cast<char>(s[at] ^ (1 << pick(8)));
            }
        }
        ++tried;
        refused += hex_oracle::refused(s);
        ASSERT_EQ(hex_oracle::violation(s), "") << "round " << round;
    }
    reltest::figures("hostile hex_reader", {{"tried", tried}, {"refused", refused}, {"crashed", 0}});
}
