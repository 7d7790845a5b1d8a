/*
 * Defines Session, which reads the admin login file only on first use and opens a primary
 * connection whose rights and schema are checked before it is kept. Also defines the registration,
 * grant, revoke, show, admit-db, set-version and accounts subcommands. runDevivAdmin builds the
 * command line, parses it, loads the site settings and runs the one chosen subcommand against a
 * Session. Any exception becomes one message on the error stream, with the admin password and
 * quoted user name masked, and exit status 1. Commands that change rights end with
 * bringAccountsInStep, so the daily accounts follow at once.
 */
#include "admin/commands.h"


#include <algorithm>
#include <iostream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <ostream>

#include "db/error.h"
#include "admin/accounts.h"
#include "admin/admin_error.h"
#include "admin/admin_file.h"
#include "admin/admin_rights.h"
#include "admin/backup.h"
#include "admin/control.h"
#include "admin/schema_versions.h"
#include "admin/status.h"
#include "site/site.h"
#include "gateway/statement_scan.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace deviv_admin {

// Login is completed here rather than in the header, so the header can hold a unique_ptr to an
// incomplete type. The destructor is defaulted below for the same reason: it must be compiled
// where Login is complete.
struct Session::Login : AdminLogin {};

Session::Session(std::ostream& o, std::ostream& e, GlobalOptions options)
    : out(o), err(e), options_(std::move(options)) {}

Session::~Session() = default;

void Session::loadSettings() {
    platform::setSiteSettings(platform::SiteSettings::load(platform::SiteSettings::defaultPath()));
}

// The file is read on the first call only. If readAdminFile throws, `login_` stays empty and a
// later call tries again.
const Session::Login& Session::login() {
    if (!login_) {
        const std::string path = options_.adminFile.empty() ? defaultAdminFile() : options_.adminFile;
        login_ = std::make_unique<Login>(Login{readAdminFile(path)});
    }
    return *login_;
}

const AdminLogin& Session::adminLogin() { return login(); }

// A port of 0 in the login file means none was given, so the site's port is used. Used both for
// the primary and, through AccountsCommand's lambda, for the replicas, so every server is reached
// with the same admin login and a 10-second connect timeout.
std::unique_ptr<db::Connection> Session::connectTo(const std::string& host) {
    const Login& l = login();
    auto c = std::make_unique<db::Connection>("deviv_admin");
    c->hostName = host;
    c->port = l.port ? l.port : vela_sql_deviv::site().port;
    c->user = l.user;
    c->password = l.password;
    c->properties = {"codepage=utf8mb4", "connect_timeout=10"};
    c->connect();
    return c;
}

// The host is chosen in order: --host, then the admin file's host, then the site's control
// primary. The connection is stored only after both checks pass, so a refused server is never
// used, and a later call checks again.
db::Connection& Session::primary() {
    if (!primary_) {
        std::string host = options_.host;
        if (host.empty()) host = login().host;
        if (host.empty()) host = vela_sql_deviv::site().controlPrimary;
        auto c = connectTo(host);
        const auto missing = missingAdminRights(*c, hrDatabases(), {});
        if (!missing.empty()) {
            std::string all;
            for (const auto& m : missing) all += "\n  " + m;
            throw AdminError("the admin login cannot do all that deviv-admin needs; nothing was done:" + all);
        }
        refuseNewerSchema(*c);
        primary_ = std::move(c);
    }
    return *primary_;
}

// Lists each non-empty database of the site's servers once, in the order first seen.
std::vector<std::string> Session::hrDatabases() const {
    std::vector<std::string> out;
    for (const auto& srv : vela_sql_deviv::site().servers)
        if (!srv.database.empty() && std::find(out.begin(), out.end(), srv.database) == out.end())
            out.push_back(srv.database);
    return out;
}

// Before any login is read there is nothing to mask. The user name is masked only between single
// quotes, as the server writes it, so "for user 'name'@'host'" becomes "for user '<admin>'@'host'"
// while the same letters elsewhere stay as they are.
std::string Session::clean(std::string message) const {
    if (!login_) return message;
    // The server names a user between quotes ("for user 'name'@'host'").
    const std::string user = login_->user.empty() ? std::string() : "'" + login_->user + "'";
    for (const auto& [secret, mask] : {std::pair{login_->password, "<admin>"}, std::pair{user, "'<admin>'"}}) {
        if (secret.empty()) continue;
        for (auto pos = message.find(secret); pos != std::string::npos; pos = message.find(secret, pos))
            message.replace(pos, secret.size(), mask);
    }
    return message;
}

