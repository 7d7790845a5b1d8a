#include "gateway/statement_scan.h"

#include <algorithm>
#include <array>

#include "gateway/sql_tokenizer.h"
#include "gateway/statement_messages.h"

namespace vela_sql_deviv {

namespace {

constexpr std::string_view kDefaultPermissions = "[sel()][ins()][upd()][del()]";
constexpr std::string_view kRestrictedTestPermissions = "[ins()][upd()][del()]";

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offset where the last n characters of s begin (0 when s is shorter).
std::size_t lastCharsOffset(std::string_view s, std::size_t n) {
    std::size_t pos = s.size();
    while (n > 0 && pos > 0) {
        --pos;
        while (pos > 0 && isContinuationByte(static_cast<unsigned char>(s[pos]))) --pos;
        --n;
    }
    return pos;
}

std::string_view dropFirstChars(std::string_view s, std::size_t n) {
    return s.substr(firstChars(s, n).size());
}

// Every occurrence, left to right, without rescanning what was put in.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
        out.append(s.substr(pos, hit - pos));
        out.append(to);
    }
    out.append(s.substr(pos));
    return out;
}

void replaceUntilGone(std::string& s, std::string_view from, std::string_view to) {
    while (s.find(from) != std::string::npos) s = replaceAll(s, from, to);
}

// The text the classic scan reads: lower case; a run of blanks next to "(", ")" or "," is
// removed, any other becomes one blank. Tabs and line breaks stay where they are.
std::string loweredWithBlanksNormalised(std::string_view s) {
    std::string out(s.size(), '\0');
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c != ' ') {
            out[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            ++i;
            continue;
        }
        while (i < s.size() && s[i] == ' ') ++i;
        bool afterOpenOrComma = n > 0 && (out[n - 1] == '(' || out[n - 1] == ',');
        bool beforeCloseOrComma = i < s.size() && (s[i] == ')' || s[i] == ',');
        if (!afterOpenOrComma && !beforeCloseOrComma) out[n++] = ' ';
    }
    out.resize(n);
    return out;
}

// Whether the text holds the lower-case pattern in any letter case (only A-Z are folded).
bool containsFolded(std::string_view text, std::string_view lowerPattern) {
    auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i + lowerPattern.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < lowerPattern.size() && folded(text[i + j]) == lowerPattern[j]) ++j;
        if (j == lowerPattern.size()) return true;
    }
    return false;
}

// Where " word " begins at or after from (the word is searched, its rarer first letter first).
std::size_t findBlankedWord(std::string_view text, std::string_view word, std::size_t from) {
    for (std::size_t at = from + 1; (at = text.find(word, at)) != std::string_view::npos; ++at)
        if (text[at - 1] == ' ' && at + word.size() < text.size() && text[at + word.size()] == ' ') return at - 1;
    return std::string_view::npos;
}

std::string withoutDoubleQuotes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '"') out.push_back(c);
    return out;
}

bool containsToken(std::string_view allowed, std::string_view kind, std::string_view database,
                   std::string_view name) {
    return allowed.find(joinText({"[", kind, "(", database, "-", name, ")]"})) != std::string_view::npos;
}

// The kind test of a read: "[(selec][select]" for a select, "[exec][call]" for a call.
enum class ReadKind { Select, Call, Refused };

ReadKind readKind(std::string_view trimmed) {
    if (bracketContains("[(selec][select]", lowerAscii(firstChars(trimmed, 6)))) return ReadKind::Select;
    if (bracketContains("[exec][call]", lowerAscii(firstChars(trimmed, 4)))) return ReadKind::Call;
    return ReadKind::Refused;
}

Verb verbOf(WriteVerb verb) {
    return verb == WriteVerb::Insert ? Verb::Insert : verb == WriteVerb::Update ? Verb::Update : Verb::Delete;
}

std::string_view kindOf(WriteVerb verb) {
    return verb == WriteVerb::Insert ? "ins" : verb == WriteVerb::Update ? "upd" : "del";
}

