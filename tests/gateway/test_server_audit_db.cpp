// The servers' own audit: every server runs the plugin for good, and records the connects,
// failed connects and statements of the daily logins, the employees' accounts and the admin
// login, with passwords masked; the settings a site installs are those the tests run.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>

#include "db/error.h"
#include "site/credentials.h"
#include "tests/gateway/audit_lines.h"
#include "tests/support/support.h"

namespace {

using gwtest::AuditLine;

// Checks that the audit settings packaged for sites match what the test servers run. It also
// checks that each server records connects, failed connects and statements, with passwords masked.
// shippedSettings reads the packaged option file into a key-to-value map, which the first test
// compares with the server start script. The DbTest tests query each server's plugin state and
// search its audit file through the gwtest helpers.
std::map<std::string, std::string> shippedSettings() {
    std::ifstream in(testsupport::sourceDir() + "/scripts/packaging/mariadb/60-codekeep-audit.cnf");
    std::map<std::string, std::string> out;
    // A line matches only as "key = value", with a key of lower-case letters and underscores and a
    // single value without spaces. Section headers, comments and blank lines are skipped.
    const std::regex setting(R"(^\s*([a-z_]+)\s*=\s*(\S+)\s*$)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, setting)) out[m[1]] += (out.count(m[1]) ? "," : "") + std::string(m[2]);
    return out;
}

class ServerAudit : public testsupport::DbTest {};

}  // namespace

TEST(ServerAuditSettings, TheShippedSettingsAreThoseTheTestServersRun) {
    const auto shipped = shippedSettings();
    // A missing or unreadable file gives an empty map rather than an error, so this check guards
    // the lookups that follow.
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(shipped.at("server_audit"), "FORCE_PLUS_PERMANENT");
    EXPECT_EQ(shipped.at("plugin_load_add"), "server_audit,ha_archive");
    EXPECT_EQ(shipped.at("server_audit_file_path"), "/var/log/mysql/server_audit.log");
    const std::string script = testsupport::slurp(testsupport::sourceDir() + "/scripts/db-servers");
    // Each setting becomes the script's option by prefixing "--" and turning underscores into
    // hyphens. For example, server_audit_file_path becomes --server-audit-file-path.
    for (const auto& [key, value] : shipped) {
        std::string option = "--" + key;
        std::replace(option.begin(), option.end(), '_', '-');
        // The script loads each plugin with its own option, so the joined value would never appear
        // there; both are checked after the loop.
        if (key == "plugin_load_add") continue;   // one line each, below
        if (key == "server_audit_file_path") {   // a folder of each server's own there
            EXPECT_NE(script.find(option + "="), std::string::npos) << option;
            continue;
        }
        EXPECT_NE(script.find(option + "=" + value), std::string::npos) << option << "=" << value;
    }
    for (const char* plugin : {"server_audit", "ha_archive"})
        EXPECT_NE(script.find(std::string("--plugin-load-add=") + plugin), std::string::npos) << plugin;
}

TEST_F(ServerAudit, EveryServerRunsThePluginForGood) {
    for (const auto& host : {testsupport::kPrimary, testsupport::kReplica1, testsupport::kReplica2}) {
        auto c = testsupport::adminConnection(host);
        // LOAD_OPTION FORCE_PLUS_PERMANENT on the active plugin means the server will not unload
        // it while running.
        EXPECT_EQ(testsupport::scalar(*c, "SELECT LOAD_OPTION FROM information_schema.PLUGINS "
                                          "WHERE PLUGIN_NAME = 'SERVER_AUDIT' AND PLUGIN_STATUS = 'ACTIVE'"),
                  "FORCE_PLUS_PERMANENT")
            << host;
        EXPECT_EQ(testsupport::scalar(*c, "SELECT @@server_audit_logging"), "1") << host;
        // Both uninstall forms must fail on every server, so the plugin cannot be removed by a
        // statement.
        for (const char* off : {"UNINSTALL SONAME 'server_audit'", "UNINSTALL PLUGIN server_audit"}) {
            EXPECT_THROW(c->execute(off), db::Error) << host << ": " << off;
        }
    }
}

// Connects, a failed connect and a statement of each kind of account, on the primary and a
// replica; the employee's password never reaches the file.
TEST_F(ServerAudit, ConnectsAndStatementsOfEveryAccountAreRecordedPasswordsMasked) {
    // Distinctive passwords, so finding either text in an audit file would show it was written
    // unmasked.
    const std::string employeePass = "Emp-pw-7Zq!x";
    testsupport::adminExecute("CREATE USER 'emp_E7001'@'127.%' IDENTIFIED VIA ed25519 USING PASSWORD(" +
                              db::literal(employeePass) + ")");
    testsupport::adminExecute("GRANT SELECT ON zevidi.hr_members TO 'emp_E7001'@'127.%'");
    const std::string dailyPass = "Day-pw-4Rt#k";
    testsupport::createAccount("daily_audit", dailyPass, {"SELECT ON zevidi.hr_position"});
    // The accounts must exist on the replica before the loop logs in there.
    testsupport::waitForReplicas();

    struct Who {
        std::string user, password, sql;
        bool admin;
    };
    const std::vector<Who> who = {
        {"daily_audit", dailyPass, "SELECT COUNT(*) FROM zevidi.hr_position  #audit-daily", false},
        {"emp_E7001", employeePass, "SELECT COUNT(*) FROM zevidi.hr_members  #audit-employee", false},
        {"", "", "SELECT 'audit-admin'", true},
    };
    for (const auto& host : {testsupport::kPrimary, testsupport::kReplica1}) {
        for (const auto& w : who) {
            SCOPED_TRACE(host + " " + w.sql);
            auto c = w.admin ? testsupport::adminConnection(host) : testsupport::connectAs(w.user, w.password, host);
            // The administrator's login name comes from the connection, since the case leaves user
            // and password empty.
            const std::string user = w.admin ? c->user : w.user;
            c->select(w.sql);
            // The server's connection id ties the CONNECT, READ and query lines of this login
            // together.
            const std::string id = std::to_string(c->serverConnectionId());
            EXPECT_TRUE(gwtest::audited(host, [&](const AuditLine& a) {
                return a.operation == "CONNECT" && a.connection == id && a.user == user;
            }));
            EXPECT_TRUE(gwtest::serverAudited(host, id, w.sql));
            EXPECT_TRUE(gwtest::audited(host, [&](const AuditLine& a) {
                return a.operation == "READ" && a.connection == id && a.database == "zevidi";
            }) || w.admin);
            if (!w.admin) {
                // A wrong password must fail and leave a FAILED_CONNECT line for that user.
                EXPECT_THROW(testsupport::connectAs(w.user, w.password + "x", host), db::Error);
            }
            EXPECT_TRUE(w.admin || gwtest::audited(host, [&](const AuditLine& a) {
                return a.operation == "FAILED_CONNECT" && a.user == user;
            }));
        }
    }
    // The statement that set the employee's password is there, the password is not.
    EXPECT_TRUE(gwtest::audited(testsupport::kPrimary, [&](const AuditLine& a) {
        // The CREATE USER statement is logged with its PASSWORD argument masked as asterisks.
        return a.operation == "QUERY" && a.object.find("CREATE USER 'emp_E7001'") != std::string::npos &&
               a.object.find("PASSWORD(*****)") != std::string::npos;
    }));
    // The raw files of all three servers are searched, including the second replica, which no
    // login above used.
    for (const auto& host : {testsupport::kPrimary, testsupport::kReplica1, testsupport::kReplica2}) {
        const std::string text = testsupport::slurp(gwtest::auditFile(host));
        EXPECT_EQ(text.find(employeePass), std::string::npos) << host;
        EXPECT_EQ(text.find(dailyPass), std::string::npos) << host;
    }
}
