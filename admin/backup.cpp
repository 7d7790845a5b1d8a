/*
 * Implements the backup and restore subcommands. A backup lists the server's databases other than
 * its own, runs mariadb-dump into a private temporary file beside the target, appends statements
 * that recreate the employees' accounts, strips DEFINER clauses, and ends the file with a trailer
 * holding the body's SHA-256 and byte length before syncing it and renaming it into place. A
 * restore reads the whole file and checks its header, trailer, length and checksum. It then checks
 * the server for the sign-in plugin and for data already held, and only then feeds the file to the
 * mariadb client. Both tools receive the admin login through runClient's option pipe.
 */
#include "admin/backup.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "admin/admin_error.h"
#include "admin/control.h"
#include "signin/signin.h"

// posix_spawnp needs the environment passed explicitly; this is the process's own, so the client
// tools inherit it unchanged.
extern char** environ;

namespace deviv_admin {

namespace {

// The server's own databases; everything else on it is the site's.
const std::set<std::string> kServerDatabases = {"mysql", "information_schema", "performance_schema", "sys"};

// Owns one descriptor and closes it on destruction. Copying is deleted so that a descriptor is
// closed only once. reset leaves -1 behind, so calling it again, or destroying the object
// afterwards, does nothing.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Reads errno as it stands, so it must be called right after the failing call, before anything
// else can change errno.
std::string sysError(const std::string& what) { return what + ": " + std::strerror(errno); }

// write may take fewer bytes than offered, so the loop repeats until the view is empty. If 100
// bytes are offered and 60 are written, the next pass writes the remaining 40. An interrupted call
// is retried; any other failure throws an error naming `path`.
void writeAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw AdminError(sysError("cannot write " + path));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads from the descriptor's current offset in 64 KiB chunks until read returns 0 at end of file.
// Callers that reread a file must seek back to the start first.
std::string readAll(int fd, const std::string& path) {
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw AdminError(sysError("cannot read " + path));
        if (n == 0) return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

// Uses OpenSSL's one-shot digest and writes the result as lowercase hex, two characters per byte,
// so SHA-256 gives 64 characters. The same function writes the trailer and checks it in damage, so
// both sides always compare text in this one format.
std::string sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1)
        throw AdminError("cannot compute the backup's checksum");
    std::string hex;
    for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// An option file value in double quotes, as the client tools read it.
std::string optionValue(const std::string& v) {
    // Backslash and double quote are each escaped with a backslash, so a"b becomes "a\"b" and a\b
    // becomes "a\\b".
    std::string q = "\"";
    for (char c : v) {
        if (c == '\\' || c == '"') q += '\\';
        q += c;
    }
    return q + "\"";
}

// Host and port are copied from the primary connection, so the tools reach the same server whose
// admin rights Session already checked.
struct Target {
    std::string host;
    unsigned port = 0;
};

// Runs one of the server's client tools against the target. The admin login reaches it through
// a pipe read as its option file, so that no command line, environment or file on disk shows it.
// Answers the exit status; the tool's error output is left in `errors`.
int runClient(const std::string& tool, std::vector<std::string> args, const AdminLogin& login, const Target& target,
              int stdinFd, int stdoutFd, std::string& errors) {
    // Both pipes are close-on-exec, so the child keeps only the copies that the file actions place
    // on descriptors 0 to 3. dup2 clears the close-on-exec flag on those copies.
    int optPipe[2], errPipe[2];
    if (::pipe2(optPipe, O_CLOEXEC) != 0) throw AdminError(sysError("cannot start " + tool));
    Fd optRead(optPipe[0]), optWrite(optPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) throw AdminError(sysError("cannot start " + tool));
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);
    // Small enough for the pipe's buffer: written whole before the tool starts.
    writeAll(optWrite.fd, "[client]\nuser=" + optionValue(login.user) + "\npassword=" + optionValue(login.password) + "\n",
             "the option pipe");
    // The parent's write end must be closed, or the tool reading /dev/fd/3 would never see end of
    // file and would wait for more options.
    optWrite.reset();

