#pragma once
// The SQL tokenizer: splits statement text the way the MariaDB server does (quotes and backslash
// escapes, back-quoted names, "-- " and "#" comments, /* */ and executable comments, numbers glued
// to words, any whitespace, any letter case) and reads it once into a description of what the
// statement does. It judges nothing: the statement checks (statement_scan.h) do.
//
// The tokenizer assumes the server's default sql_mode (no ANSI_QUOTES, no NO_BACKSLASH_ESCAPES).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vela_sql_deviv {

enum class TokenKind {
    Word,        // unquoted name or keyword
    QuotedName,  // `name`
    String,      // 'text' or "text"
    Number,
    Variable,    // @name
    Symbol,      // any other single character; "(" and ")" included
};

struct Token {
    TokenKind kind;
    std::string_view text;   // raw text, quotes included
    int depth = 0;           // parentheses around the token; "(" and ")" carry the outer depth
    bool keyword = false;    // a word the server may take for a keyword (not part of a dotted name)
    bool inSubquery = false; // inside parentheses that hold a SELECT
    bool opensSubquery = false;  // "(" whose contents are a SELECT (or WITH, VALUES, TABLE)
};

enum class ReadProblem {
    None,
    SeveralStatements,  // a ";" outside strings and comments, trailing ones included
    Unterminated,       // string, back-quoted name or /* comment without its end; unbalanced ")"
    ExecutableComment,  // /*! ... */ or /*M! ... */
    Unreadable,         // a NUL or control byte, a number glued to a word
};

struct TokenizedStatement {
    std::vector<Token> tokens;
    ReadProblem problem = ReadProblem::None;
    bool endsInLineComment = false;  // a "-- " or "#" comment runs to the end of the text
};

// The tokens view the text: it must outlive them.
TokenizedStatement tokenizeStatement(std::string_view sql);

// The first word, when the server takes it for a keyword.
enum class Verb { Other, Select, Insert, Update, Delete, Call, Execute };

// A target is what the verb writes: inserted by an INSERT (and updated when it updates on a
// duplicate key), updated by an UPDATE, deleted by a DELETE. Everything else is read.
enum class TableRole { Read, Target };

struct TableUse {
    std::string name;    // lower case, quotes removed, qualified parts joined by "."
    std::string written; // the same with the letter case as written
    TableRole role = TableRole::Read;
    bool nameable = true;  // false when no permission token can name it ("[", "]", "(", ")", "." in a quoted part)
};

// How the table references of an UPDATE or DELETE are written: one table, or one of the forms
// that reach several (the same table twice counts as two).
enum class TableReferences {
    One,
    CommaList,      // t1, t2
    Join,           // JOIN, STRAIGHT_JOIN
    Using,          // DELETE FROM t1 USING ...
    Parenthesised,  // (t1), (t1, t2) or a derived table
    TargetList,     // DELETE t1[, t2] FROM ...
};

// What a statement does, read once. When the text cannot be read with certainty (problem), nothing
// else is described. "Outside parentheses" means at the statement's own level.
struct StatementDescription {
    ReadProblem problem = ReadProblem::None;
    bool endsInLineComment = false;
    Verb verb = Verb::Other;
    // Every table named after FROM, JOIN, INTO of an INSERT, UPDATE, DELETE (its target list and
    // USING), and in the sequence functions, subqueries included, in the order found, once per role.
    std::vector<TableUse> tables;
    bool where = false;      // WHERE outside parentheses
    bool limit = false;      // LIMIT outside parentheses
    bool returning = false;  // RETURNING outside parentheses
    bool serverFiles = false;  // INTO OUTFILE, INTO DUMPFILE, LOAD_FILE, LOAD DATA or LOAD XML anywhere
    TableReferences references = TableReferences::One;  // of an UPDATE or DELETE
    bool updatesOnDuplicate = false;  // INSERT ... ON DUPLICATE KEY UPDATE
    // The rows such an insert puts: its VALUES rows, 1 for the SET form; -1 when the count is not
    // fixed by the text (a SELECT, TABLE or WITH source, a row alias, anything unforeseen).
    int rowsInserted = -1;

    bool severalTables() const { return references != TableReferences::One; }
};

StatementDescription describeStatement(std::string_view sql);
StatementDescription describeStatement(const TokenizedStatement& statement);

// ---- Single facts of the description, for tests and the fuzz oracle ----

std::vector<TableUse> findTables(const TokenizedStatement& statement);
bool hasTopLevelWhere(const TokenizedStatement& statement);
bool touchesServerFiles(const TokenizedStatement& statement);

struct WriteShape {
    bool severalTables = false;
    bool returning = false;
    bool updatesOnDuplicate = false;
    bool oneRowInserted = false;
};
WriteShape writeShape(const TokenizedStatement& statement);

}  // namespace vela_sql_deviv
