// deviv-admin backup and restore: a backup taken from the test servers while writes run is
// restored onto fresh servers of its own ($CODEKEEP_BACKUP_DB_DIR), which then hold every write
// committed up to the backup's snapshot and none after it; a server holding data and a damaged
// file are refused with one line and nothing changed.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "admin/admin_file.h"
#include "db/error.h"
#include "tests/admin/admin_fixture.h"
#include "signin/signin.h"

using namespace testsupport;

namespace {

using admintest::Outcome;

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

class BackupDb : public admintest::AdminDb {
protected:
    void SetUp() override {
        AdminDb::SetUp();
        const char* dir = std::getenv("CODEKEEP_BACKUP_DB_DIR");
        ASSERT_TRUE(dir && *dir) << "CODEKEEP_BACKUP_DB_DIR names the fresh servers";
        spareFile_ = std::string(dir) + "/admin.cnf";
    }

    Outcome onSpare(std::vector<std::string> args) {
        args.insert(args.begin(), {"--admin-file", spareFile_, "--host", kPrimary});
        return admin(args);
    }

    std::unique_ptr<db::Connection> spare(const std::string& host = kPrimary) {
        const auto login = deviv_admin::readAdminFile(spareFile_);
        auto c = std::make_unique<db::Connection>("spare");
        c->hostName = host;
        c->port = login.port;
        c->user = login.user;
        c->password = login.password;
        c->connect();
        return c;
    }

    // The codes of the writer's employees on a server, in order.
    static std::vector<std::string> records(db::Connection& c) {
        const db::RowSet rows =
            c.select("SELECT hr_m_code FROM zevidi.hr_members WHERE hr_m_name = 'bk-writer' ORDER BY hr_m_code");
        std::vector<std::string> out;
        for (std::size_t r = 0; r < rows.rowCount(); ++r) out.emplace_back(rows.cell(r, 0));
        return out;
    }

    // A whole backup of the test servers as they are now.
    std::string takeBackup(const std::string& name) {
        const std::string file = tmp_.file(name);
        const Outcome r = admin({"backup", file});
        EXPECT_EQ(r.rc, 0) << r.err;
        return file;
    }

    std::string spareFile_;
};

TEST_F(BackupDb, BackupUnderWritesRestoresEveryWriteUpToItsSnapshotOntoFreshServers) {
    adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('BK1', '백업')");
    adminExecute("INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_use_yn) VALUES ('B01', '백업직급', 'Y')");
    {
        auto primary = adminConnection();
        vela::enrol(*primary, {"zevidi"}, "BK1", "Bk-pass-1!");
    }

    // Each write is acknowledged with the GTID of its commit; the backup names the GTID of its
    // snapshot, so the writes it must hold are exactly those at or below it.
    struct Write {
        std::string statement;
        long long seq;
    };
    std::vector<Write> acked;
    std::mutex ackedMutex;
    std::atomic<bool> stop{false};
    std::string writerError;
    std::thread writer([&] {
        try {
            auto c = adminConnection();
            for (int i = 0; !stop; ++i) {
                const std::string statement = fmt::format("w{:06}", i);
                c->execute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('" + statement +
                           "', 'bk-writer')");
                const std::string gtid = scalar(*c, "SELECT @@last_gtid").value_or("");
                const long long seq = std::stoll(gtid.substr(gtid.rfind('-') + 1));
                std::lock_guard lock(ackedMutex);
                acked.push_back({statement, seq});
            }
        } catch (const std::exception& e) {
            writerError = e.what();
        }
    });
    auto ackedCount = [&] {
        std::lock_guard lock(ackedMutex);
        return acked.size();
    };
    ASSERT_TRUE(waitFor([&] { return ackedCount() >= 50 || !writerError.empty(); })) << "the writer did not start";
    const std::size_t before = ackedCount();
    const std::string file = tmp_.file("site.backup");
    const Outcome backup = admin({"backup", file});
    const std::size_t during = ackedCount();
    waitFor([&] { return ackedCount() >= during + 20 || !writerError.empty(); });
    stop = true;
    writer.join();
    ASSERT_EQ(writerError, "");
    ASSERT_EQ(backup.rc, 0) << backup.err;
    EXPECT_GT(during, before) << "no write was acknowledged while the backup ran";

    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(backup.out, m, std::regex("snapshot at GTID \\d+-\\d+-(\\d+)"))) << backup.out;
    const long long snapshot = std::stoll(m[1]);
    std::vector<std::string> expected;
    bool anyAfter = false;
    for (const auto& w : acked) {
        if (w.seq <= snapshot) expected.push_back(w.statement);
        else anyAfter = true;
    }
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(anyAfter) << "every write came before the snapshot";