std::string tableRefusalOf(WriteVerb verb, std::string_view name) {
    return verb == WriteVerb::Insert   ? answers::noInsert(name)
           : verb == WriteVerb::Update ? answers::noUpdate(name)
                                       : answers::noDelete(name);
}

void addTableName(std::vector<std::string>& names, std::string name) {
    if (name.empty()) return;  // nothing names no table
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

}  // namespace

// ---- Pieces ----

std::string_view trimStatement(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view firstChars(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    while (n > 0 && pos < s.size()) {
        ++pos;
        while (pos < s.size() && isContinuationByte(static_cast<unsigned char>(s[pos]))) ++pos;
        --n;
    }
    return s.substr(0, pos);
}

bool bracketContains(std::string_view list, std::string_view item) {
    return list.find(joinText({"[", item, "]"})) != std::string_view::npos;
}

bool acceptsFloatText(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == s.size();
}

std::string dateNormalised(std::string_view name) {
    for (std::size_t width : {8u, 6u, 4u}) {
        std::string_view tail = trimStatement(name.substr(lastCharsOffset(name, width)));
        if (!tail.empty() && acceptsFloatText(tail)) return replaceAll(name, tail, std::string(width, '0'));
    }
    return std::string(name);
}

std::string_view readAllowedText(std::string_view permissions) {
    return permissions.empty() ? kDefaultPermissions : permissions;
}

std::string_view writeAllowedText(std::string_view permissions, const WriteSite& site) {
    bool publicHost = joinText({"[", site.hostName, "]"}).find(joinText({"[", site.publicPrefix})) != std::string::npos;
    if (publicHost && site.exeName.substr(0, 5) == "test_" && !bracketContains(site.testWriteRoster, site.managerCode))
        permissions = kRestrictedTestPermissions;
    return readAllowedText(permissions);
}

std::vector<std::string> scanTableNames(std::string_view trimmedStatement) {
    static constexpr std::array<std::string_view, 12> kKeywords = {
        "from",       "union",      "inner join",      "outer join",      "left join",        "right join",
        "left inner join", "left outer join", "right inner join", "right outer join", "natural join", "join"};

    const std::string text = loweredWithBlanksNormalised(trimmedStatement);

    std::vector<std::string> names;
    for (std::string_view keyword : kKeywords) {
        for (std::size_t hit, from = 0; (hit = findBlankedWord(text, keyword, from)) != std::string_view::npos;) {
            from = hit + keyword.size() + 2;  // the blank after a keyword never begins the next
            std::string_view rest = std::string_view(text).substr(from);
            std::string_view token = rest.substr(0, rest.find(' '));
            if (token.find('(') != std::string_view::npos) {
                if (token.find(')') == std::string_view::npos) continue;
                token = dropFirstChars(token, 1);
                token = token.substr(0, lastCharsOffset(token, 1));
            }
            if (token.find(',') == std::string_view::npos) {
                addTableName(names, withoutDoubleQuotes(token));
                continue;
            }
            for (std::size_t comma; (comma = token.find(',')) != std::string_view::npos; token = token.substr(comma + 1))
                addTableName(names, withoutDoubleQuotes(token.substr(0, comma)));
            addTableName(names, std::string(token));  // the last piece keeps its double quotes
        }
    }
    return names;
}

std::string writeTableName(std::string_view trimmedStatement, WriteVerb verb) {
    std::string_view rest = trimStatement(dropFirstChars(trimmedStatement, 6));
    if (verb == WriteVerb::Insert || verb == WriteVerb::Delete) rest = trimStatement(dropFirstChars(rest, 4));
    std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return {};
    return withoutDoubleQuotes(lowerAscii(rest.substr(0, blank)));
}

NameRule nameRuleOf(std::string_view lowerCaseTableNames) {
    std::string_view v = trimStatement(lowerCaseTableNames);
    if (v == "0") return NameRule::Exact;
    if (v == "1" || v == "2") return NameRule::Folded;
    return NameRule::Unknown;
}

bool isManaged(const ScanContext& ctx) { return bracketContains(ctx.accessDbs, ctx.database); }

bool isAdministrator(const ScanContext& ctx) {
    return !ctx.adminCode.empty() && ctx.employeeCode == ctx.adminCode;
}

bool tableGranted(std::string_view allowedText, std::string_view kind, std::string_view name,
                  const ScanContext& ctx) {
    if (!isManaged(ctx) || isAdministrator(ctx)) return true;
    return containsToken(allowedText, kind, ctx.database, name) ||
           containsToken(allowedText, kind, ctx.database, dateNormalised(name));
}

// ---- The classic scan ----

std::string readRightRefusal(const ScanContext& ctx) {
    if (readAllowedText(ctx.permissions).find("[sel(") == std::string_view::npos && isManaged(ctx))
        return answers::noReadTable();
    return {};
}

ReadVerdict scanReadStatement(std::string_view my_sql, const ScanContext& ctx) {
    ReadVerdict verdict;
    std::string_view statement = trimStatement(my_sql);
    verdict.statement = std::string(statement);
    ReadKind kind = readKind(statement);
    if (kind == ReadKind::Refused) {
        verdict.refusal = answers::selectOnly(lowerAscii(firstChars(statement, 6)));
        return verdict;
    }
    verdict.procedureCall = kind == ReadKind::Call;
    if (verdict.procedureCall || !isManaged(ctx)) return verdict;

    std::string_view allowed = readAllowedText(ctx.permissions);
    for (const std::string& name : scanTableNames(statement)) {
        if (bracketContains("[all]", lowerAscii(name))) continue;  // "union all"
        if (!tableGranted(allowed, "sel", name, ctx)) {
            verdict.refusal = answers::noSelect(name);
            return verdict;
        }
    }
    return verdict;
}

WriteVerdict scanWriteStatement(std::string_view my_sql, const ScanContext& ctx, const WriteSite& site) {
    WriteVerdict verdict;
    std::string_view statement = trimStatement(my_sql);
    verdict.statement = std::string(statement);
    std::string verb = lowerAscii(firstChars(statement, 6));
    bool call = bracketContains("[call][exec]", lowerAscii(firstChars(statement, 4)));
    bool hasWhere = containsFolded(statement, " where ");

    if (!hasWhere && verb != "insert" && !call) {
        verdict.refusal = answers::noWhere();
        return verdict;
    }
    if (!bracketContains("[update][delete][insert]", verb)) {
        if (call) {
            verdict.verb = WriteVerb::ProcedureCall;
        } else {
            verdict.refusal = answers::writeOnly();
        }
        return verdict;
    }
    verdict.verb = verb == "insert" ? WriteVerb::Insert : verb == "update" ? WriteVerb::Update : WriteVerb::Delete;
    verdict.tableName = writeTableName(statement, verdict.verb);
    verdict.normalisedTable = dateNormalised(verdict.tableName);

    std::string_view kind = kindOf(verdict.verb);
    std::string_view allowed = writeAllowedText(ctx.permissions, site);
    if (allowed.find(joinText({"[", kind, "("})) == std::string_view::npos) {
        if (isManaged(ctx) && !isAdministrator(ctx)) {
            verdict.refusal = verdict.verb == WriteVerb::Insert   ? answers::noInsertTable()
                              : verdict.verb == WriteVerb::Update ? answers::noUpdateTable()
                                                                  : answers::noDeleteTable();
        }
        return verdict;
    }
    if (!tableGranted(allowed, kind, verdict.tableName, ctx))
        verdict.refusal = tableRefusalOf(verdict.verb, verdict.tableName);
    return verdict;
}

// ---- The judgement of the description ----

namespace {

const answers::Numbered& problemRefusal(ReadProblem p) {
    switch (p) {
        case ReadProblem::SeveralStatements: return answers::kSeveralStatements;
        case ReadProblem::Unterminated: return answers::kUnterminated;
        case ReadProblem::ExecutableComment: return answers::kExecutableComment;
        case ReadProblem::Unreadable:
        case ReadProblem::None: break;
    }
    return answers::kUnreadable;
}

// Whether table names can be judged at all: on a managed database, for anyone but the
// administrator, the server's name rule must be known.
bool nameRuleUnknown(const ScanContext& ctx) {
    return ctx.names == NameRule::Unknown && isManaged(ctx) && !isAdministrator(ctx);
}

// The name a right is looked up by and a refusal shows: as the server compares it.
const std::string& judgedName(const TableUse& use, const ScanContext& ctx) {
    return ctx.names == NameRule::Exact ? use.written : use.name;
}

bool granted(const TableUse& use, std::string_view allowedText, std::string_view kind, const ScanContext& ctx) {
    if (!isManaged(ctx) || isAdministrator(ctx)) return true;
    return use.nameable && tableGranted(allowedText, kind, judgedName(use, ctx), ctx);
}

// A multi-table UPDATE or DELETE can change several rows whatever " Limit 1" says, so it is
// refused. In an UPDATE a table it may neither write nor read is named with the verb's table
// refusal; any other case gets 2571, so a table that is only read is never said to lack the
// verb's right (nor is an alias in a DELETE's target list taken for a table).
std::string severalTablesRefusal(const StatementDescription& d, WriteVerb verb, std::string_view allowedText,
                                 const ScanContext& ctx) {
    if (verb == WriteVerb::Update)
        for (const TableUse& use : d.tables)
            if (!granted(use, allowedText, kindOf(verb), ctx) && !granted(use, allowedText, "sel", ctx))
                return use.role == TableRole::Target ? tableRefusalOf(verb, judgedName(use, ctx))
                                                     : answers::writeNoSelect(judgedName(use, ctx));
    return answers::writeRefusal(answers::kSeveralTables);
}

// What a read does, judged top to bottom: the first refusal that applies is the answer.
std::string judgeRead(const StatementDescription& d, const ScanContext& ctx) {
    using namespace answers;
    if (d.problem != ReadProblem::None) return readRefusal(problemRefusal(d.problem));
    if (d.verb == Verb::Execute) return readRefusal(kDynamicSql);
    if (d.serverFiles) return readRefusal(kServerFiles);
    if (nameRuleUnknown(ctx)) return readRefusal(kUnknownNameRule);
    std::string_view allowed = readAllowedText(ctx.permissions);
    for (const TableUse& use : d.tables)
        if (!granted(use, allowed, "sel", ctx)) return noSelect(judgedName(use, ctx));
    return {};
}

// What a write does, judged top to bottom, once the classic scan has let it through.
std::string judgeWrite(const StatementDescription& d, WriteVerb verb, std::string_view allowedText,
                       const ScanContext& ctx) {
    using namespace answers;
    if (d.problem != ReadProblem::None) return writeRefusal(problemRefusal(d.problem));
    if (d.verb == Verb::Execute) return writeRefusal(kDynamicSql);
    // The scan took the verb from the first six characters; the server takes it from the first word.
    if (verb != WriteVerb::ProcedureCall && d.verb != verbOf(verb)) return writeRefusal(kUnreadable);
    if (verb == WriteVerb::Update || verb == WriteVerb::Delete) {
        if (!d.where) return noWhere();
        // " Limit 1" is appended after the text: it must not fall into a comment.
        if (d.endsInLineComment) return writeRefusal(kTrailingLineComment);
    }
    if (d.serverFiles) return writeRefusal(kServerFiles);
    if (nameRuleUnknown(ctx)) return writeRefusal(kUnknownNameRule);
    if (d.severalTables()) return severalTablesRefusal(d, verb, allowedText, ctx);
    // The answer is the affected-row count, which RETURNING would not give.
    if (d.returning && verb != WriteVerb::ProcedureCall) return writeRefusal(kReturning);
    for (const TableUse& use : d.tables) {
        if (use.role == TableRole::Read) {
            if (!granted(use, allowedText, "sel", ctx)) return writeNoSelect(judgedName(use, ctx));
        } else if (!granted(use, allowedText, kindOf(verb), ctx)) {
            return tableRefusalOf(verb, judgedName(use, ctx));
        }
    }
    if (d.updatesOnDuplicate) {
        // An insert that updates the row it meets: the update right as well, and one row at most.
        for (const TableUse& use : d.tables)
            if (use.role == TableRole::Target && !granted(use, allowedText, "upd", ctx))
                return duplicateNoUpdate(judgedName(use, ctx));
        if (d.rowsInserted != 1) return writeRefusal(kDuplicateUpdateOneRow);
    }
    return {};
}

}  // namespace

ReadVerdict checkReadStatement(std::string_view my_sql, const ScanContext& ctx) {
    ReadVerdict verdict = scanReadStatement(my_sql, ctx);
    if (verdict.allowed()) verdict.refusal = judgeRead(describeStatement(verdict.statement), ctx);
    return verdict;
}

WriteVerdict checkWriteStatement(std::string_view my_sql, const ScanContext& ctx, const WriteSite& site) {
    WriteVerdict verdict = scanWriteStatement(my_sql, ctx, site);
    std::string_view allowed = writeAllowedText(ctx.permissions, site);
    if (verdict.allowed()) {
        verdict.refusal = judgeWrite(describeStatement(verdict.statement), verdict.verb, allowed, ctx);
    } else if ((verdict.verb == WriteVerb::Update || verdict.verb == WriteVerb::Delete) &&
               verdict.refusal == tableRefusalOf(verdict.verb, verdict.tableName)) {
        // The scan's table refusal names the first word after the verb whatever its use; a
        // multi-table statement is judged instead.
        StatementDescription d = describeStatement(verdict.statement);
        if (d.problem == ReadProblem::None && d.severalTables())
            verdict.refusal = severalTablesRefusal(d, verdict.verb, allowed, ctx);
    }
    return verdict;
}

// ---- The line that is run ----

namespace {

std::string tagValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
    replaceUntilGone(out, "*/", "");
    return out;
}

bool isMysqlProtocol(std::string_view protocol) { return lowerAscii(protocol).find("mysql") != std::string::npos; }

// "update " or "delete " (any letter case) becomes the verb in lower case followed by "Top (1) ".
std::string withTopOne(std::string_view statement, std::string_view verbBlank) {
    std::size_t hit = lowerAscii(statement).find(verbBlank);
    if (hit == std::string::npos) return std::string(statement);
    return joinText({statement.substr(0, hit), verbBlank, "Top (1) ", statement.substr(hit + verbBlank.size())});
}

}  // namespace

std::string auditTag(std::string_view protocol, std::string_view exeName, std::string_view employeeCode) {
    std::string exe = tagValue(exeName), employee = tagValue(employeeCode);
    return isMysqlProtocol(protocol) ? joinText({"  #", exe, "[", employee, "]"})
                                     : joinText({"  /*", exe, "[", employee, "]*/"});
}

std::string readStatementLine(std::string_view statement, std::string_view protocol, std::string_view exeName,
                              std::string_view employeeCode) {
    return joinText({statement, auditTag(protocol, exeName, employeeCode)});
}

std::string writeStatementLine(const WriteVerdict& verdict, std::string_view protocol, std::string_view exeName,
                               std::string_view employeeCode) {
    std::string tag = auditTag(protocol, exeName, employeeCode);
    bool limited = verdict.verb == WriteVerb::Update || verdict.verb == WriteVerb::Delete;
    if (!limited) return joinText({verdict.statement, tag});
    if (isMysqlProtocol(protocol)) return joinText({verdict.statement, " Limit 1", tag});
    return joinText({withTopOne(verdict.statement, verdict.verb == WriteVerb::Update ? "update " : "delete "), tag});
}

}  // namespace vela_sql_deviv
