#pragma once
// What the statement checks promise, judged on any text: a statement they let through can be
// read with certainty, every table in it is granted for its use by the permission list (compared
// token by token, not as a substring), an UPDATE or DELETE has its own WHERE, and the line that is
// sent keeps " Limit 1" and the audit tag outside every comment and string. A write touches no
// server file, has no RETURNING, and an UPDATE or DELETE names one table; an insert that updates
// inserts one row and holds the update right. Judged under both rules for table names.
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// The promise under one rule for table names: on a server that compares names exactly, a table
// is granted only by the token of its name as written.
inline std::string violationUnder(std::string_view input, NameRule rule) {
    static const FixedSite site;
    static const std::set<std::string> tokens = grantedTokens(site.permissions);
    ScanContext ctx = site.ctx();
    ctx.names = rule;
    auto nameOf = [&](const TableUse& t) { return rule == NameRule::Exact ? t.written : t.name; };

    ReadVerdict read = checkReadStatement(input, ctx);
    if (read.allowed()) {
        TokenizedStatement ts = tokenizeStatement(read.statement);
        if (ts.problem != ReadProblem::None) return "read: let through text it cannot read";
        if (touchesServerFiles(ts)) return "read: let through a server file";
        for (const TableUse& t : findTables(ts))
            if (!granted(site, tokens, "sel", nameOf(t))) return "read: let through table " + nameOf(t);
        std::string bad = lineViolation(ts, readStatementLine(read.statement, "mysql-5", site.exe, site.employee), false);
        if (!bad.empty()) return "read: " + bad;
    }

    WriteVerdict write = checkWriteStatement(input, ctx, site.write());
    if (write.allowed()) {
        TokenizedStatement ts = tokenizeStatement(write.statement);
        if (ts.problem != ReadProblem::None) return "write: let through text it cannot read";
        if (touchesServerFiles(ts)) return "write: let through a server file";
        bool limited = write.verb == WriteVerb::Update || write.verb == WriteVerb::Delete;
        std::string_view kind = write.verb == WriteVerb::Insert   ? "ins"
                                : write.verb == WriteVerb::Update ? "upd"
                                : write.verb == WriteVerb::Delete ? "del"
                                                                  : "sel";
        const std::vector<TableUse> tables = findTables(ts);
        for (const TableUse& t : tables) {
            std::string_view needed = t.role == TableRole::Target ? kind : "sel";
            if (!granted(site, tokens, needed, nameOf(t)))
                return "write: let through table " + nameOf(t) + " for " + std::string(needed);
        }
        if (write.verb != WriteVerb::ProcedureCall) {
            WriteShape shape = writeShape(ts);
            if (limited && shape.severalTables) return "write: let through an update or delete of several tables";
            if (shape.returning) return "write: let through RETURNING";
            if (shape.updatesOnDuplicate) {
                if (!shape.oneRowInserted) return "write: let through an insert that may update several rows";
                for (const TableUse& t : tables)
                    if (t.role == TableRole::Target && !granted(site, tokens, "upd", nameOf(t)))
                        return "write: let through an insert that updates " + nameOf(t) + " without upd";
            }
        }
        if (limited && !hasTopLevelWhere(ts)) return "write: let through an update or delete without WHERE";
        std::string bad = lineViolation(ts, writeStatementLine(write, "mysql-5", site.exe, site.employee), limited);
        if (!bad.empty()) return "write: " + bad;
    }
    return {};
}

// Empty when the checks kept their promise for this text; otherwise what went wrong.
inline std::string violation(std::string_view input) {
    std::string bad = violationUnder(input, NameRule::Folded);
    return bad.empty() ? violationUnder(input, NameRule::Exact) : bad;
}

}  // namespace vela_sql_deviv::oracle
