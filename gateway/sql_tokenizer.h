#pragma once
// The SQL tokenizer: splits statement text the way the MariaDB server does (quotes and backslash
// escapes, back-quoted names, "-- " and "#" comments, /* */ and executable comments, numbers glued
// to words, any whitespace, any letter case) and tells which tables a statement names and what a
// write does beyond them. It judges nothing: the statement checks (statement_scan.h) do.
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

enum class TableRole { Read, Target };

struct TableUse {
    std::string name;    // lower case, quotes removed, qualified parts joined by "."
    std::string written; // the same with the letter case as written
    TableRole role = TableRole::Read;
    bool nameable = true;  // false when no permission token can name it ("[", "]", "(", ")", "." in a quoted part)
};

// Every table the statement names after FROM, JOIN, INTO of an INSERT, UPDATE, DELETE (its target
// list and USING), and in the sequence functions, subqueries included, without duplicates.
// Targets are the tables an INSERT, UPDATE or DELETE writes; all others are read.
std::vector<TableUse> findTables(const TokenizedStatement& statement);

// A WHERE keyword outside comments, strings and parentheses.
bool hasTopLevelWhere(const TokenizedStatement& statement);

// The first token is this keyword (any letter case).
bool startsWithKeyword(const TokenizedStatement& statement, std::string_view lowerWord);

// What a write does at the server beyond naming its tables.
struct WriteShape {
    bool severalTables = false;      // UPDATE or DELETE over more than one table reference: a comma
                                     // list, a join, USING, a parenthesised or derived table, or
                                     // DELETE with a target list before FROM
    bool returning = false;          // RETURNING outside parentheses
    bool updatesOnDuplicate = false; // INSERT ... ON DUPLICATE KEY UPDATE
    bool oneRowInserted = false;     // INSERT ... VALUES with exactly one row, or INSERT ... SET
};
WriteShape writeShape(const TokenizedStatement& statement);

// INTO OUTFILE, INTO DUMPFILE, LOAD_FILE, LOAD DATA or LOAD XML anywhere in the statement.
bool touchesServerFiles(const TokenizedStatement& statement);

}  // namespace vela_sql_deviv
