// The commands of employees and their passwords, the admin login's rights and the schema version.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "db/error.h"
#include "admin/admin_error.h"
#include "admin/admin_rights.h"
#include "admin/commands.h"
#include "admin/control.h"
#include "admin/employees.h"
#include "admin/schema_versions.h"
#include "site/site.h"
#include "signin/signin.h"

namespace deviv_admin {

namespace {

// The servers of the site an employee may sign in at, the one written to first.
std::vector<std::string> siteHosts(Session& s) {
    // The primary comes first and appears only once. Empty settings and repeated hosts are
    // skipped: with primary a, replicas a and empty, and servers b, b and c, the result is a, b,
    // c.
    const auto& site = vela_sql_deviv::site();
    std::vector<std::string> hosts{s.primary().hostName};
    for (const auto& h : {site.controlReplica1, site.controlReplica2, site.servers[0].host, site.servers[1].host,
                          site.servers[2].host})
        if (!h.empty() && std::find(hosts.begin(), hosts.end(), h) == hosts.end()) hosts.push_back(h);
    return hosts;
}

std::vector<std::string> requireHrDatabases(Session& s) {
    auto d = s.hrDatabases();
    if (d.empty()) throw AdminError("the site settings name no HR database (servers.database_1..3)");
    return d;
}

// Without echo when standard input is a terminal.
std::string readSecretLine(bool fromStdin, const char* prompt) {
    std::string line;
    const bool tty = !fromStdin && isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        // Echo off before the prompt shows: what is typed at once must not appear either.
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::cerr << prompt << std::flush;
    }
    if (!std::getline(std::cin, line)) line.clear();
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The Enter key was not echoed, so this newline keeps the next message off the prompt's
        // line.
        std::cerr << "\n";
    }
    return line;
}

// Exactly one subcommand is required. run checks add, list and retire in that order, and otherwise
// runs blocked. add and retire share code_.
class EmployeeCommand : public Command {
public:
    EmployeeCommand() : Command("employee", "add, list or retire employees of hr_members, or show who is blocked") {}
    void declare(CLI::App& sub) override {
        sub.require_subcommand(1);
        add_ = sub.add_subcommand("add", "add an employee to hr_members (every HR database)");
        add_->add_option("code", code_, "employee code: 1 to 20 letters, digits, _ or -")->required();
        add_->add_option("name", name_, "his name, as the code tables' history shows it")->required();
        list_ = sub.add_subcommand("list", "list the employees: code, name, sign-in, retired");
        list_->add_flag("--retired", withRetired_, "also those who have left");
        retire_ = sub.add_subcommand("retire", "mark an employee as left and drop his sign-in (his row stays)");
        retire_->add_option("code", code_, "employee code")->required();
        blocked_ = sub.add_subcommand(
            "blocked", "list the employees whose sign-in a server has blocked after wrong passwords");
    }
    int run(Session& s) override {
        // Every subcommand, even list and blocked, fails when the settings name no HR database.
        const auto dbs = requireHrDatabases(s);
        db::Connection& c = s.primary();
        if (add_->parsed()) {
            addEmployee(c, dbs, code_, name_);
            s.out << fmt::format("added employee {} ({}); give him a password with: deviv-admin set-password {}\n",
                                 code_, name_, code_);
            return 0;
        }
        if (list_->parsed()) {
            s.out << fmt::format("{:<21}{:<12}{:<22}{}\n", "code", "sign-in", "retired", "name");
            int shown = 0, left = 0;
            // Only the first HR database is listed; retired employees are counted but left out
            // unless --retired is given.
            for (const auto& e : listEmployees(c, dbs.front())) {
                if (!e.retired.empty() && !withRetired_) {
                    ++left;
                    continue;
                }
                // An account whose password is expired shows "expired"; an employee with no
                // account shows "none" whether or not it expired.
                const char* signIn = !e.account ? "none" : e.expired ? "expired" : "yes";
                s.out << fmt::format("{:<21}{:<12}{:<22}{}\n", e.code, signIn, e.retired.empty() ? "-" : e.retired,
                                     e.name);
                ++shown;
            }
            s.out << fmt::format("{} employee(s){}\n", shown,
                                 left ? fmt::format(", {} retired not shown (--retired)", left) : std::string());
            return 0;
        }
        if (retire_->parsed()) {
            const auto r = retireEmployee(c, dbs, code_);
            if (r.already)
                s.out << fmt::format("employee {} had left on {}{}\n", code_, r.day,
                                     r.accountDropped ? "; his remaining sign-in is dropped" : "");
            else
                s.out << fmt::format("employee {} retired on {}; {}\n", code_, r.day,
                                     r.accountDropped ? "his sign-in is dropped" : "he had no sign-in");
            return 0;
        }
        // Every host is asked on the primary's port.
        const auto scan = scanBlocked(c, dbs.front(), siteHosts(s), c.port);
        for (const auto& b : scan.blocked)
            s.out << fmt::format("{} ({}) blocked on {}: deviv-admin unblock {}\n", b.code, b.name, b.host, b.code);
        for (const auto& u : scan.unknown) s.err << "warning: cannot tell on " << s.clean(u) << "\n";
        s.out << fmt::format("{} blocked of {} sign-in(s), {} server(s) asked\n", scan.blocked.size(), scan.accounts,
                             siteHosts(s).size());
        // The exit status is 1 when any host could not be read, even though the blocked accounts
        // found are still printed.
        return scan.unknown.empty() ? 0 : 1;
    }

private:
    CLI::App *add_ = nullptr, *list_ = nullptr, *retire_ = nullptr, *blocked_ = nullptr;
    std::string code_, name_;
    bool withRetired_ = false;
};

