#pragma once
// The servers' own audit files as the tests read them: one line per event,
//   time,host,user,address,connection,query,operation,database,'object',retcode
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/support.h"

namespace gwtest {

struct AuditLine {
    std::string user, address, connection, operation, database, object;   // object unquoted, unescaped
};

// The folder of a server's data: below the cluster's own root when it has one.
inline std::string auditFile(const std::string& host) {
    std::string root = testsupport::dbDir();
    std::ifstream nodes(root + "/nodes");
    if (std::string line; nodes && std::getline(nodes, line) && !line.empty()) root = line;
    return root + "/" + host + "/audit/server_audit.log";
}

inline std::string unescapeAudit(std::string_view quoted) {
    std::string out;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] != '\\' || i + 1 == quoted.size()) {
            out += quoted[i];
            continue;
        }
        const char n = quoted[++i];
        out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
    }
    return out;
}

inline std::vector<AuditLine> auditLines(const std::string& host) {
    std::vector<AuditLine> out;
    std::ifstream in(auditFile(host));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::size_t> commas;
        for (std::size_t p = line.find(','); p != std::string::npos && commas.size() < 8; p = line.find(',', p + 1))
            commas.push_back(p);
        if (commas.size() < 8) continue;
        auto field = [&](std::size_t k) { return line.substr(commas[k] + 1, commas[k + 1] - commas[k] - 1); };
        AuditLine a{field(1), field(2), field(3), field(5), field(6), {}};
        const std::size_t open = commas[7] + 1, close = line.rfind(',');
        if (close > open + 1 && line[open] == '\'' && line[close - 1] == '\'')
            a.object = unescapeAudit(std::string_view(line).substr(open + 1, close - open - 2));
        else if (close > open)
            a.object = line.substr(open, close - open);
        out.push_back(std::move(a));
    }
    return out;
}

// Waits (the plugin writes as it goes) for a line of the server's audit file.
template <class Pred>
bool audited(const std::string& host, Pred pred) {
    return testsupport::waitFor(
        [&] {
            for (const auto& a : auditLines(host))
                if (pred(a)) return true;
            return false;
        },
        std::chrono::seconds(10));
}

// Whether the server's audit file holds a QUERY line of this connection with this statement.
inline bool serverAudited(const std::string& host, const std::string& connectionId, const std::string& statement) {
    return audited(host, [&](const AuditLine& a) {
        return a.connection == connectionId && a.operation == "QUERY" && a.object == statement;
    });
}

}  // namespace gwtest
