#pragma once
// deviv-admin: the site's admin commands over one base, runnable in-process with the output
// going to given streams (the executable passes std::cout and std::cerr).
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "admin/admin_file.h"
#include "db/connection.h"

namespace CLI {
class App;
}

namespace deviv_admin {

struct GlobalOptions {
    std::string adminFile;   // empty: $CODEKEEP_DB_DIR/admin.cnf
    std::string host;        // empty: the admin file's host, else the site's control primary
};

// What every command works with: the streams, the site settings and the admin connections.
class Session {
public:
    Session(std::ostream& out, std::ostream& err, GlobalOptions options);
    ~Session();

    std::ostream& out;
    std::ostream& err;

    // Loads the site settings from their usual path ($CODEKEEP_SETTINGS); refuses a file that
    // others can read, as the settings layer does.
    void loadSettings();
    // The admin connection to the server written to, opened on first use. Refuses (AdminError)
    // a login that lacks a right the tool needs, naming it, and a schema newer than the tool.
    db::Connection& primary();
    // The site's HR databases (servers.database_1..3), each once, in order.
    std::vector<std::string> hrDatabases() const;
    // Another admin connection (the replicas), opened now.
    std::unique_ptr<db::Connection> connectTo(const std::string& host);
    // The message of an error, with the admin's login taken out.
    std::string clean(std::string message) const;
    // The admin login itself, for the server's own client tools.
    const AdminLogin& adminLogin();

private:
    struct Login;
    GlobalOptions options_;
    std::unique_ptr<Login> login_;
    std::unique_ptr<db::Connection> primary_;
    const Login& login();
};

class Command {
public:
    Command(std::string name, std::string description)
        : name_(std::move(name)), description_(std::move(description)) {}
    virtual ~Command() = default;
    const std::string& name() const noexcept { return name_; }
    const std::string& description() const noexcept { return description_; }
    // Declares the command's arguments and options on its subcommand.
    virtual void declare(CLI::App& sub) = 0;
    // Answers the exit status; throws on failure.
    virtual int run(Session& session) = 0;

private:
    std::string name_, description_;
};

std::unique_ptr<Command> makeAuditCommand();   // audit_commands.cpp

std::vector<std::unique_ptr<Command>> allCommands();
// Employees, passwords, the admin login's rights and the schema version (site_commands.cpp).
std::vector<std::unique_ptr<Command>> siteCommands();

// Parses and runs one command line (without the program name). Exit status: 0 done, 1 failed
// or refused, CLI11's codes for usage errors.
int runDevivAdmin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace deviv_admin