    // The client tools accept --defaults-file only as their first option. --protocol=TCP keeps a
    // host named localhost from being reached through a socket instead of the given port.
    std::vector<std::string> argv = {tool, "--defaults-file=/dev/fd/3", "--host=" + target.host,
                                     "--port=" + std::to_string(target.port), "--protocol=TCP"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // These pointers point into the strings of `argv`, which must stay unchanged until the spawn
    // has copied them.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
    posix_spawn_file_actions_adddup2(&actions, optRead.fd, 3);
    pid_t pid = 0;
    // posix_spawnp searches PATH for the tool. It returns its error code directly rather than
    // through errno, which is why strerror takes `rc`.
    const int rc = posix_spawnp(&pid, tool.c_str(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (rc == ENOENT)
            throw AdminError(tool + " is not installed (it comes with the Debian package mariadb-client)");
        throw AdminError("cannot start " + tool + ": " + std::strerror(rc));
    }
    // The parent drops its own copies here. Otherwise its open write end of the error pipe would
    // keep readAll waiting after the child exits.
    optRead.reset();
    errWrite.reset();
    // The error output is drained before waiting, because a child writing more than the pipe holds
    // would block and never exit.
    errors = readAll(errRead.fd, tool + "'s errors");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by a signal is reported shell-style, as 128 plus the signal number, so signal
    // 9 gives 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The server's error in a tool's error output (the client frames the statement with dashes
// before it), else its first line that says something.
std::string firstError(const std::string& errors) {
    // Takes the text from "ERROR " up to its line's end, for example "ERROR 1045 (28000): Access
    // denied ...". Without such text it returns the first line holding something other than
    // spaces, tabs, carriage returns or dashes that does not start with "Warning". If there is
    // none, it returns "no message".
    if (const auto e = errors.find("ERROR "); e != std::string::npos)
        return errors.substr(e, errors.find('\n', e) == std::string::npos ? std::string::npos
                                                                         : errors.find('\n', e) - e);
    std::size_t pos = 0;
    while (pos < errors.size()) {
        auto end = errors.find('\n', pos);
        if (end == std::string::npos) end = errors.size();
        std::string line = errors.substr(pos, end - pos);
        if (line.find_first_not_of(" \t\r-") != std::string::npos && line.rfind("Warning", 0) != 0) return line;
        pos = end + 1;
    }
    return "no message";
}

// The first call of primary() connects and checks the admin login's rights, so the target is only
// ever a checked server.
Target targetOf(Session& s) {
    db::Connection& c = s.primary();
    return {c.hostName, c.port};
}

// Returns the first column of every row, or nothing for an empty result. Callers that use .at(0)
// on the result throw std::out_of_range when no row came back.
std::vector<std::string> column(db::Connection& c, const std::string& sql) {
    const db::RowSet rows = c.select(sql);
    std::vector<std::string> out;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) out.emplace_back(rows.cell(r, 0));
    return out;
}

// The employees' accounts, by their name's prefix ("_" taken as itself).
std::string employeeAccountFilter() {
    std::string pattern;
    for (const char* p = vela::kEmployeePrefix; *p; ++p) {
        if (*p == '_' || *p == '%') pattern += '\\';
        pattern += *p;
    }
    return "User LIKE " + db::literal(pattern + "%");
}

// Each backquote is doubled inside backquotes, so a`b becomes `a``b`.
std::string quoteName(const std::string& name) {
    std::string q = "`";
    for (char c : name) {
        if (c == '`') q += '`';
        q += c;
    }
    return q + "`";
}

// The employees' server accounts (name and sign-in key, and their one grant), as statements
// that make them again on a fresh server.
std::pair<std::string, std::size_t> employeeAccounts(db::Connection& c) {
    const db::RowSet rows =
        c.select("SELECT User, Host FROM mysql.user WHERE " + employeeAccountFilter() + " ORDER BY User, Host");
    std::string sql;
    std::size_t n = 0;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        const std::string user(rows.cell(r, 0)), host(rows.cell(r, 1));
        const std::string acct = db::literal(user) + "@" + db::literal(host);
        std::string create = column(c, "SHOW CREATE USER " + acct).at(0);
        if (create.rfind("CREATE USER ", 0) == 0) create.replace(0, 12, "CREATE OR REPLACE USER ");
        sql += create + ";\n";
        // USAGE on *.* only repeats the sign-in that CREATE USER made, and would need a global right.
        for (const auto& grant : column(c, "SHOW GRANTS FOR " + acct))
            if (grant.rfind("GRANT USAGE ON *.* ", 0) != 0) sql += grant + ";\n";
        ++n;
    }
    return {sql, n};
}

// gmtime_r fills a local struct rather than shared static storage. The text has the form
// YYYY-MM-DD HH:MM:SS UTC.
std::string utcNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

// The snapshot's position as mariadb-dump records it ("-- SET GLOBAL gtid_slave_pos='0-1-57';").
std::string snapshotGtid(const std::string& dump) {
    const std::string mark = "-- SET GLOBAL gtid_slave_pos='";
    const auto p = dump.rfind(mark);
    if (p == std::string::npos) return {};
    const auto b = p + mark.size();
    const auto e = dump.find('\'', b);
    return e == std::string::npos ? std::string() : dump.substr(b, e - b);
}

// The end of a backquoted name starting at `pos` (doubled backquotes inside), or npos.
std::size_t endOfName(const std::string& text, std::size_t pos) {
    if (pos >= text.size() || text[pos] != '`') return std::string::npos;
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] != '`') continue;
        if (i + 1 < text.size() && text[i + 1] == '`') ++i;
        else return i + 1;
    }
    return std::string::npos;
}

