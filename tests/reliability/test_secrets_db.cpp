// A run like the demo's (settings with generated secrets, demo data, registration, the day's
// accounts, a start, reads and writes, the launcher with the program, and a start on a day the
// server has no account for) leaves no login, password or key in any log, message, core file or
// temporary file: every one of them is scanned for every secret of the run.
#include <fcntl.h>
#include <sys/mman.h>

#include <filesystem>
#include <map>
#include <set>

#include "db/connection.h"
#include "db/memtable.h"
#include "db/query.h"
#include "site/credentials.h"
#include "gateway/deviv.h"
#include "site/site.h"
#include "site/state.h"
#include "signin/signin.h"
#include "platform/failure_log.h"
#include "platform/registry.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/support.h"
#include "tests/support/fixed_clock.h"

namespace fs = std::filesystem;
using namespace vela_sql_deviv;

namespace {

const char* const kHandOverKey = "\\\xE2\x93\x94vela\\Handle";
const std::string kManager = kDemoManagerCode;

class MessageRecorder : public Host {
public:
    std::vector<std::string> messages;
    int terminateRequests = 0;
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void requestTerminate() override { ++terminateRequests; }
    std::string applicationTitle() const override { return "HR인사코드정보"; }
    std::string executablePath() const override { return "/opt/codekeep/bin/codekeep"; }
};

// Standard output and error into a file while the run lasts, so that they can be scanned.
class CapturedOutput {
public:
    explicit CapturedOutput(const std::string& path) : path_(path) {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_[0] = dup(1);
        saved_[1] = dup(2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        ::close(fd);
    }
    // Gives the terminal back and answers what was written meanwhile (also shown again).
    std::string release() {
        if (saved_[0] < 0) return {};
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_[0], 1);
        dup2(saved_[1], 2);
        ::close(saved_[0]);
        ::close(saved_[1]);
        saved_[0] = saved_[1] = -1;
        const std::string text = testsupport::slurp(path_);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return text;
    }
    ~CapturedOutput() { release(); }

private:
    std::string path_;
    int saved_[2] = {-1, -1};
};

struct Secret {
    std::string what, text;
    bool name = false;   // the name of a login, not a password or key
};

struct Scan {
    int files = 0;
    long long bytes = 0;
    std::vector<std::string> hits;

    void text(const std::string& where, const std::string& content, const std::vector<Secret>& secrets) {
        ++files;
        bytes += static_cast<long long>(content.size());
        for (const Secret& s : secrets) {
            const auto at = content.find(s.text);
            if (at == std::string::npos) continue;
            // Where it was, with the secret itself masked.
            const auto from = at < 60 ? 0 : at - 60;
            std::string context = content.substr(from, s.text.size() + 120);
            for (auto p = context.find(s.text); p != std::string::npos; p = context.find(s.text, p))
                context.replace(p, s.text.size(), "<" + s.what + ">");
            hits.push_back(s.what + " in " + where + ": ..." + context + "...");
        }
    }
    void file(const fs::path& p, const std::vector<Secret>& secrets) { text(p.string(), testsupport::slurp(p), secrets); }
};

// The server's own record of accounts names them: its log-in lines, failed log-ins and the
// statements that make, change or look up an account. There a login's name may stand, never a password.
bool namesAnAccount(const std::string& line) {
    static const char* const kAccountStatements[] = {"CREATE USER", "ALTER USER", "DROP USER", "RENAME USER",
                                                     "GRANT ",      "REVOKE ",    "SET DEFAULT ROLE", "SHOW GRANTS"};
    if (line.find(" Connect\t") != std::string::npos || line.find("Access denied for user") != std::string::npos)
        return true;
    const auto q = line.find(" Query\t");
    if (q == std::string::npos) return false;
    const std::string statement = line.substr(q + 7);
    for (const char* k : kAccountStatements)
        if (statement.rfind(k, 0) == 0) return true;
    return statement.find("FROM mysql.user WHERE") != std::string::npos;   // the admin tool checking its accounts
}

// A server log split into its account lines and the rest.
std::pair<std::string, std::string> splitLog(const std::string& log) {
    std::string accounts, rest;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) (namesAnAccount(line) ? accounts : rest) += line + "\n";
    return {accounts, rest};
}

