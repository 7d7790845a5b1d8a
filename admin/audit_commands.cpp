// deviv-admin audit: owner, collect, verify, report, row, employee.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "admin/admin_error.h"
#include "admin/admin_file.h"
#include "admin/audit_archive.h"
#include "admin/audit_lookup.h"
#include "admin/audit_report.h"
#include "admin/commands.h"
#include "site/site.h"

namespace deviv_admin {

namespace {

// Whole or not at all: a report cut short would read as a month with fewer records.
void writeFileWhole(const std::string& path, const std::string& text) {
    // Writes the text to path + ".part", flushes it to disk with fsync, then renames it over path,
    // so a reader sees either the earlier file or the whole new one. O_NOFOLLOW makes the open
    // fail if the ".part" name is a symbolic link. A new file gets mode 0640. On any failure after
    // the open, the ".part" file is removed before throwing.
    const std::string tmp = path + ".part";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0) throw AdminError("cannot write " + path + ": " + std::strerror(errno));
    // A short write counts as a failure just like an error, and so does a failed fsync.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // errno is saved here because close() may overwrite it before the message is built.
    const int err = errno;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        // When the write succeeded, the failing call was rename(), so its errno is reported;
        // otherwise the error saved from the write or fsync is reported.
        throw AdminError("cannot write " + path + ": " + std::strerror(ok ? errno : err));
    }
}

// Each member after private holds one option or subcommand handle filled by CLI11 in declare();
// run() then reads them. Only one subcommand runs per call, so month_ can be shared by verify,
// report and employee.
class AuditCommand : public Command {
public:
    AuditCommand()
        : Command("audit", "the access archive: its owner, collecting the records, verifying the closed months and "
                           "the monthly report") {}

    void declare(CLI::App& sub) override {
        // Exactly one subcommand is required. run() relies on this when it falls through to the
        // report without testing report_.
        sub.require_subcommand(1);
        // The owner file is an option of "audit" itself, so it applies to every subcommand.
        sub.add_option("--owner-file", ownerFile_,
                       "option file with the archive owner's login (default: " + audit::defaultOwnerFile() + ")");
        owner_ = sub.add_subcommand("owner", "create the archive's owner account (or give it a new password) with "
                                             "the admin login, and write its option file");
        collect_ = sub.add_subcommand("collect", "load the servers' audit files and the gateway's events into the "
                                                 "archive, close finished months, drop those past the keep period");
        collect_->add_option("--server", servers_, "a server to collect (default: the site's servers)");
        collect_->add_option("--events-host", eventsHost_,
                             "server holding accesslog.gateway_events (default: the control primary)");
        verify_ = sub.add_subcommand("verify", "recompute every closed month's digest and print them");
        verify_->add_option("--month", month_, "only this month, YYYY-MM");
        verify_->add_option("--expect", expectFile_, "digests printed before and kept elsewhere, to compare");
        report_ = sub.add_subcommand("report", "the monthly check of one month, in Korean");
        report_->add_option("--month", month_, "the month, YYYY-MM")->required();
        report_->add_option("--csv", csv_, "also write one line per record to this file");
        report_->add_option("--html", html_, "also write a page to print to this file");
        row_ = sub.add_subcommand("row", "who read, changed or exported one row: every record naming it, in Korean");
        row_->add_option("--table", table_, "the table, e.g. hr_position")->required();
        row_->add_option("--key", key_, "the row's key as stored, e.g. A01")->required();
        row_->add_option("--from", from_, "the first month, YYYY-MM (default: the archive's first)");
        row_->add_option("--to", to_, "the last month, YYYY-MM (default: the archive's last)");
        employee_ = sub.add_subcommand("employee", "what one employee did in a month: every gateway record, in Korean");
        employee_->add_option("--code", code_, "the employee code")->required();
        employee_->add_option("--month", month_, "the month, YYYY-MM")->required();
    }

    // owner works through the Session's admin connection. Every other subcommand logs in as the
    // archive owner. login_ must be read before connect() and port() are called, because both use
    // it. The archive host is the one in the owner file, or the control primary when the file
    // names none.
    int run(Session& s) override {
        if (*owner_) return runOwner(s);
        const std::string file = ownerFile_.empty() ? audit::defaultOwnerFile() : ownerFile_;
        login_ = readAdminFile(file);
        const auto& site = vela_sql_deviv::site();
        const std::string host = login_.host.empty() ? site.controlPrimary : login_.host;
        auto archive = connect(host);
        if (*collect_) return runCollect(s, *archive);
        if (*verify_) return runVerify(s, *archive);
        if (*row_) return runRow(s, *archive);
        if (*employee_) return runEmployee(s, *archive);
        return runReport(s, *archive);
    }

private:
    // Opens the accessarchive database with the owner's login. runCollect also passes it to
    // collect as the Connector, so every audited server is reached with this same login and port.
    std::unique_ptr<db::Connection> connect(const std::string& host) const {
        auto c = std::make_unique<db::Connection>("accessarchive");
        c->hostName = host;
        c->port = port();
        c->user = login_.user;
        c->password = login_.password;
        c->properties = {"codepage=utf8mb4", "connect_timeout=10"};
        c->connect();
        return c;
    }
    // Uses the port from the owner file; when that is 0, the site's port is used instead.
    unsigned port() const { return login_.port ? login_.port : vela_sql_deviv::site().port; }