// Views and routines without their DEFINER clause: a restore makes the restoring login their
// definer, which needs no right to act as another account (the login that took the backup may
// not exist where it is restored).
std::string withoutDefiners(std::string text) {
    const std::string mark = "DEFINER=`";
    for (auto p = text.find(mark); p != std::string::npos; p = text.find(mark, p)) {
        const auto user = endOfName(text, p + mark.size() - 1);
        if (user == std::string::npos || user >= text.size() || text[user] != '@') {
            p += mark.size();
            continue;
        }
        auto end = endOfName(text, user + 1);
        if (end == std::string::npos) {
            p += mark.size();
            continue;
        }
        if (end < text.size() && text[end] == ' ') ++end;
        // After the erase, `p` stays where it was, so the next search starts at the text that
        // followed the clause.
        text.erase(p, end - p);
    }
    return text;
}

// Splits on commas and drops empty pieces, so "a,,b," gives {a, b} and an empty string gives
// nothing. The loop ends when `pos` passes size() after the last piece.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto end = text.find(',', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

class BackupCommand : public Command {
public:
    BackupCommand()
        : Command("backup",
                  "write the site's databases and employees' server accounts to a private file, from one "
                  "consistent snapshot taken while the site runs (mariadb-dump)") {}
    void declare(CLI::App& sub) override {
        sub.add_option("file", file_, "the backup file to write (mode 0600)")->required();
        sub.add_flag("--force", force_, "replace an existing file");
    }
    int run(Session& s) override {
        namespace fs = std::filesystem;
        const fs::path path = fs::absolute(file_);
        std::error_code ec;
        // symlink_status makes a dangling symlink count as existing. With `ec`, a failed status
        // check counts as absent instead of throwing.
        if (fs::exists(fs::symlink_status(path, ec)) && !force_) {
            s.err << "deviv-admin: backup file " << path.string()
                  << " exists: give another name, or --force to replace it\n";
            return 1;
        }
        db::Connection& primary = s.primary();
        const Target target = targetOf(s);
        std::vector<std::string> databases;
        for (const auto& d : column(primary, "SHOW DATABASES"))
            if (!kServerDatabases.count(d)) databases.push_back(d);
        if (databases.empty()) {
            s.err << "deviv-admin: " << target.host << " holds no database of the site; nothing to back up\n";
            return 1;
        }
        // The header lists the databases separated by commas on one line, and restore splits that
        // line on commas. A name containing either a comma or a newline could not be read back.
        for (const auto& d : databases)
            if (d.find_first_of(",\n") != std::string::npos)
                throw AdminError("database name '" + d + "' cannot be listed in a backup");
        // --master-data is used only when the server's binary log is on, because the dump tool
        // refuses that option without one.
        const bool binlog = column(primary, "SELECT @@log_bin").at(0) == "1";

        // Written beside the target and renamed at the end: a failed run leaves no backup that
        // looks whole, and an existing one is replaced only by a complete file.
        std::string tmpl = path.string() + ".partial-XXXXXX";
        // mkostemp fills in the X's with a unique name and creates the file exclusively. `tmpl`
        // then holds the actual name, which `tmp` keeps for renaming and cleanup.
        Fd out(::mkostemp(tmpl.data(), O_CLOEXEC));
        if (out.fd < 0) throw AdminError(sysError("cannot create a file beside " + path.string()));
        const std::string tmp = tmpl;
        try {
            if (::fchmod(out.fd, 0600) != 0) throw AdminError(sysError("cannot make " + tmp + " private"));
            std::string list;
            for (const auto& d : databases) list += (list.empty() ? "" : ",") + d;
            // The first line starts with kBackupHeader followed by the database list. damage later
            // reads the databases back from this line.
            writeAll(out.fd, std::string(kBackupHeader) + list + "\n-- from " + target.host + ":" +
                                 std::to_string(target.port) + " at " + utcNow() + "\n",
                     tmp);
            // One transaction's snapshot for every InnoDB table; the GTID and binary log position
            // of that snapshot are recorded as comments.
            // No LOCK TABLES in the file: a restore needs no right for them.
            std::vector<std::string> args = {"--single-transaction", "--routines", "--triggers", "--skip-add-locks",
                                             "--hex-blob", "--default-character-set=utf8mb4"};
            if (binlog) {
                // With the value 2, the binary log position is written as a comment. --gtid adds
                // the commented gtid_slave_pos line that snapshotGtid reads.
                args.push_back("--master-data=2");
                args.push_back("--gtid");
            }
            args.push_back("--databases");
            args.insert(args.end(), databases.begin(), databases.end());
            // The dump reads nothing from its standard input, so /dev/null replaces it and the
            // tool cannot wait on a terminal.
            Fd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            std::string errors;
            // The dump writes straight into the temporary file, after the header, at the
            // descriptor's current offset.
            const int rc = runClient("mariadb-dump", args, s.adminLogin(), target, devnull.fd, out.fd, errors);
            if (rc != 0) throw AdminError("mariadb-dump failed (exit " + std::to_string(rc) + "): " +
                                          s.clean(firstError(errors)));
            // The accounts come from a separate query on the primary after the dump finishes, so
            // they are outside the dump's transaction snapshot.
            const auto [accounts, accountCount] = employeeAccounts(primary);
            writeAll(out.fd, "\n-- employees' server accounts (" + std::to_string(accountCount) + ")\n" + accounts, tmp);

            // The whole file, made of header, dump and accounts, is read back into memory so the
            // definers can be stripped and the checksum computed over exactly the bytes kept.
            if (::lseek(out.fd, 0, SEEK_SET) != 0) throw AdminError(sysError("cannot read back " + tmp));
            const std::string body = withoutDefiners(readAll(out.fd, tmp));
            // The file is truncated and rewritten, so it holds exactly `body` followed by the
            // trailer. damage later checks that the trailer's length equals the offset where the
            // trailer line starts.
            if (::ftruncate(out.fd, 0) != 0 || ::lseek(out.fd, 0, SEEK_SET) != 0)
                throw AdminError(sysError("cannot write " + tmp));
            writeAll(out.fd, body, tmp);
            const std::string gtid = snapshotGtid(body);
            writeAll(out.fd, fmt::format("{}{} {}\n", kBackupTrailer, sha256Hex(body), body.size()), tmp);
            // The data is synced before the rename so the renamed file is never empty or partial
            // after a crash. The directory sync makes the rename itself durable; if the directory
            // cannot be opened, that sync is skipped.
            if (::fsync(out.fd) != 0) throw AdminError(sysError("cannot write " + tmp));
            out.reset();
            if (::rename(tmp.c_str(), path.c_str()) != 0) throw AdminError(sysError("cannot rename " + tmp));
            Fd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.fd >= 0) ::fsync(dir.fd);

            s.out << "backup of " << databases.size() << " databases (" << list << ") and " << accountCount
                  << " employee accounts from " << target.host << ":" << target.port << " written to "
                  << path.string() << " (" << body.size() << " bytes, mode 0600)\n";
            s.out << "snapshot at GTID " << (gtid.empty() ? std::string("(no binary log)") : gtid) << "\n";
            s.out << "check it by restoring it onto a spare server: deviv-admin --admin-file <its login> restore "
                  << path.string() << "\n";
            return 0;
        } catch (...) {
            ::unlink(tmp.c_str());
            throw;
        }
    }

