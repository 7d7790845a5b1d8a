#pragma once
// A statement reader that splits SQL text the way the MariaDB server does (quotes and backslash
// escapes, back-quoted names, "-- " and "#" comments, /* */ and executable comments, numbers glued
// to words, any whitespace, any letter case), and the checks built on it: every table the server
// would touch is tested against the permission list, the WHERE rule is judged outside comments
// and strings, and whatever cannot be read with certainty is refused.
//
// The reader assumes the server's default sql_mode (no ANSI_QUOTES, no NO_BACKSLASH_ESCAPES).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/statement_scan.h"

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
    TableRole role = TableRole::Read;
    bool nameable = true;  // false when no permission token can name it ("[", "]", "(", ")", "." in a quoted part)
};

// Every table the statement names after FROM, JOIN, INTO of an INSERT, UPDATE, DELETE (its target
// list and USING), and in the sequence functions, subqueries included, without duplicates.
// Targets are the tables an INSERT, UPDATE or DELETE writes; all others are read.
std::vector<TableUse> findTables(const TokenizedStatement& statement);

// A WHERE keyword outside comments, strings and parentheses.
bool hasTopLevelWhere(const TokenizedStatement& statement);

// The reader's refusals, asked only after the classic scan has let the statement through.
// Empty when the reader finds nothing to refuse.
std::string readerReadRefusal(std::string_view trimmedStatement, const ScanContext& ctx);
std::string readerWriteRefusal(std::string_view trimmedStatement, WriteVerb verb, std::string_view allowedText,
                               const ScanContext& ctx);

}  // namespace vela_sql_deviv
