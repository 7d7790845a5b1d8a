#pragma once
// What the statement checks promise, judged on any text: a statement they let through can be
// read with certainty, every table in it is granted for its use by the permission list (compared
// token by token, not as a substring), an UPDATE or DELETE has its own WHERE, and the line that is
// sent keeps " Limit 1" and the audit tag outside every comment and string.
#include <set>
#include <string>
#include <string_view>

#include "gateway/sql_tokenizer.h"
#include "gateway/statement_scan.h"

namespace vela_sql_deviv::oracle {

struct FixedSite {
    std::string database = "zevidi";
    std::string permissions =
        "[ins(zevidi-hr_duty)][upd(zevidi-hr_position)][upd(zevidi-log_00000000)][del(zevidi-hr_duty)]"
        "[sel(zevidi-hr_position)][sel(zevidi-hr_members)][sel(zevidi-log_00000000)]";
    std::string accessDbs = "[zevidi][mrp]";
    std::string employee = "E1\r\n*/";  // tag values that try to end the comment
    std::string admin = "A0001";
    std::string exe = "te*/st\n.exe";
    std::string host = "127.0.0.1";
    std::string publicPrefix = "127.1.";

    ScanContext ctx() const { return {database, permissions, accessDbs, employee, admin}; }
    WriteSite write() const { return {host, publicPrefix, exe, "", "M0001"}; }
};

inline std::set<std::string> grantedTokens(std::string_view list) {
    std::set<std::string> tokens;
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find(")]", start);
        if (end == std::string_view::npos) break;
        tokens.insert(std::string(list.substr(start, end + 2 - start)));
        start = end + 2;
    }
    return tokens;
}

inline bool granted(const FixedSite& site, const std::set<std::string>& tokens, std::string_view kind,
                    const std::string& name) {
    auto token = [&](const std::string& n) { return "[" + std::string(kind) + "(" + site.database + "-" + n + ")]"; };
    return tokens.count(token(name)) > 0 || tokens.count(token(dateNormalised(name))) > 0;
}

// The tag adds no token; " Limit 1" adds exactly its two, at the end and outside parentheses.
inline std::string lineViolation(const TokenizedStatement& statement, const std::string& line, bool limited) {
    TokenizedStatement sent = tokenizeStatement(line);
    if (sent.problem != ReadProblem::None) return "the line sent cannot be read";
    if (!sent.endsInLineComment) return "the audit tag is not a comment";
    if (sent.tokens.size() != statement.tokens.size() + (limited ? 2 : 0)) return "the line sent reads differently";
    if (limited) {
        const Token& limit = sent.tokens[sent.tokens.size() - 2];
        const Token& one = sent.tokens.back();
        if (limit.text != "Limit" || !limit.keyword || limit.depth != 0 || one.text != "1")
            return "Limit 1 does not act";
    }
    return {};
}

// Empty when the checks kept their promise for this text; otherwise what went wrong.
inline std::string violation(std::string_view input) {
    static const FixedSite site;
    static const std::set<std::string> tokens = grantedTokens(site.permissions);

    ReadVerdict read = checkReadStatement(input, site.ctx());
    if (read.allowed()) {
        TokenizedStatement ts = tokenizeStatement(read.statement);
        if (ts.problem != ReadProblem::None) return "read: let through text it cannot read";
        for (const TableUse& t : findTables(ts))
            if (!granted(site, tokens, "sel", t.name)) return "read: let through table " + t.name;
        std::string bad = lineViolation(ts, readStatementLine(read.statement, "mysql-5", site.exe, site.employee), false);
        if (!bad.empty()) return "read: " + bad;
    }

    WriteVerdict write = checkWriteStatement(input, site.ctx(), site.write());
    if (write.allowed()) {
        TokenizedStatement ts = tokenizeStatement(write.statement);
        if (ts.problem != ReadProblem::None) return "write: let through text it cannot read";
        bool limited = write.verb == WriteVerb::Update || write.verb == WriteVerb::Delete;
        std::string_view kind = write.verb == WriteVerb::Insert   ? "ins"
                                : write.verb == WriteVerb::Update ? "upd"
                                : write.verb == WriteVerb::Delete ? "del"
                                                                  : "sel";
        for (const TableUse& t : findTables(ts)) {
            std::string_view needed = t.role == TableRole::Target ? kind : "sel";
            if (!granted(site, tokens, needed, t.name))
                return "write: let through table " + t.name + " for " + std::string(needed);
        }
        if (limited && !hasTopLevelWhere(ts)) return "write: let through an update or delete without WHERE";
        std::string bad = lineViolation(ts, writeStatementLine(write, "mysql-5", site.exe, site.employee), limited);
        if (!bad.empty()) return "write: " + bad;
    }
    return {};
}

}  // namespace vela_sql_deviv::oracle