private:
    std::string file_;
    bool force_ = false;
};

class RestoreCommand : public Command {
public:
    RestoreCommand()
        : Command("restore",
                  "restore a backup file made by \"deviv-admin backup\" onto the server written to; refuses a "
                  "damaged file, and a server that holds data without --force") {}
    void declare(CLI::App& sub) override {
        sub.add_option("file", file_, "the backup file")->required();
        sub.add_flag("--force", force_, "replace the data the server holds");
    }
    int run(Session& s) override {
        // The whole file is checked before the server is touched.
        Fd in(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.fd < 0) {
            s.err << "deviv-admin: backup file " << file_ << " cannot be read: " << std::strerror(errno) << "\n";
            return 1;
        }
        const std::string text = readAll(in.fd, file_);
        std::vector<std::string> databases;
        if (const std::string why = damage(text, databases); !why.empty()) {
            s.err << "deviv-admin: backup file " << file_ << " is damaged or incomplete (" << why
                  << "); nothing was restored\n";
            return 1;
        }

        db::Connection& primary = s.primary();
        const Target target = targetOf(s);
        requireWritable(primary);
        // The employees' accounts need the sign-in plugin: a server without it would take the
        // databases and then stop at the first account.
        if (text.find("IDENTIFIED VIA ed25519") != std::string::npos)
            if (const auto lacks = vela::missingSignInSupport(primary); !lacks.empty()) {
                s.err << "deviv-admin: " << lacks.front() << "; nothing was restored\n";
                return 1;
            }
        if (!force_) {
            // heldData ignores velabase.schema_version, which every new site has, so a freshly
            // set-up server still counts as empty.
            if (const std::string held = heldData(primary, databases); !held.empty()) {
                s.err << "deviv-admin: " << target.host << ":" << target.port << " already holds data (" << held
                      << "); a restore replaces the databases of the backup: give --force to go ahead\n";
                return 1;
            }
        }

        // readAll left the offset at the end of the file, and the mariadb client reads the file
        // from this descriptor from the start.
        if (::lseek(in.fd, 0, SEEK_SET) != 0) throw AdminError(sysError("cannot read " + file_));
        Fd devnull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        std::string errors;
        // --binary-mode takes the dump's bytes as they are, without reading backslash sequences as
        // client commands. The client's normal output goes to /dev/null.
        const int rc = runClient("mariadb", {"--batch", "--binary-mode", "--default-character-set=utf8mb4"},
                                 s.adminLogin(), target, in.fd, devnull.fd, errors);
        if (rc != 0) {
            s.err << "deviv-admin: the restore onto " << target.host << ":" << target.port << " failed: "
                  << s.clean(firstError(errors))
                  << "; the databases may be partly restored: mend the cause and restore again with --force\n";
            return 1;
        }
        const std::string gtid = snapshotGtid(text);
        s.out << "restored " << databases.size() << " databases from " << file_ << " onto " << target.host << ":"
              << target.port << (gtid.empty() ? std::string() : " (snapshot at GTID " + gtid + ")") << "\n";
        // The backup holds only accounts matching the employee prefix, so the daily logins must be
        // made again.
        s.out << "the daily accounts are made, not restored: run deviv-admin accounts --days 2 now\n";
        return 0;
    }

private:
    // Why the file is not a whole backup; empty when it is. Fills the databases it holds.
    static std::string damage(const std::string& text, std::vector<std::string>& databases) {
        // Trace for a file of N bytes ending in '\n': the second-to-last newline ends the body,
        // the trailer line starts at `start` just after it, and the trailer reads "<hex>
        // <length>". The length must equal `start`, and the SHA-256 of the first `start` bytes
        // must equal the hex. Only after that are the databases read from the header line.
        if (text.rfind(kBackupHeader, 0) != 0) return "it does not begin as a deviv-admin backup";
        if (text.empty() || text.back() != '\n') return "its last line is cut off";
        const auto last = text.rfind('\n', text.size() - 2);
        const std::size_t start = last == std::string::npos ? 0 : last + 1;
        const std::string trailer = text.substr(start, text.size() - 1 - start);
        if (trailer.rfind(kBackupTrailer, 0) != 0) return "its closing line is missing: the file is cut short";
        const std::string rest = trailer.substr(std::strlen(kBackupTrailer));
        const auto sp = rest.find(' ');
        if (sp == std::string::npos) return "its closing line is garbled";
        if (rest.substr(sp + 1) != std::to_string(start)) return "its length does not match its closing line";
        if (sha256Hex(std::string_view(text).substr(0, start)) != rest.substr(0, sp))
            return "its checksum does not match: the contents were changed";
        const auto eol = text.find('\n');
        databases = splitList(text.substr(std::strlen(kBackupHeader), eol - std::strlen(kBackupHeader)));
        if (databases.empty()) return "it names no database";
        return {};
    }

