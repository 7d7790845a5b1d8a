#pragma once
// Test support: the database servers of the test run (a primary on 127.0.0.1 and read-only
// replicas on 127.0.0.2 and 127.0.0.3, one port), admin access, ordinary accounts, server
// stop/kill/start, temporary folders, environment overrides and child processes.
//
// The servers are found through $CODEKEEP_DB_DIR (its "port" file and "root.cnf", root's login
// for the tests' own set-up; deviv-admin uses "admin.cnf"), which the CTest fixture sets.
// Linking this library also makes that port db::Connection's default port.
// Every helper throws (std::runtime_error or db::Error) with a clear message on failure.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "platform/settings.h"

namespace testsupport {

inline const std::string kPrimary = "127.0.0.1";
inline const std::string kReplica1 = "127.0.0.2";
inline const std::string kReplica2 = "127.0.0.3";
inline const std::vector<std::string> kReplicas = {kReplica1, kReplica2};
// A standalone server whose table names fold to lower case, started on request.
inline const std::string kFolded = "127.0.0.4";

// The repository root ($CODEKEEP_SOURCE_DIR, else the one this library was built from).
std::string sourceDir();
// $CODEKEEP_DB_DIR; throws when unset.
std::string dbDir();
unsigned dbPort();
// The servers of $CODEKEEP_DB_DIR are the nodes of a Galera cluster (db-servers start --cluster):
// every node takes writes, and "the replicas" are the two nodes besides 127.0.0.1.
bool isCluster();
struct Login {
    std::string user, password;
};
Login adminLogin();
// Sets db::Connection's default port to the test servers' port (done on load when known).
void useTestServers();

// A connected admin connection to one server. Never use it for writes on a replica: an admin
// write there breaks replication.
std::unique_ptr<db::Connection> adminConnection(const std::string& host = kPrimary,
                                                const std::string& database = {});
// A connected connection as any account; properties such as "bind=127.0.0.2" may be added.
std::unique_ptr<db::Connection> connectAs(const std::string& user, const std::string& password,
                                          const std::string& host = kPrimary, const std::string& database = {},
                                          std::vector<std::string> extraProperties = {});
// Runs one statement as admin on a server (the primary by default); a statement on the primary
// has reached every replica that answers before this returns.
void adminExecute(std::string_view sql, const std::string& host = kPrimary);
// First cell of the first row (nullopt for NULL or no row).
std::optional<std::string> scalar(db::Connection& c, std::string_view sql);

// A clean state: every table of zevidi, velabase and pointsdb emptied, databases and accounts
// made by tests dropped, all three servers running and the replicas caught up.
void resetDatabase();
// Waits until both replicas have applied everything the primary has logged so far.
void waitForReplicas(int timeoutSeconds = 30);

// An ordinary (non-admin) account, replaced when it exists, e.g.
// The server's native hash of a password, quoted, made here as deviv-admin makes it: asking the
// server for it would put the password in its logs.
std::string nativePasswordHash(const std::string& password);

// createAccount("clerk", "pw", {"SELECT, INSERT ON zevidi.*"}). Reaches the replicas before return.
void createAccount(const std::string& user, const std::string& password, const std::vector<std::string>& grants,
                   const std::string& host = "127.%");
void dropAccount(const std::string& user, const std::string& host = "127.%");

// One server at a time, through scripts/db-servers. stopServer shuts down cleanly, killServer
// kills at once (SIGKILL, as a crash), startServer starts it again and waits until it answers
// (a replica also until it has caught up, when the primary runs).
void stopServer(const std::string& host);
void killServer(const std::string& host);
void startServer(const std::string& host);
// The name-folding server on kFolded: started fresh (schema, admin login), and stopped and removed.
void startFoldedServer();
void stopFoldedServer();
// Starts whichever of the three servers does not answer.
void ensureServersRunning();

// A fixture for database tests: a clean state before each test.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override { resetDatabase(); }
};

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const noexcept { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Sets (or with nullopt unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The test site's staff: the demo employee in the rosters that the built-in site data leaves empty.
inline void addDemoManager(platform::SiteSettings& s) {
    s.set("site.privileged_staff", "[2018000001]=데모관리자");
    s.set("site.test_write_roster", "[2018000001]=데모관리자");
}

// Settings as the site file holds them, in a new file of mode 0600.
void writeSettings(const platform::SiteSettings& s, const std::string& path);

// The whole of a file, byte for byte ("" when it cannot be read).
std::string slurp(const std::string& path);

// Polls until `pred` holds; false when it still does not after `limit`.
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A child process with its standard input on a pipe and its output in files in `dir`; `env`
// entries ("NAME=value") are added to its environment. Killed at the end if still running.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& dir, const std::vector<std::string>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void write(const std::string& s);
    void closeInput();
    // Exit status, or 128 + signal; a child still running after the limit is killed (-1).
    int wait(std::chrono::seconds limit = std::chrono::seconds(60));
    std::string out() const { return slurp(outFile_); }
    std::string err() const { return slurp(errFile_); }
    const std::string& outFile() const { return outFile_; }
    const std::string& errFile() const { return errFile_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::string outFile_, errFile_;
};

// The shared record of a running launcher, found through its process id ("" when there is none).
std::string recordOf(pid_t launcher);

}  // namespace testsupport