namespace {

std::string joinList(const std::vector<std::string>& items, const char* separator = ", ") {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : separator) + i;
    return out;
}

// After a change of rights: the daily accounts brought in step, and the tables named that do
// not exist (the server cannot grant on them; they get their rights once they exist and
// `accounts` runs).
int reportInStep(Session& s, const StepReport& r, const std::vector<std::string>& named) {
    for (const auto& token : r.uncovered) {
        if (std::find(named.begin(), named.end(), token) == named.end()) continue;
        const auto right = parseToken(token);
        const bool dated = vela_sql_deviv::dateNormalised(right->table) == right->table &&
                           right->table.find("0000") != std::string::npos;
        s.err << fmt::format("warning: table {}.{} does not exist on {}{}: granted to the program, but no daily "
                             "account gets a right on it until it exists and `deviv-admin accounts` runs\n",
                             right->database, right->table, s.primary().hostName,
                             dated ? " (nor any table its date suffix stands for)" : "");
    }
    if (r.accounts)
        s.out << fmt::format("daily accounts in step: {} checked, {} changed\n", r.accounts, r.changed);
    for (const auto& p : r.problems) s.err << "problem: " << p << "\n";
    return r.problems.empty() ? 0 : 1;
}

class RegisterCommand : public Command {
public:
    RegisterCommand() : Command("register", "register a program in update_engine, or update its row") {}
    void declare(CLI::App& sub) override {
        sub.add_option("exe", exe_, "program file name (\".exe\" is added when missing)")->required();
        sub.add_option("--manager", reg_.manager, "employee code of the program's manager")->required();
        sub.add_option("--svr-id", svrId_, "server selector (new rows: 0)");
        sub.add_option("--deviv-ver", devivVer_, "gateway version entered for the program (new rows: 20180426a)");
    }
    // Options left empty do not overwrite the Registration's own defaults, which the help texts
    // give for new rows.
    int run(Session& s) override {
        reg_.exe = exe_;
        if (!svrId_.empty()) reg_.svrId = svrId_;
        if (!devivVer_.empty()) reg_.devivVer = devivVer_;
        const auto r = registerProgram(s.primary(), reg_);
        const char* what = r.outcome == Outcome::Created   ? "registered"
                           : r.outcome == Outcome::Updated ? "updated"
                                                           : "unchanged:";
        s.out << fmt::format("{} {} (check letter {}, manager {})\n", what, r.exeName, r.checkLetter, reg_.manager);
        return reportInStep(s, bringAccountsInStep(s.primary()), {});
    }

private:
    std::string exe_, svrId_, devivVer_;
    Registration reg_;
};

// One class serves both grant and revoke, and `grant_` chooses the wording and the call.
// CLI::IsMember limits `kind` to the four shown.
class PermissionCommand : public Command {
public:
    explicit PermissionCommand(bool grant)
        : Command(grant ? "grant" : "revoke",
                  grant ? "grant a program sel, ins, upd or del on tables of a database"
                        : "take back a program's sel, ins, upd or del on tables of a database"),
          grant_(grant) {}
    void declare(CLI::App& sub) override {
        sub.add_option("exe", exe_, "registered program")->required();
        sub.add_option("kind", kind_, "sel, ins, upd or del")
            ->required()
            ->check(CLI::IsMember({"sel", "ins", "upd", "del"}));
        sub.add_option("db", database_, "database name, as the program's connection names it")->required();
        sub.add_option("tables", tables_, "one or more table names")->required();
    }
    int run(Session& s) override {
        // Passing a right on needs it, with GRANT OPTION, on the program's database.
        if (grant_) {
            const auto missing = missingAdminRights(s.primary(), {}, {database_});
            for (const auto& m : missing) s.err << "deviv-admin: " << m << "\n";
            if (!missing.empty()) return 1;
        }
        const auto ch = grant_ ? grantPermissions(s.primary(), exe_, kind_, database_, tables_)
                               : revokePermissions(s.primary(), exe_, kind_, database_, tables_);
        for (const auto& t : ch.changed)
            s.out << (grant_ ? "granted " : "revoked ") << t << " for " << ch.exeName << "\n";
        for (const auto& t : ch.unchanged)
            s.out << t << (grant_ ? " already granted" : " was not granted") << " for " << ch.exeName << "\n";
        if (ch.unreadable)
            s.err << fmt::format("warning: {} permission element(s) of {} do not decipher; kept as they are\n",
                                 ch.unreadable, ch.exeName);
        // Only what this grant named is warned about: other programs' missing tables are theirs.
        std::vector<std::string> named;
        // For a revoke, `named` stays empty, so reportInStep warns about no table.
        if (grant_) {
            named = ch.changed;
            named.insert(named.end(), ch.unchanged.begin(), ch.unchanged.end());
        }
        const int rc = reportInStep(s, bringAccountsInStep(s.primary()), named);
        // The gateway reads a program's rights when the program starts.
        if (grant_ && !ch.changed.empty())
            s.out << "programs already running keep the rights they started with: the new right reaches only "
                     "windows started after this grant\n";
        return rc;
    }

private:
    bool grant_;
    std::string exe_, kind_, database_;
    std::vector<std::string> tables_;
};