    // An existing file is replaced only when asked.
    const Outcome again = admin({"backup", file});
    EXPECT_EQ(again.rc, 1);
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;

    const Outcome restore = onSpare({"restore", file});
    ASSERT_EQ(restore.rc, 0) << restore.err;
    EXPECT_NE(restore.out.find("deviv-admin accounts"), std::string::npos) << restore.out;
    auto target = spare();
    EXPECT_EQ(records(*target), expected) << "the restore differs from the snapshot (GTID seq " << snapshot << ")";
    EXPECT_EQ(scalar(*target, "SELECT hr_po_name FROM zevidi.hr_position WHERE hr_po_code = 'B01'"), "백업직급");
    // The employee's own account came back with its sign-in key: he signs in on the fresh servers.
    const unsigned sparePort = deviv_admin::readAdminFile(spareFile_).port;
    EXPECT_EQ(vela::signIn({kPrimary, sparePort, "zevidi"}, "BK1", "Bk-pass-1!"), std::optional<std::string>("백업"));
    // The restore went through the binary log: the fresh replicas have it too.
    auto replica = spare(kReplica1);
    // (The replica drops and makes each table again as it applies the restore.)
    EXPECT_TRUE(waitFor([&] {
        try {
            return records(*replica) == expected;
        } catch (const db::Error&) {
            return false;
        }
    }));

    // The servers now hold data: a second restore is refused, one line, nothing changed.
    target->execute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('x-kept', 'bk-writer')");
    const Outcome refused = onSpare({"restore", file});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_EQ(lines(refused.err), 1) << refused.err;
    EXPECT_NE(refused.err.find("already holds data"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(records(*target).back(), "x-kept");

    const Outcome forced = onSpare({"restore", "--force", file});
    ASSERT_EQ(forced.rc, 0) << forced.err;
    EXPECT_EQ(records(*target), expected);
}

TEST_F(BackupDb, DamagedOrForeignFilesAreRefusedBeforeAnythingIsRestored) {
    const std::string good = slurp(takeBackup("good.backup"));
    ASSERT_GT(good.size(), 1000u);
    auto mid = good.size() / 2;
    while (good[mid - 1] == '\n') ++mid;   // cut inside a line
    std::string flipped = good;
    flipped[mid] = static_cast<char>(flipped[mid] ^ 0x20);
    std::string noTrailer = good.substr(0, good.rfind("-- codekeep backup end"));
    struct Case {
        const char* name;
        std::string text;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"cut in half", good.substr(0, mid), "cut off"},
        {"cut at a line's end", noTrailer, "closing line is missing"},
        {"one byte changed", flipped, "checksum"},
        {"empty", "", "does not begin"},
        {"a plain dump", good.substr(good.find('\n', good.find('\n') + 1) + 1), "does not begin"},
    };
    // A mark on the spare servers that any restore with --force would take away.
    auto target = spare();
    target->execute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('x-mark', 'bk-writer')");
    const auto before = records(*target);
    for (const auto& c : cases) {
        const std::string file = tmp_.file("damaged.backup");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const Outcome r = onSpare({"restore", "--force", file});
        EXPECT_EQ(r.rc, 1) << c.name;
        EXPECT_EQ(lines(r.err), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("nothing was restored"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(records(*target), before) << c.name;
    }
    const Outcome missing = onSpare({"restore", tmp_.file("no-such.backup")});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.err.find("cannot be read"), std::string::npos) << missing.err;
}

}  // namespace