    int runOwner(Session& s) {
        const std::string file = ownerFile_.empty() ? audit::defaultOwnerFile() : ownerFile_;
        db::Connection& admin = s.primary();
        // An admin connection with port 0 is recorded in the owner file with the site's port.
        const bool created = audit::makeOwner(admin, file, admin.hostName, admin.port ? admin.port : vela_sql_deviv::site().port);
        s.out << fmt::format("archive owner {} {} on {}; its login is in {} (mode 0600)\n", audit::kOwnerUser,
                             created ? "created" : "given a new password", admin.hostName, file);
        return 0;
    }

    int runCollect(Session& s, db::Connection& archive) {
        const auto& site = vela_sql_deviv::site();
        std::vector<audit::ServerSource> servers;
        // Skips empty hosts and hosts already listed, and gives every server the same port(). For
        // example, a control primary that is also in site.servers is collected only once.
        auto add = [&](const std::string& h) {
            if (h.empty()) return;
            for (const auto& x : servers)
                if (x.host == h) return;
            servers.push_back({h, port()});
        };
        if (servers_.empty()) {
            // By default, the three control hosts come first and then the site's servers; with
            // --server, only the given hosts are collected, in the order given.
            for (const auto& h : {site.controlPrimary, site.controlReplica1, site.controlReplica2}) add(h);
            for (const auto& l : site.servers) add(l.host);
        } else {
            for (const auto& h : servers_) add(h);
        }
        const audit::ServerSource events{eventsHost_.empty() ? site.controlPrimary : eventsHost_, port()};
        const auto r = audit::collect(archive, [&](const std::string& h) { return connect(h); }, servers, events);
        for (const auto& l : r.lines) s.out << l << "\n";
        for (const auto& p : r.problems) s.err << "deviv-admin: " << p << "\n";
        // Any problem makes the exit status 1, even though the lines of the work that was done are
        // still printed.
        return r.problems.empty() ? 0 : 1;
    }

    // Prints the error itself and returns 0 for a malformed month, so each caller only has to
    // return 1.
    unsigned monthOption(Session& s) const {
        const unsigned m = audit::parseMonth(month_);
        if (!m) s.err << "deviv-admin: unknown month \"" << month_ << "\": give the month as YYYY-MM, e.g. 2026-11\n";
        return m;
    }

    int runVerify(Session& s, db::Connection& archive) {
        unsigned m = 0;
        // With no --month, m stays 0, which makes verify check every closed month.
        if (!month_.empty() && !(m = monthOption(s))) return 1;
        std::vector<std::string> expected;
        if (!expectFile_.empty()) {
            std::ifstream in(expectFile_);
            if (!in) throw AdminError("cannot read " + expectFile_ + ": " + std::strerror(errno));
            // Each line of the file becomes one expected entry, blank lines included.
            for (std::string line; std::getline(in, line);) expected.push_back(line);
        }
        const auto r = audit::verify(archive, m, expected);
        for (const auto& d : r.digests) s.out << d << "\n";
        for (const auto& p : r.problems) s.err << "deviv-admin: " << p << "\n";
        // The closing summary is printed only when nothing failed, so a failing run never ends
        // with a count of verified months.
        if (r.problems.empty())
            s.out << fmt::format("{} closed month(s) verified; keep these digests away from the database host\n",
                                 r.digests.size());
        return r.problems.empty() ? 0 : 1;
    }

    int runReport(Session& s, db::Connection& archive) {
        const unsigned m = monthOption(s);
        if (!m) return 1;
        const audit::Report r = audit::buildReport(archive, m);
        // Files first: a failure leaves nothing said of the month.
        if (!csv_.empty()) writeFileWhole(csv_, audit::reportCsv(r));
        if (!html_.empty()) writeFileWhole(html_, audit::reportHtml(r));
        s.out << audit::reportText(r);
        return 0;
    }

    // A bound left unset stays 0, and lookupRow then replaces it with the archive's first or last
    // month. Each text/target pair is parsed in turn, and the first malformed one stops the
    // command.
    int runRow(Session& s, db::Connection& archive) {
        unsigned from = 0, to = 0;
        for (auto [text, into] : {std::pair{&from_, &from}, std::pair{&to_, &to}}) {
            if (text->empty()) continue;
            if (!(*into = audit::parseMonth(*text))) {
                s.err << "deviv-admin: unknown month \"" << *text << "\": give the month as YYYY-MM, e.g. 2026-11\n";
                return 1;
            }
        }
        s.out << audit::rowText(audit::lookupRow(archive, table_, key_, from, to));
        return 0;
    }

    int runEmployee(Session& s, db::Connection& archive) {
        const unsigned m = monthOption(s);
        if (!m) return 1;
        s.out << audit::employeeText(audit::lookupEmployee(archive, code_, m));
        return 0;
    }

    CLI::App *owner_ = nullptr, *collect_ = nullptr, *verify_ = nullptr, *report_ = nullptr, *row_ = nullptr,
             *employee_ = nullptr;
    std::string ownerFile_, eventsHost_, month_, expectFile_, csv_, html_, table_, key_, from_, to_, code_;
    std::vector<std::string> servers_;
    AdminLogin login_;
};

}  // namespace

std::unique_ptr<Command> makeAuditCommand() { return std::make_unique<AuditCommand>(); }

}  // namespace deviv_admin