    // The first few tables of the backup's databases that hold rows on the server, and whether
    // employees' accounts exist there.
    static std::string heldData(db::Connection& c, const std::vector<std::string>& databases) {
        std::vector<std::string> held;
        for (const auto& d : databases) {
            const db::RowSet tables = c.select(
                "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_TYPE = 'BASE TABLE' AND "
                "TABLE_SCHEMA = " + db::literal(d) + " ORDER BY TABLE_NAME");
            for (std::size_t r = 0; r < tables.rowCount() && held.size() < 3; ++r) {
                const std::string t(tables.cell(r, 0));
                // Every new site has its schema's version; the backup brings its own.
                if (d == "velabase" && t == "schema_version") continue;
                // SELECT 1 with LIMIT 1 tells whether the table has any row without counting them
                // all.
                if (c.select("SELECT 1 FROM " + quoteName(d) + "." + quoteName(t) + " LIMIT 1").rowCount())
                    held.push_back(d + "." + t);
            }
        }
        const auto accounts = column(c, "SELECT COUNT(*) FROM mysql.user WHERE " + employeeAccountFilter());
        if (!accounts.empty() && accounts[0] != "0") held.push_back(accounts[0] + " employee accounts");
        std::string out;
        for (const auto& h : held) out += (out.empty() ? "" : ", ") + h;
        return out;
    }

    std::string file_;
    bool force_ = false;
};

}  // namespace

// The only way in from outside this file, because the command classes live in an anonymous
// namespace.
std::unique_ptr<Command> makeBackupCommand() { return std::make_unique<BackupCommand>(); }
std::unique_ptr<Command> makeRestoreCommand() { return std::make_unique<RestoreCommand>(); }

}  // namespace deviv_admin