class Secrets : public testsupport::DbTest {
protected:
    void TearDown() override {
        try {
            generalLog(false);   // also when the test stopped half-way
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        platform::setClock(nullptr);
    }

    std::string run(const std::vector<std::string>& args, const std::string& input = {}, int* rc = nullptr,
                    const std::vector<std::string>& env = {}) {
        std::vector<std::string> e = {"CODEKEEP_SETTINGS=" + settings_, "CODEKEEP_REGISTRY=" + registry_,
                                      reltest::lsanOptions(testsupport::sourceDir())};
        e.insert(e.end(), env.begin(), env.end());
        testsupport::Child c(args, tmp_.path().string(), e);
        c.write(input);
        c.closeInput();
        const int status = c.wait();
        if (rc) *rc = status;
        else EXPECT_EQ(status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << "\n" << c.out() << c.err();
        return c.out() + c.err();
    }

    void generalLog(bool on) {
        for (const auto& host : {testsupport::kPrimary, testsupport::kReplica1, testsupport::kReplica2}) {
            auto admin = testsupport::adminConnection(host);
            if (on) {
                const std::string file = tmp_.file("general-" + host + ".log");
                admin->execute("SET GLOBAL log_output = 'FILE'");
                admin->execute("SET GLOBAL general_log_file = '" + db::Connection::escape(file) + "'");
            }
            admin->execute(std::string("SET GLOBAL general_log = ") + (on ? "1" : "0"));
        }
    }

    testsupport::TempDir tmp_;
    std::string settings_ = tmp_.file("site.conf");
    std::string registry_ = tmp_.file("registry");
};

}  // namespace

TEST_F(Secrets, ADemoRunLeavesNoSecretInLogsMessagesOrFiles) {
    const auto started = fs::file_time_type::clock::now() - std::chrono::seconds(2);
    const std::string port = std::to_string(testsupport::dbPort());
    const std::string launcherPassword = "Pw-9-" + generateSecrets().get("logins.general_pass").value();
    generalLog(true);

    std::vector<std::string> answers;
    std::string captured;
    {
        CapturedOutput output(tmp_.file("test-output.txt"));

        // The demo's set-up, program by program.
        run({"/bin/bash", testsupport::sourceDir() + "/scripts/write-settings", "--port", port, "--host-1",
             "127.0.0.1", "--host-2", "127.0.0.2", "--host-3", "127.0.0.3", "--set",
             "site.privileged_staff=[2018000001]=데모관리자", settings_});
        platform::setSiteSettings(platform::SiteSettings::load(settings_));
        {
            testsupport::Child mariadb({"/usr/bin/mariadb", "--defaults-file=" + testsupport::dbDir() + "/root.cnf",
                                    "-h", "127.0.0.1", "-P", port, "--protocol=TCP"},
                                   tmp_.path().string());
            mariadb.write(testsupport::slurp(testsupport::sourceDir() + "/demo/demo-data.sql"));
            mariadb.closeInput();
            EXPECT_EQ(mariadb.wait(), 0) << mariadb.err();
        }
        // Signing in before the employee is enrolled: refused, with nothing named.
        int rc = 0;
        answers.push_back(run({VELA_EXE, "run", "--employee", kManager, "--password-stdin", "--program", CODEKEEP_EXE},
                              launcherPassword + "\n", &rc));
        EXPECT_EQ(rc, 1) << answers.back();
        EXPECT_NE(answers.back().find(vela::kMsgSignInFailed), std::string::npos) << answers.back();
        for (const std::vector<std::string>& a : std::vector<std::vector<std::string>>{
                 {"admit-db", "zevidi"},
                 {"set-version", "20180426a"},
                 {"register", "codekeep", "--manager", kManager},
                 {"grant", "codekeep", "sel", "zevidi", "hr_position", "hr_duty", "hr_members"},
                 {"grant", "codekeep", "ins", "zevidi", "hr_position", "hr_duty"},
                 {"grant", "codekeep", "upd", "zevidi", "hr_position", "hr_duty"},
                 {"accounts", "--days", "1"}}) {
            std::vector<std::string> args = {DEVIV_ADMIN_EXE};
            args.insert(args.end(), a.begin(), a.end());
            run(args);
        }
        run({DEVIV_ADMIN_EXE, "set-password", kManager, "--password-stdin"}, launcherPassword + "\n");
        testsupport::waitForReplicas();

        // The gateway in this process: a start, reads, writes, refusals and a failed write.
        MessageRecorder host;
        std::string employee = kManager;
        setHost(&host);
        setEmployeeCode(&employee);
        state().reset();
        platform::Registry(registry_).writeString(kHandOverKey, "codekeep.exe", "[127.0.0.1][127.0.0.2][127.0.0.3]");
        testsupport::ScopedEnv registryEnv("CODEKEEP_REGISTRY", registry_);
        db::Connection conn("db_zevidi");
        conn.hostName = testsupport::kPrimary;
        conn.database = "zevidi";
        conn.properties = {"codepage=utf8"};
        db::Query query("qrysql", &conn);
        db::MemTable table("vtPosition");
        answers.push_back(MySQL_Initiate(conn, query));
        EXPECT_EQ(answers.back(), kSuccess);
        for (const char* sql : {"SELECT hr_po_code, hr_po_name FROM hr_position", "SELECT * FROM hr_duty WHERE hr_use_yn = \"Y\"",
                                "SELECT * FROM hr_position, mysql.user"})
            answers.push_back(MySQL_Assign(conn, query, sql, table));
        for (const char* sql : {"INSERT INTO hr_position (hr_po_code, hr_po_name, history) VALUES (\"S01\", \"보안\", \"\")",
                                "UPDATE hr_position SET hr_use_yn = \"N\" WHERE hr_po_code = \"S01\"",
                                "INSERT INTO hr_position (hr_po_code, hr_po_name, history) VALUES (\"S01\", \"again\", \"\")",
                                "DELETE FROM hr_members WHERE 1=1"})
            answers.push_back(MySQL_DeViv(conn, query, sql));

        // A start on a day the server has no account for: the stop and its detail are shown.
        testsupport::FixedClock future({2031, 6, 15, 10, 0, 0});
        platform::setClock(&future);
        state().reset();
        platform::Registry(registry_).writeString(kHandOverKey, "codekeep.exe", "[127.0.0.1][127.0.0.2][127.0.0.3]");
        db::Connection conn2("db_zevidi");
        conn2.hostName = testsupport::kPrimary;
        conn2.database = "zevidi";
        db::Query query2("qrysql", &conn2);
        answers.push_back(MySQL_Initiate(conn2, query2));
        platform::setClock(nullptr);
        EXPECT_EQ(host.terminateRequests, 1);
        EXPECT_FALSE(host.messages.empty());
        for (const auto& m : host.messages) answers.push_back("message: " + m);
        EXPECT_NE(host.messages.front().find("[1421]: Access denied for user '<login>'"), std::string::npos)
            << host.messages.front();
        setHost(nullptr);
        setEmployeeCode(nullptr);
        state().reset();

        // The launcher with the program, signed in with the employee's password, then ended.
        {
            testsupport::Child vela({VELA_EXE, "run", "--employee", kManager, "--password-stdin", "--program", CODEKEEP_EXE,
                                 "--start", "1", "--handover-timeout", "5000"},
                                tmp_.path().string(),
                                {"CODEKEEP_SETTINGS=" + settings_, "CODEKEEP_REGISTRY=" + registry_,
                                 "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + tmp_.file("xdg"),
                                 reltest::lsanOptions(testsupport::sourceDir())});
            vela.write(launcherPassword + "\n");
            std::string name;
            EXPECT_TRUE(testsupport::waitFor([&] { return !(name = testsupport::recordOf(vela.pid())).empty(); }));
            EXPECT_TRUE(testsupport::waitFor([&] { return vela.out().find("서버 1 연결") != std::string::npos; }))
                << vela.out() << vela.err();
            EXPECT_TRUE(testsupport::waitFor([&] {
                return !platform::Registry(registry_).valueExists(kHandOverKey, "codekeep.exe");
            })) << vela.err();
            std::this_thread::sleep_for(std::chrono::seconds(2));   // the window lists its codes
            kill(vela.pid(), SIGTERM);
            EXPECT_EQ(vela.wait(), 0) << vela.err();
            EXPECT_FALSE(reltest::sanitizerReport(vela.err())) << vela.err();
        }
        captured = output.release();
    }
    generalLog(false);

    // Every secret of the run, and the forms the server accounts take from them.
    const platform::SiteSettings& s = platform::siteSettings();
    std::vector<Secret> secrets;
    for (const auto& key : s.keys())
        if (key.rfind("logins.", 0) == 0) secrets.push_back({key, *s.get(key)});
    for (const char* key : {"cipher.permission_key", "cipher.multiplier", "cipher.addend"}) {
        secrets.push_back({key, std::string(key).substr(7) + " = " + *s.get(key)});
        secrets.push_back({key, std::string(key).substr(7) + "=" + *s.get(key)});
    }
    const platform::LocalTime today = reltest::systemNow();
    for (const auto& day : {today, today.plusSeconds(86400), platform::LocalTime{2031, 6, 15, 10, 0, 0}}) {
        for (const auto& [selector, rules] : std::vector<std::pair<std::string, int>>{{"", 1}, {"mrp", 4}, {"scm_pda", 4}}) {
            for (int rule = 1; rule <= rules; ++rule) {
                const auto login = dailyLoginPair(selector, rule, day);
                secrets.push_back({"daily login " + day.yyyymmdd() + " " + selector, login.user, true});
                secrets.push_back({"daily password " + day.yyyymmdd() + " " + selector, login.pass});
            }
        }
    }
    secrets.push_back({"launcher password", launcherPassword});
    secrets.push_back({"admin password", testsupport::adminLogin().password});

    Scan scan;
    for (std::size_t i = 0; i < answers.size(); ++i) scan.text("answer " + std::to_string(i), answers[i], secrets);
    scan.text("test output", captured, secrets);
    std::vector<Secret> passwords;
    for (const Secret& secret : secrets)
        if (!secret.name) passwords.push_back(secret);
    // The one place a password reaches a server by design: set-password lets the employee's
    // account set it itself, so that the server's password policy judges it. A general query log
    // (off on a site's servers) holds that statement on the primary; the binary log, the audit log
    // and the replicas get the hash only.
    const std::string judged = "SET PASSWORD = PASSWORD('" + launcherPassword + "')";
    std::map<std::string, int> judgedLines;
    for (const auto& host : {testsupport::kPrimary, testsupport::kReplica1, testsupport::kReplica2}) {
        for (const fs::path& log : {fs::path(testsupport::dbDir()) / host / "error.log",
                                   fs::path(tmp_.file("general-" + host + ".log"))}) {
            std::string text = testsupport::slurp(log);
            for (auto at = text.find(judged); at != std::string::npos; at = text.find(judged, at)) {
                text.replace(at, judged.size(), "SET PASSWORD = PASSWORD(<judged>)");
                ++judgedLines[host];
            }
            const auto [accounts, rest] = splitLog(text);
            scan.text(log.string() + " (account lines)", accounts, passwords);
            scan.text(log.string(), rest, secrets);
        }
    }
    EXPECT_EQ(judgedLines[testsupport::kPrimary], 1) << "set-password's policy check on the primary";
    EXPECT_EQ(judgedLines[testsupport::kReplica1] + judgedLines[testsupport::kReplica2], 0);
    // The failure log of the launcher and the programs.
    if (fs::exists(platform::failureLogPath())) scan.file(platform::failureLogPath(), secrets);
    // The test's folder (the settings file holds the secrets by design), then everything new in /tmp.
    std::set<fs::path> done;
    int cores = 0;
    auto walk = [&](const fs::path& root, bool onlyNew) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path p = it->path();
            // The servers' own files hold their accounts by design; their logs are scanned above.
            if (it->is_directory(ec) && fs::equivalent(p, fs::path(testsupport::dbDir()), ec)) {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file(ec) || done.count(p) || p == fs::path(settings_)) continue;
            if (p.filename().string().rfind("general-", 0) == 0 && p.parent_path() == tmp_.path()) continue;
            if (onlyNew && it->last_write_time(ec) < started) continue;
            if (it->file_size(ec) > (64u << 20)) continue;
            if (p.filename().string().rfind("core", 0) == 0) ++cores;
            done.insert(p);
            scan.file(p, secrets);
        }
    };
    walk(tmp_.path(), false);
    walk("/tmp", true);
    walk(fs::current_path(), true);

    for (const auto& h : scan.hits) ADD_FAILURE() << h;
    EXPECT_EQ(cores, 0);
    reltest::figures("secrets", {{"secrets", static_cast<long long>(secrets.size())},
                                 {"texts_scanned", scan.files},
                                 {"bytes_scanned", scan.bytes},
                                 {"core_files", cores},
                                 {"hits", static_cast<long long>(scan.hits.size())}});
}