class ShowCommand : public Command {
public:
    ShowCommand() : Command("show", "show a program's registration and its permissions deciphered") {}
    void declare(CLI::App& sub) override { sub.add_option("exe", exe_, "registered program")->required(); }
    int run(Session& s) override {
        const auto p = readProgram(s.primary(), exe_);
        auto line = [&](const std::string& label, const std::string& value) {
            s.out << fmt::format("{:<15}{}\n", label, value.empty() ? "(none)" : value);
        };
        line("program", p.exeName);
        line("manager", p.manager);
        std::string letter = p.chkSvr;
        // An empty optional means the program name yields no check letter. Otherwise the stored
        // letter is compared with the one expected.
        if (!p.expectedLetter)
            letter += " (the name has no check letter: the gateway refuses it)";
        else if (p.chkSvr != std::string(1, *p.expectedLetter))
            letter += fmt::format(" (expected {}: the gateway refuses the program)", *p.expectedLetter);
        line("check letter", letter);
        line("svr_id", p.svrId);
        line("deviv_ver", p.devivVer);
        line("deviv_ver_real", p.devivVerReal);
        // These names follow the order of p.columns: ins, upd, del, sel. The labels are padded to
        // 15 columns so the values line up.
        const char* names[4] = {"ins_tbl", "upd_tbl", "del_tbl", "sel_tbl"};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& col = p.columns[i];
            line(names[i], joinList(col.tokens(), " "));
            if (col.unreadableCount())
                s.out << fmt::format("{:<15}{} element(s) that do not decipher\n", "", col.unreadableCount());
            if (!col.prefix().empty())
                s.out << fmt::format("{:<15}text before the first comma, which the gateway misreads\n", "");
        }
        return 0;
    }

private:
    std::string exe_;
};

class AdmitDbCommand : public Command {
public:
    AdmitDbCommand() : Command("admit-db", "admit databases in pointsdb.deviv_db_list") {}
    void declare(CLI::App& sub) override { sub.add_option("db", dbs_, "database names")->required(); }
    // Databases missing from the server are still admitted; the command only warns about them and
    // exits with 0.
    int run(Session& s) override {
        const auto r = admitDatabases(s.primary(), dbs_);
        for (const auto& d : r.added) s.out << "admitted " << d << "\n";
        for (const auto& d : r.already) s.out << d << " was admitted already\n";
        for (const auto& d : r.notOnServer)
            s.err << "warning: database " << d << " does not exist on " << s.primary().hostName << " yet\n";
        return 0;
    }

private:
    std::vector<std::string> dbs_;
};

class SetVersionCommand : public Command {
public:
    SetVersionCommand() : Command("set-version", "publish the newest gateway version (deviv_db_list.chk_vers)") {}
    void declare(CLI::App& sub) override { sub.add_option("version", version_, "gateway version")->required(); }
    int run(Session& s) override {
        setPublishedVersion(s.primary(), version_);
        s.out << "published gateway version " << version_ << "\n";
        return 0;
    }

private:
    std::string version_;
};

