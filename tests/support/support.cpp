/*
 * Support code for tests that run against local database servers: the port, the run mode and the
 * admin login are read from files under $CODEKEEP_DB_DIR, and every connection is built by
 * connectAs. Helpers that change state on the primary then wait for the replicas: by binlog GTID
 * position on plain replication, or by a causal read on each node of a cluster. resetDatabase
 * combines these to give each DbTest a clean state, and starting and stopping servers goes through
 * scripts/db-servers. A static initialiser sets db::Connection's default port when the library is
 * loaded. The rest are process helpers: a temporary folder, a scoped environment variable, a
 * settings writer and a forked child with piped input and captured output.
 */
#include "tests/support/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include "admin/accounts.h"
#include "db/error.h"
#include "db/query.h"

#ifndef CODEKEEP_SOURCE_DIR_DEFAULT
// Fallback repository root when the build defines none: the working directory.
#define CODEKEEP_SOURCE_DIR_DEFAULT "."
#endif

namespace testsupport {

namespace {

// The schemas the tests own. resetDatabase keeps these and the server's system schemas, drops
// every other database, and clears the views and tables of these.
const char* const kSchemas[] = {"zevidi", "velabase", "pointsdb", "accesslog", "accessarchive"};

// Throws instead of returning empty, so dbPort, adminLogin and isCluster see the path in the
// error.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    if (!in) throw std::runtime_error("cannot read " + p.string() + " (are the test servers started?)");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Strips spaces, tabs, CR and LF at both ends, so " 3306\n" gives "3306"; an all-blank string
// gives "".
std::string trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

using db::literal;

// Each part goes through db::literal and the two are joined by @, the account form that CREATE
// USER, DROP USER and GRANT take.
std::string account(const std::string& user, const std::string& host) { return literal(user) + "@" + literal(host); }

// Only the primary and the two replicas pass; kFolded and any other host are refused before the
// script runs.
void checkHost(const std::string& host) {
    if (host != kPrimary && host != kReplica1 && host != kReplica2)
        throw std::runtime_error("not a test server: '" + host + "'");
}

// Runs scripts/db-servers with the given arguments; throws with its output on failure.
void dbServers(const std::string& args) {
    // The script path is single-quoted for the shell, so a source directory with spaces works;
    // args are passed as they are, and stderr is merged so the error message carries all output.
    const std::string cmd = "'" + sourceDir() + "/scripts/db-servers' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + cmd);
    std::string out;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // pclose gives the wait status: a pclose error, death by a signal or any nonzero exit code
    // counts as failure.
    const int status = pclose(p);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("db-servers " + args + " failed:\n" + out);
}

// A server counts as up when an admin connection succeeds within connectAs's 5 s connect timeout;
// any error, a bad login included, counts as down.
bool answers(const std::string& host) {
    try {
        adminConnection(host);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// How catchUp treats a replica it cannot connect to: Skip moves on to the next one, Fail rethrows
// the connection error.
enum class ReplicaDown { Skip, Fail };

// On a cluster, a read with wsrep_sync_wait waits until its node has applied everything the
// cluster committed before it.
void catchUpNodes(ReplicaDown down) {
    for (const auto& r : kReplicas) {
        std::unique_ptr<db::Connection> node;
        try {
            node = adminConnection(r);
        } catch (const std::exception&) {
            if (down == ReplicaDown::Skip) continue;
            throw;
        }
        node->execute("SET SESSION wsrep_sync_wait = 1");   // bounded by the provider's causal read timeout
        scalar(*node, "SELECT 1");
    }
}

// Waits until the replicas have applied what primary has logged so far. A replica that does not
// answer is skipped or, with Fail, an error like one that does not catch up in time.
void catchUp(db::Connection& primary, ReplicaDown down, int timeoutSeconds) {
    // On a cluster the GTID wait is not used and timeoutSeconds plays no part; each node is caught
    // up by a causal read instead.
    if (isCluster()) return catchUpNodes(down);
    const auto pos = scalar(primary, "SELECT @@gtid_binlog_pos");
    for (const auto& r : kReplicas) {
        std::unique_ptr<db::Connection> replica;
        try {
            replica = adminConnection(r);
        } catch (const std::exception&) {
            if (down == ReplicaDown::Skip) continue;
            throw;
        }
        // MASTER_GTID_WAIT blocks up to timeoutSeconds and returns 0 once the replica has reached
        // pos, or -1 on timeout; any result other than "0", NULL included, is treated as not
        // caught up.
        const auto done = scalar(*replica, "SELECT MASTER_GTID_WAIT(" + literal(pos.value_or("")) + ", " +
                                               std::to_string(timeoutSeconds) + ")");
        if (done != "0")
            throw std::runtime_error("replica " + r + " did not reach " + pos.value_or("") + " within " +
                                     std::to_string(timeoutSeconds) + " s");
    }
}

// Runs at static initialisation in any program that links this library: when $CODEKEEP_DB_DIR is
// set, db::Connection's default port becomes the test servers' port. The bool itself is never
// read.
[[maybe_unused]] const bool portApplied = [] {
    try {
        if (std::getenv("CODEKEEP_DB_DIR")) useTestServers();
    } catch (const std::exception&) {
        // No servers in this run; database tests will say so when they connect.
    }
    return true;
}();

}  // namespace

std::string sourceDir() {
    const char* env = std::getenv("CODEKEEP_SOURCE_DIR");
    // An empty variable counts as unset.
    return env && *env ? env : CODEKEEP_SOURCE_DIR_DEFAULT;
}

std::string dbDir() {
    const char* env = std::getenv("CODEKEEP_DB_DIR");
    // An empty value is refused like a missing one.
    if (!env || !*env) throw std::runtime_error("CODEKEEP_DB_DIR is not set; run the tests through ctest");
    return env;
}

bool isCluster() {
    try {
        // Only a mode file holding "cluster" selects cluster mode; a missing file, an unset
        // $CODEKEEP_DB_DIR or any other content means ordinary replication.
        return trim(readFile(std::filesystem::path(dbDir()) / "mode")) == "cluster";
    } catch (const std::exception&) {
        return false;
    }
}

unsigned dbPort() {
    const std::string text = trim(readFile(std::filesystem::path(dbDir()) / "port"));
    try {
        std::size_t used = 0;
        const unsigned long port = std::stoul(text, &used);
        // stoul must consume the whole trimmed text and yield 1 to 65535. "3306" passes; "3306x",
        // "0" and "70000" fall through to the throw, as do stoul's own exceptions.
        if (used == text.size() && port > 0 && port <= 65535) return static_cast<unsigned>(port);
    } catch (const std::exception&) {
    }
    throw std::runtime_error("no valid port in " + dbDir() + "/port");
}

Login adminLogin() {
    // Reads key = value lines. Lines without '=' are skipped, and a later user or password line
    // overrides an earlier one.
    std::istringstream in(readFile(std::filesystem::path(dbDir()) / "root.cnf"));
    Login login;
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "user") login.user = value;
        if (key == "password") login.password = value;
    }
    // An empty password is accepted; only a missing user is an error.
    if (login.user.empty()) throw std::runtime_error("no admin user in " + dbDir() + "/root.cnf");
    return login;
}

void useTestServers() { db::Connection::setDefaultPort(dbPort()); }

std::unique_ptr<db::Connection> connectAs(const std::string& user, const std::string& password,
                                          const std::string& host, const std::string& database,
                                          std::vector<std::string> extraProperties) {
    auto c = std::make_unique<db::Connection>("test");
    c->hostName = host;
    // The port file is read again on every call, not taken from the default set at load.
    c->port = dbPort();
    c->user = user;
    c->password = password;
    c->database = database;
    c->properties = {"codepage=utf8mb4", "connect_timeout=5"};
    // The fixed properties come first, then the caller's in their given order.
    for (auto& p : extraProperties) c->properties.push_back(std::move(p));
    c->connect();
    return c;
}

std::unique_ptr<db::Connection> adminConnection(const std::string& host, const std::string& database) {
    // root.cnf is read again for every connection.
    const Login a = adminLogin();
    auto c = connectAs(a.user, a.password, host, database);
    c->setName("admin");
    return c;
}

void adminExecute(std::string_view sql, const std::string& host) {
    auto c = adminConnection(host);
    // Only a statement on the primary is waited for. Replicas that do not answer are skipped, and
    // each replica's wait is bounded at 30 s.
    c->execute(sql);
    // The gateway reads from a replica after nine: a change must be there before the test goes on.
    if (host == kPrimary) catchUp(*c, ReplicaDown::Skip, 30);
}

std::optional<std::string> scalar(db::Connection& c, std::string_view sql) {
    const db::RowSet rows = c.select(sql);
    // No rows, no columns and a NULL first cell all give nullopt, so callers cannot tell them
    // apart; COUNT(*) gives "0", not nullopt.
    if (rows.rowCount() == 0 || rows.columnCount() == 0 || rows.isNull(0, 0)) return std::nullopt;
    return std::string(rows.cell(0, 0));
}

// Unlike adminExecute, this treats a replica that cannot be reached as an error.
void waitForReplicas(int timeoutSeconds) { catchUp(*adminConnection(kPrimary), ReplicaDown::Fail, timeoutSeconds); }

void ensureServersRunning() {
    // Stops checking at the first server that does not answer; the script is then run with "start"
    // and no host.
    if (answers(kPrimary) && answers(kReplica1) && answers(kReplica2)) return;
    dbServers("start");
}

void resetDatabase() {
    ensureServersRunning();
    auto c = adminConnection(kPrimary);
    std::string inList;
    // Builds the quoted, comma-separated list of kSchemas for the IN clauses below.
    for (const char* s : kSchemas) inList += std::string(inList.empty() ? "" : ",") + literal(s);

    const db::RowSet extraDbs = c->select(
        "SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT IN (" + inList +
        ", 'mysql', 'information_schema', 'performance_schema', 'sys')");
    for (std::size_t i = 0; i < extraDbs.rowCount(); ++i)
        c->execute("DROP DATABASE `" + std::string(extraDbs.cell(i, 0)) + "`");

    // Every account except the set-up ones is removed. Rows with is_role 'Y' are roles and are
    // dropped by name alone; all others are dropped as user@host.
    const db::RowSet accounts = c->select(
        "SELECT user, host, is_role FROM mysql.user WHERE user NOT IN ('root', 'repl', 'mariadb.sys', 'deviv_admin')");
    for (std::size_t i = 0; i < accounts.rowCount(); ++i) {
        const std::string user(accounts.cell(i, 0)), host(accounts.cell(i, 1));
        if (accounts.cell(i, 2) == "Y")
            c->execute("DROP ROLE " + literal(user));
        else
            c->execute("DROP USER " + account(user, host));
    }

    // The servers refuse a password an account had before, also after it was dropped.
    if (scalar(*c, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'mysql' AND "
                   "table_name = 'password_reuse_check_history'") == "1")
        c->execute("DELETE FROM mysql.password_reuse_check_history");

    // Views are made by tests (the employees' own view); the schema has none.
    const db::RowSet views = c->select("SELECT table_schema, table_name FROM information_schema.tables "
                                       "WHERE table_type = 'VIEW' AND table_schema IN (" + inList + ")");
    // Views are dropped before the tables are emptied.
    for (std::size_t i = 0; i < views.rowCount(); ++i)
        c->execute("DROP VIEW `" + std::string(views.cell(i, 0)) + "`.`" + std::string(views.cell(i, 1)) + "`");

    const db::RowSet tables = c->select(
        "SELECT table_schema, table_name FROM information_schema.tables WHERE table_type = 'BASE TABLE' "
        "AND table_schema IN (" + inList + ") AND NOT (table_schema = 'velabase' AND table_name = 'schema_version')");
    // With foreign key checks off for this session, tables can be emptied in any order.
    // velabase.schema_version is left out of the list above, so its rows survive.
    c->execute("SET SESSION foreign_key_checks = 0");
    for (std::size_t i = 0; i < tables.rowCount(); ++i)
        c->execute("DELETE FROM `" + std::string(tables.cell(i, 0)) + "`.`" + std::string(tables.cell(i, 1)) + "`");
    // The drops and deletes ran only on the primary; the replicas must have them before the test
    // starts.
    waitForReplicas();
}

std::string nativePasswordHash(const std::string& password) { return deviv_admin::passwordHash(password); }

void createAccount(const std::string& user, const std::string& password, const std::vector<std::string>& grants,
                   const std::string& host) {
    auto c = adminConnection(kPrimary);
    // By its hash: the servers' password policy judges only passwords given in the clear, and
    // tests choose short ones.
    c->execute("CREATE OR REPLACE USER " + account(user, host) + " IDENTIFIED BY PASSWORD " +
               nativePasswordHash(password));
    // Each grant text is inserted as given, for example "SELECT, INSERT ON zevidi.*".
    for (const auto& g : grants) c->execute("GRANT " + g + " TO " + account(user, host));
    waitForReplicas();
}

void dropAccount(const std::string& user, const std::string& host) {
    // adminExecute already waits, skipping replicas that do not answer; the second wait fails if a
    // replica cannot be reached.
    adminExecute("DROP USER IF EXISTS " + account(user, host));
    waitForReplicas();
}

void stopServer(const std::string& host) {
    checkHost(host);
    dbServers("stop-one " + host);
}

void killServer(const std::string& host) {
    checkHost(host);
    dbServers("kill-one " + host);
}

void startServer(const std::string& host) {
    checkHost(host);
    dbServers("start-one " + host);
}

// No checkHost here: the script's start-folded and stop-folded commands take no host argument.
void startFoldedServer() { dbServers("start-folded"); }
void stopFoldedServer() { dbServers("stop-folded"); }

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so the string's own buffer becomes the
    // folder name.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/codekeep-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder from " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Uses the error_code overload so the destructor never throws; a folder that is already gone
    // is ignored.
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is saved before the change. An unset variable leaves old_ empty, so the
    // destructor unsets the variable rather than restoring it.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

void writeSettings(const platform::SiteSettings& s, const std::string& path) {
    std::string text;
    // Writes one "key = value" line per key, in keys() order; every key that keys() lists must
    // have a value for get to be dereferenced.
    for (const auto& key : s.keys()) text += key + " = " + *s.get(key) + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // gtest's ASSERT macros return from this void function on failure, giving a fatal test failure
    // rather than an exception.
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

std::string slurp(const std::string& path) {
    // No error check: a file that cannot be read yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Child::Child(const std::vector<std::string>& args, const std::string& dir, const std::vector<std::string>& env) {
    static int counter = 0;
    // The pid and a per-process counter keep file names apart for several children in one folder,
    // e.g. child-4711-1.out and child-4711-1.out.err.
    outFile_ = dir + "/child-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".out";
    errFile_ = outFile_ + ".err";
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        // The pipe's read end becomes stdin, and both original ends are closed, so the child sees
        // end of input once the parent closes its write end.
        dup2(fds[0], 0);
        ::close(fds[0]);
        ::close(fds[1]);
        const int o = ::open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        // These putenv calls change only the forked child's copy of the environment, which execv
        // then passes on.
        for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does no PATH search, so args[0] must be a path to the program. If exec fails, the
        // child exits with 127.
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(fds[0]);
    // The parent keeps only the write end, which write and closeInput use.
    in_ = fds[1];
}

Child::~Child() {
    // Input is closed first; then a child that has not been waited for is killed and reaped, so no
    // zombie is left.
    closeInput();
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Child::write(const std::string& s) {
    ASSERT_EQ(::write(in_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

void Child::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

int Child::wait(std::chrono::seconds limit) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    // Polls every 10 ms with WNOHANG until the child exits or the limit passes; pid_ is set to -1
    // either way, so the destructor kills nothing.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    // Exit code 3 gives 3; death by SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string recordOf(pid_t launcher) {
    // Records are /dev/shm entries named vela-<euid>-<launcher pid>-…. The name is returned with a
    // leading slash, the form shm_open takes. When several match, the last one readdir lists wins.
    const std::string prefix = "vela-" + std::to_string(geteuid()) + "-" + std::to_string(launcher) + "-";
    std::string found;
    if (DIR* d = opendir("/dev/shm")) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) found = "/" + std::string(e->d_name);
        closedir(d);
    }
    return found;
}

}  // namespace testsupport
