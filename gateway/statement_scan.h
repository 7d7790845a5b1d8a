#pragma once
// The gateway's statement checks: which statement may be read or written, and the line that is
// finally sent. Pure functions: the caller passes the gateway state and site values it holds.
//
// MySQL_Assign calls, in this order:
//   readRightRefusal(ctx)                 before it makes its temporary connection (1911);
//   checkReadStatement(my_sql, ctx)       after it; a non-empty refusal is returned after restore;
//   readStatementLine(verdict.statement, protocol, Pro_Exe_Name, mpst_code)  the line to run.
// MySQL_DeViv calls, once its temporary connection exists:
//   checkWriteStatement(my_sql, ctx, site)
//   writeStatementLine(verdict, protocol, Pro_Exe_Name, mpst_code)  (also for procedure calls).
//
// The check*Statement functions first give the answer of the classic text scan (scan*Statement);
// then the SQL tokenizer (sql_tokenizer.h) describes the statement once and the description is
// judged top to bottom. That judgement only adds refusals (a multi-table UPDATE or DELETE aside,
// whose table refusal never names a right it does not need).
#include <string>
#include <string_view>
#include <vector>

namespace vela_sql_deviv {

// How the server compares table names: folded to lower case (lower_case_table_names 1 or 2),
// exactly as written (0), or not known. The permission tokens name tables in lower case, so on an
// exact server "Emp" is never granted by the token of "emp".
enum class NameRule { Folded, Exact, Unknown };
// The rule of a server's @@lower_case_table_names as text.
NameRule nameRuleOf(std::string_view lowerCaseTableNames);

// What every check reads of the gateway state. The views must outlive the call.
struct ScanContext {
    std::string_view database;      // my_conn's database, as the component carries it
    std::string_view permissions;   // Tbl_SelDeViv_list as stored (empty: the default text applies)
    std::string_view accessDbs;     // deviv_AccessDBStr
    std::string_view employeeCode;  // mpst_code of the signed-in employee
    std::string_view adminCode;     // the administrator code (site data); empty exempts nobody
    NameRule names = NameRule::Folded;  // the server's, read at the start
};

// What the write checks read in addition: who may keep write rights on a public server.
struct WriteSite {
    std::string_view hostName;         // my_conn's host name (never the write host)
    std::string_view publicPrefix;     // first two octets of the public servers, e.g. "127.1."
    std::string_view exeName;          // Pro_Exe_Name
    std::string_view testWriteRoster;  // managers whose test programs keep their write rights
    std::string_view managerCode;      // DeViv_mngm_code
};

struct ReadVerdict {
    std::string refusal;     // empty when the statement may run
    std::string statement;   // the trimmed statement, the text that is sent before its tag
    bool procedureCall = false;
    bool allowed() const { return refusal.empty(); }
};

enum class WriteVerb { Insert, Update, Delete, ProcedureCall, Other };

struct WriteVerdict {
    std::string refusal;
    std::string statement;        // trimmed
    WriteVerb verb = WriteVerb::Other;
    std::string tableName;        // as named in the refusals (lower case, double quotes removed)
    std::string normalisedTable;  // date suffix replaced by zeros
    bool allowed() const { return refusal.empty(); }
};

// ---- Entry points for the gateway routines ----

// 1911: no read right at all on a managed database. Empty when the read may go on.
std::string readRightRefusal(const ScanContext& ctx);
// Statement kind (1962), table rights (2080) and the description's refusals (2090-2096).
ReadVerdict checkReadStatement(std::string_view my_sql, const ScanContext& ctx);
// WHERE rule (2339), kind (2423), rights (2469-2543) and the description's refusals (2562-2574).
WriteVerdict checkWriteStatement(std::string_view my_sql, const ScanContext& ctx, const WriteSite& site);

// The single line that is run: statement, limiting clause where it applies, audit tag.
std::string readStatementLine(std::string_view statement, std::string_view protocol,
                              std::string_view exeName, std::string_view employeeCode);
std::string writeStatementLine(const WriteVerdict& verdict, std::string_view protocol,
                               std::string_view exeName, std::string_view employeeCode);
// "  #name[code]" on MySQL protocols, "  /*name[code]*/" on others; line breaks and "*/" are
// removed from both values so that neither can end the comment.
std::string auditTag(std::string_view protocol, std::string_view exeName, std::string_view employeeCode);

// ---- The classic text scan alone (what the check* functions start with) ----

ReadVerdict scanReadStatement(std::string_view my_sql, const ScanContext& ctx);
WriteVerdict scanWriteStatement(std::string_view my_sql, const ScanContext& ctx, const WriteSite& site);

// ---- Pieces, exposed for tests ----

// Leading and trailing bytes up to the blank (blanks and control characters) removed.
std::string_view trimStatement(std::string_view s);
// Only A-Z are lowered.
std::string lowerAscii(std::string_view s);
// The first n characters (UTF-8 aware; a stray continuation byte counts with its lead).
std::string_view firstChars(std::string_view s, std::size_t n);
// True when "[" + item + "]" occurs in list.
bool bracketContains(std::string_view list, std::string_view item);

// The text-to-number test of the date-suffix rule: optional sign, digits with an optional
// decimal point (at least one digit in all), optional exponent "e"/"E" with an optional sign and
// at least one digit. Nothing else: no blanks, no thousands separators, no INF/NAN, no range check.
bool acceptsFloatText(std::string_view s);
// The date-suffix rule: the last 8, else 6, else 4 characters, trimmed, when they read as a
// number, are replaced by as many zeros wherever they occur in the name.
std::string dateNormalised(std::string_view name);

// The permission text a read uses: the stored list, or "[sel()][ins()][upd()][del()]" when empty.
std::string_view readAllowedText(std::string_view permissions);
// The permission text a write uses: test programs on public servers lose their rights
// unless their manager is on the test-write roster.
std::string_view writeAllowedText(std::string_view permissions, const WriteSite& site);

// The table names of a select as the classic scan finds them, in order, without duplicates.
std::vector<std::string> scanTableNames(std::string_view trimmedStatement);
// The table name of a write: the word after the verb (and after the four characters of INTO or
// FROM), lower case, double quotes removed; empty when no blank follows it.
std::string writeTableName(std::string_view trimmedStatement, WriteVerb verb);

// Whether a table may be used with a permission kind ("sel", "ins", "upd", "del"): the token of
// its name or of its date-normalised name is in the allowed text, the database is not managed,
// or the signed-in employee has the administrator code.
bool tableGranted(std::string_view allowedText, std::string_view kind, std::string_view name,
                  const ScanContext& ctx);
bool isManaged(const ScanContext& ctx);
bool isAdministrator(const ScanContext& ctx);

}  // namespace vela_sql_deviv