class AccountsCommand : public Command {
public:
    AccountsCommand()
        : Command("accounts",
                  "create or refresh the server accounts of the daily logins, one per workstation the site lists "
                  "(site.workstations), unblock them, and drop expired or unlisted ones") {}
    // --days accepts 0 to 60 and --replica-wait accepts 0 to 600 seconds. capture_default_str
    // shows AccountOptions' defaults in the help.
    void declare(CLI::App& sub) override {
        sub.add_option("--days", o_.days, "also this many days after the first")
            ->check(CLI::Range(0, 60))
            ->capture_default_str();
        sub.add_option("--from", from_, "first day, YYYY-MM-DD (default: today)");
        sub.add_flag("--mrp", o_.mrp, "also the logins of the \"mrp\" selector");
        sub.add_flag("--scm-pda", o_.scmPda, "also the logins of the \"scm_pda\" selector");
        sub.add_option("--replica-wait", o_.replicaWaitSeconds, "seconds to wait for each replica")
            ->check(CLI::Range(0, 600))
            ->capture_default_str();
    }
    int run(Session& s) override {
        const auto& site = vela_sql_deviv::site();
        // Without --from, the first day is today by the platform clock.
        o_.from = from_.empty() ? platform::clock().now() : parseDay(from_);
        o_.replicas = {site.controlReplica1, site.controlReplica2};
        db::Connection& primary = s.primary();
        // maintainAccounts opens each replica through this lambda, so replicas use the same admin
        // login and port rules as the primary.
        const auto r = maintainAccounts(primary, o_, [&](const std::string& host) { return s.connectTo(host); });

        std::string selectors = "general";
        if (o_.mrp) selectors += ", mrp";
        if (o_.scmPda) selectors += ", scm_pda";
        s.out << fmt::format("daily accounts ({}) on {} for {} .. {}, logins of {} kept\n", selectors,
                             primary.hostName, r.firstDay, r.lastDay, r.keptFrom);
        s.out << fmt::format("  {} created, {} refreshed, {} repaired, {} dropped as expired\n", r.created, r.refreshed,
                             r.repaired, r.dropped);
        s.out << "  for the workstations " << joinList(r.hosts)
              << " (the refresh lifts any block by wrong passwords)\n";
        s.out << fmt::format("  each holds {} table grant(s): the registered programs' rights and the gateway's start\n",
                             r.grants);
        for (const auto& token : r.uncovered)
            s.out << "  no table exists for " << token << " (nothing granted for it)\n";
        if (!r.replicasOk.empty()) s.out << "  replicas with the same accounts: " << joinList(r.replicasOk) << "\n";
        for (const auto& d : r.drift) s.out << "  repaired: " << d << "\n";
        for (const auto& n : r.notes) s.err << "note: " << n << "\n";
        for (const auto& p : r.problems) s.err << "problem: " << p << "\n";
        // Notes do not change the exit status; any problem makes it 1.
        return r.problems.empty() ? 0 : 1;
    }

private:
    AccountOptions o_;
    std::string from_;
};

}  // namespace

// Subcommands are registered, and so listed in the help, in this order, with the site's own
// commands last.
std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> c;
    c.push_back(std::make_unique<RegisterCommand>());
    c.push_back(std::make_unique<PermissionCommand>(true));
    c.push_back(std::make_unique<PermissionCommand>(false));
    c.push_back(std::make_unique<ShowCommand>());
    c.push_back(std::make_unique<AdmitDbCommand>());
    c.push_back(std::make_unique<SetVersionCommand>());
    c.push_back(std::make_unique<AccountsCommand>());
    c.push_back(makeStatusCommand());
    c.push_back(makeBackupCommand());
    c.push_back(makeRestoreCommand());
    c.push_back(makeAuditCommand());
    for (auto& more : siteCommands()) c.push_back(std::move(more));
    return c;
}

int runDevivAdmin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"deviv-admin: program registrations, table permissions, admitted databases and the daily "
                 "database accounts of the site",
                 "deviv-admin"};
    GlobalOptions global;
    app.add_option("--admin-file", global.adminFile,
                   "client option file with the admin login: [client] user, password, port, host "
                   "(default: $CODEKEEP_DB_DIR/admin.cnf, else " + platform::siteConfigDir() + "/admin.cnf)");
    app.add_option("--host", global.host, "server to write to (default: the site's control primary)");
    // Exactly one subcommand is required. fallthrough lets global options such as --host appear
    // after the subcommand's name.
    app.require_subcommand(1);
    app.fallthrough();

    auto commands = allCommands();
    for (auto& c : commands) c->declare(*app.add_subcommand(c->name(), c->description()));

    try {
        // CLI11's vector overload of parse consumes its arguments from the back, so they are
        // passed in reverse order.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Parse errors, including a help request, are printed by CLI11, which also supplies the
        // exit code.
        return app.exit(e, out, err);
    }

    Session session(out, err, global);
    try {
        session.loadSettings();
        for (auto& c : commands)
            if (app.got_subcommand(c->name())) return c->run(session);
        return 1;
    } catch (const db::Error& e) {
        const unsigned code = e.code();
        // These server error codes are the access-denied family: database, table, column, a
        // specific privilege, and granting. For them the message points to admin-rights.
        const bool denied = code == 1044 || code == 1142 || code == 1143 || code == 1227 || code == 1410;
        err << "deviv-admin: " << session.clean(e.what())
            << (denied ? " (the admin login lacks a right: deviv-admin admin-rights lists what it needs)" : "")
            << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "deviv-admin: " << session.clean(e.what()) << "\n";
        return 1;
    }
}

}  // namespace deviv_admin