// run does every check before reading a password, so nothing is prompted for when a check fails.
// The order is: the code's form (before any query), a writable primary, sign-in support on every
// site host, a row in hr_members, and not retired.
class SetPasswordCommand : public Command {
public:
    SetPasswordCommand()
        : Command("set-password",
                  "enrol an employee (a server account of his own, ed25519) or reset the password, which also "
                  "unblocks it; the server's password policy judges it") {}
    void declare(CLI::App& sub) override {
        sub.add_option("code", code_, "employee code (must be in hr_members)")->required();
        sub.add_flag("--password-stdin", fromStdin_, "read the password as one line of standard input");
        sub.add_flag("--expire", expire_, "he must choose a new password at his next sign-in");
    }
    int run(Session& s) override {
        if (const std::string why = vela::accountNameProblem(code_); !why.empty()) {
            s.err << why << "\n";
            return 1;
        }
        const auto dbs = requireHrDatabases(s);
        db::Connection& primary = s.primary();
        requireWritable(primary);
        if (!requireSignInSupport(s)) return 1;
        if (!vela::memberName(primary, dbs.front(), code_)) {
            s.err << "employee " << code_ << " is not in " << dbs.front()
                  << ".hr_members (add him with: deviv-admin employee add " << code_ << " NAME)\n";
            return 1;
        }
        if (retired(primary, dbs.front())) {
            s.err << "employee " << code_ << " has left (retired); a sign-in is not given to him\n";
            return 1;
        }
        vela::Secret password(readSecretLine(fromStdin_, "new password: "));
        // An empty line, including one read at end of input, is refused before anything reaches
        // the server.
        if (password.text.empty()) {
            s.err << "an empty password is refused; nothing was changed\n";
            return 1;
        }
        // The password is typed twice only at a terminal; with --password-stdin a single line is
        // read.
        if (!fromStdin_ && isatty(STDIN_FILENO)) {
            vela::Secret again(readSecretLine(false, "the same again: "));
            if (again.text != password.text) {
                s.err << "the two passwords differ; nothing was changed\n";
                return 1;
            }
        }
        setEmployeePassword(primary, dbs, code_, password.text, expire_);
        s.out << "launcher password of " << code_ << " set (server account " << *vela::accountUser(code_)
              << ", unblocked" << (expire_ ? ", to be changed at his next sign-in with vela passwd" : "") << ")\n";
        return 0;
    }

private:
    // Servers without the hr_m_retired column (schemas before version 5) count every employee as
    // not retired. A code with no row also gives false. The cell reads "1" when the day is set.
    bool retired(db::Connection& c, const std::string& hrDb) {
        const db::RowSet col = c.select("SELECT 1 FROM information_schema.columns WHERE table_schema = " +
                                        db::literal(hrDb) + " AND table_name = 'hr_members' AND column_name = "
                                                            "'hr_m_retired'");
        if (col.rowCount() == 0) return false;
        const db::RowSet r = c.select("SELECT hr_m_retired IS NOT NULL FROM " + hrDb +
                                      ".hr_members WHERE hr_m_code = " + db::literal(code_));
        return r.rowCount() == 1 && r.cell(0, 0) == "1";
    }

    // Every server the launcher may sign in at loads the ed25519 plugin and limits wrong
    // passwords: an account made without the plugin would stop every replica's applier.
    static bool requireSignInSupport(Session& s) {
        // Hosts other than the primary get a connection of their own, which is released at the end
        // of each loop pass. A host that cannot be reached only draws a warning, so the change is
        // refused only when a reachable server reports missing support.
        std::vector<std::string> missing;
        for (const auto& host : siteHosts(s)) {
            try {
                auto owned = host == s.primary().hostName ? nullptr : s.connectTo(host);
                const auto lacks = vela::missingSignInSupport(owned ? *owned : s.primary());
                missing.insert(missing.end(), lacks.begin(), lacks.end());
            } catch (const db::Error& e) {
                s.err << "warning: server " << host << " cannot be checked: " << s.clean(e.what()) << "\n";
            }
        }
        for (const auto& m : missing) s.err << "deviv-admin: " << m << "\n";
        return missing.empty();
    }

    std::string code_;
    bool fromStdin_ = false, expire_ = false;
};

// unblock and expire: one change of an employee's account on the primary, which replicates.
class AccountStateCommand : public Command {
public:
    // One class is registered twice; the flag given at construction picks the command's name, its
    // help text and the action taken.
    explicit AccountStateCommand(bool unblock)
        : Command(unblock ? "unblock" : "expire",
                  unblock ? "lift a block after wrong passwords on every server; the password stays"
                          : "make an employee choose a new password at his next sign-in (vela passwd)"),
          unblock_(unblock) {}
    void declare(CLI::App& sub) override { sub.add_option("code", code_, "employee code")->required(); }
    // run checks only that the primary is writable; it does not look up hr_members here.
    int run(Session& s) override {
        db::Connection& c = s.primary();
        requireWritable(c);
        if (unblock_) {
            unblockEmployee(c, code_);
            s.out << "employee " << code_ << " unblocked (his password is unchanged)\n";
        } else {
            expireEmployee(c, code_);
            s.out << "employee " << code_ << " must choose a new password at his next sign-in (vela passwd "
                  << code_ << ")\n";
        }
        return 0;
    }

private:
    bool unblock_;
    std::string code_;
};

class SchemaCommand : public Command {
public:
    SchemaCommand() : Command("schema", "show the site's schema version or upgrade it in place") {}
    void declare(CLI::App& sub) override {
        sub.require_subcommand(1);
        status_ = sub.add_subcommand("status", "the schema version of the server written to");
        upgrade_ = sub.add_subcommand("upgrade", "take every step from the server's version to this tool's");
    }
    // status exits 0 only when the version equals this tool's latest. A server at version 4 gets
    // exit 1 and the upgrade hint. A newer server, at version 7, gets exit 1 with no hint.
    int run(Session& s) override {
        db::Connection& c = s.primary();
        if (status_->parsed()) {
            const auto st = schemaState(c);
            s.out << fmt::format("schema version {} on {}{}; this deviv-admin knows up to {}{}\n", st.version,
                                 c.hostName, st.recorded ? "" : " (found by the schema's shape)",
                                 latestSchemaVersion(),
                                 st.version < latestSchemaVersion() ? ": run deviv-admin schema upgrade" : "");
            return st.version == latestSchemaVersion() ? 0 : 1;
        }
        // status only reads, but upgrade needs a writable primary.
        requireWritable(c);
        const auto r = upgradeSchema(c);
        for (const auto& step : r.steps) s.out << "step " << step << "\n";
        if (r.steps.empty())
            s.out << fmt::format("schema version {} on {}: nothing to do\n", r.to, c.hostName);
        else
            s.out << fmt::format("schema upgraded on {} from version {} to {}\n", c.hostName, r.from, r.to);
        return 0;
    }

private:
    CLI::App *status_ = nullptr, *upgrade_ = nullptr;
};

class AdminRightsCommand : public Command {
public:
    AdminRightsCommand()
        : Command("admin-rights", "list the rights deviv-admin's login needs, as GRANT statements, and check them") {}
    void declare(CLI::App& sub) override {
        sub.add_option("--account", account_, "the login to write the statements for")->capture_default_str();
        sub.add_option("--program-db", programDbs_, "databases whose tables programs are granted");
    }
    // Prints the statements and connects to nothing itself; the HR databases from the settings go
    // into the GRANT list even when there are none.
    int run(Session& s) override {
        auto hr = s.hrDatabases();
        for (const auto& g : adminGrantStatements(account_, hr, programDbs_)) s.out << g << ";\n";
        s.out << "-- deviv-admin checks its login for these rights whenever it connects\n";
        return 0;
    }

private:
    // The default account in its quoted form is written into each statement as it stands.
    std::string account_ = "'deviv_admin'@'127.%'";
    std::vector<std::string> programDbs_;
};

}  // namespace

// Commands are registered in this order; unblock and expire are two instances of
// AccountStateCommand.
std::vector<std::unique_ptr<Command>> siteCommands() {
    std::vector<std::unique_ptr<Command>> c;
    c.push_back(std::make_unique<EmployeeCommand>());
    c.push_back(std::make_unique<SetPasswordCommand>());
    c.push_back(std::make_unique<AccountStateCommand>(true));
    c.push_back(std::make_unique<AccountStateCommand>(false));
    c.push_back(std::make_unique<SchemaCommand>());
    c.push_back(std::make_unique<AdminRightsCommand>());
    return c;
}

}  // namespace deviv_admin
