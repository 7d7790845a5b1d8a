/*
 * Tokenizes a single SQL statement and describes what it does, without running it. Lexer walks the
 * text once and records each token's parenthesis depth. It refuses what it cannot read safely: NUL
 * and other control bytes, executable comments, semicolons, and unclosed quotes, comments or
 * parentheses. markSubqueries then flags the parentheses that open subqueries. Describer walks the
 * tokens again, noting top-level clauses and reading the tables after FROM, JOIN and the statement
 * head, then settles which tables are targets. Tokens are views into the caller's text, so that
 * text must outlive every result.
 */
#include "gateway/sql_tokenizer.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace vela_sql_deviv {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Space plus the bytes 9 to 13: tab, line feed, vertical tab, form feed and carriage return.
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// These include the space controls, so step tests isSpace first and refuses only the rest.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAsciiAlnum(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// What the server takes into an unquoted name: letters, digits, "_", "$" and every multibyte byte.
bool isNameChar(unsigned char c) { return isAsciiAlnum(c) || c == '_' || c == '$' || c >= 0x80; }

// Folds ASCII letters only; multibyte bytes pass unchanged.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only a is folded, so b must already be lowercase; every caller passes a lowercase literal.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The length first: most words are names, and few of them have a keyword's length.
inline bool isKeyword(const Token& t, std::string_view lowerWord) {
    return t.text.size() == lowerWord.size() && t.kind == TokenKind::Word && t.keyword &&
           equalsNoCase(t.text, lowerWord);
}
bool isKeywordIn(const Token& t, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return isKeyword(t, w); });
}
bool isSymbol(const Token& t, char c) { return t.kind == TokenKind::Symbol && t.text.size() == 1 && t.text[0] == c; }

// One past the closing quote of the quoted text that starts at i, or npos.
std::size_t quotedEnd(std::string_view s, std::size_t i, bool backslashEscapes) {
    const char quote = s[i];
    for (std::size_t j = i + 1; j < s.size();) {
        if (backslashEscapes && s[j] == '\\') {
            j += 2;
        } else if (s[j] == quote) {
            if (j + 1 < s.size() && s[j + 1] == quote) {
                j += 2;
            } else {
                return j + 1;
            }
        } else {
            ++j;
        }
    }
    return npos;
}

// Splits the statement into tokens in one pass, keeping the cursor, the count of open parentheses
// and whether a name must follow a dot; the first problem stops the pass.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    TokenizedStatement run() {
        if (s_.find('\0') != npos) return fail(ReadProblem::Unreadable);  // C interfaces would cut the text there
        while (i_ < s_.size() && out_.problem == ReadProblem::None) step();
        // A depth above zero at the end means a parenthesis was never closed.
        if (out_.problem == ReadProblem::None && depth_ != 0) out_.problem = ReadProblem::Unterminated;
        // Subqueries are marked only once the parentheses are known to balance.
        if (out_.problem == ReadProblem::None) markSubqueries();
        return std::move(out_);
    }

private:
    // Past the end it yields 0, which no test matches as a digit or name byte; NUL was refused up
    // front, so 0 can only mean the end.
    unsigned char at(std::size_t k) const { return k < s_.size() ? static_cast<unsigned char>(s_[k]) : 0; }

    TokenizedStatement fail(ReadProblem p) {
        out_.problem = p;
        return std::move(out_);
    }
    void problem(ReadProblem p) { out_.problem = p; }

    void push(TokenKind kind, std::size_t end, bool keyword = false) {
        // The token's text is a slice of the input, and its depth is the count of parentheses open
        // where it starts.
        out_.tokens.push_back(Token{kind, s_.substr(i_, end - i_), depth_, keyword, false, false});
        i_ = end;
    }

    void step() {
        const unsigned char c = at(i_);
        // nameNext_ holds for one step only: the byte right after a dot.
        const bool nameNext = nameNext_;
        nameNext_ = false;
        if (isSpace(c)) {
            ++i_;
        } else if (c == '#' || (c == '-' && at(i_ + 1) == '-' &&
                                (i_ + 2 >= s_.size() || isSpace(at(i_ + 2)) || isControl(at(i_ + 2))))) {
            std::size_t eol = s_.find('\n', i_);
            if (eol == npos) {
                // Noted so the description can tell that the text ends inside a comment.
                out_.endsInLineComment = true;
                i_ = s_.size();
            } else {
                i_ = eol + 1;
            }
        } else if (c == '/' && at(i_ + 1) == '*') {
            if (at(i_ + 2) == '!' || (at(i_ + 2) == 'M' && at(i_ + 3) == '!')) return problem(ReadProblem::ExecutableComment);
            std::size_t end = s_.find("*/", i_ + 2);
            if (end == npos) return problem(ReadProblem::Unterminated);
            i_ = end + 2;
        } else if (isControl(c)) {
            problem(ReadProblem::Unreadable);
        } else if (c == '\'' || c == '"' || c == '`') {
            // Backslash escapes apply inside single and double quotes, but not inside backticks.
            std::size_t end = quotedEnd(s_, i_, c != '`');
            if (end == npos) return problem(ReadProblem::Unterminated);
            push(c == '`' ? TokenKind::QuotedName : TokenKind::String, end);
        } else if (c == '@') {
            variable();
        } else if (isDigit(c) && !nameNext) {
            number();
        } else if (c == '.') {
            dot();
        } else if (isNameChar(c)) {
            word(!nameNext);
        } else if (c == '(') {
            push(TokenKind::Symbol, i_ + 1);
            ++depth_;
        } else if (c == ')') {
            // A closing parenthesis with none open is reported as unterminated too.
            if (--depth_ < 0) return problem(ReadProblem::Unterminated);
            push(TokenKind::Symbol, i_ + 1);
        } else if (c == ';') {
            // A semicolon outside quotes and comments means a second statement.
            problem(ReadProblem::SeveralStatements);
        } else {
            push(TokenKind::Symbol, i_ + 1);
        }
    }

    // A run of name characters. It can be a keyword unless it is part of a dotted name.
    void word(bool mayBeKeyword) {
        // In "db.tbl" the word db is never a keyword, and neither is a word that starts with a
        // digit.
        std::size_t j = i_;
        while (isNameChar(at(j))) ++j;
        bool dotted = at(j) == '.' && isNameChar(at(j + 1));
        push(TokenKind::Word, j, mayBeKeyword && !dotted && !isDigit(at(i_)));
    }

    void variable() {
        if (at(i_ + 1) == '@') return push(TokenKind::Symbol, i_ + 2);  // @@name: the name is read as a word
        unsigned char n = at(i_ + 1);
        // "@'name'" yields "@" as a symbol, followed by a quoted token.
        if (n == '\'' || n == '"' || n == '`') return push(TokenKind::Symbol, i_ + 1);
        std::size_t j = i_ + 1;
        while (isAsciiAlnum(at(j)) || at(j) == '.' || at(j) == '_' || at(j) == '$') ++j;
        push(TokenKind::Variable, j);
    }

    void dot() {
        const Token* prev = out_.tokens.empty() ? nullptr : &out_.tokens.back();
        bool afterAdjacentWord = prev && prev->kind == TokenKind::Word && prev->text.data() + prev->text.size() == s_.data() + i_;
        // A dot followed by a digit starts a number unless it directly follows a word with a name
        // byte after it. ".5" and "a .5" give 0.5, while "t.5" gives the symbol "." and then the
        // name 5.
        if (!(afterAdjacentWord && isNameChar(at(i_ + 1))) && isDigit(at(i_ + 1))) return realNumber(i_ + 1);
        push(TokenKind::Symbol, i_ + 1);
        nameNext_ = isNameChar(at(i_));  // after "x." the server reads a name, never a keyword
    }

    // Digits after the decimal point, and an exponent, from j on.
    void realNumber(std::size_t j) {
        while (isDigit(at(j))) ++j;
        if (at(j) == 'e' || at(j) == 'E') {
            std::size_t k = j + 1;
            if (at(k) == '+' || at(k) == '-') ++k;
            // An exponent must have digits after its optional sign, so "1.5e" and "1.5e+" are
            // refused.
            if (!isDigit(at(k))) return problem(ReadProblem::Unreadable);
            while (isDigit(at(k))) ++k;
            j = k;
        }
        finishNumber(j);
    }

    // The server reads "1e1from" as 1e1 followed by FROM; such glued text is refused.
    void finishNumber(std::size_t end) {
        if (isNameChar(at(end))) return problem(ReadProblem::Unreadable);
        push(TokenKind::Number, end);
    }

    void number() {
        if (at(i_) == '0' && (at(i_ + 1) == 'x' || at(i_ + 1) == 'b')) {
            bool hex = at(i_ + 1) == 'x';
            std::size_t j = i_ + 2;
            while (hex ? isHexDigit(at(j)) : (at(j) == '0' || at(j) == '1')) ++j;
            // At least one digit must follow 0x or 0b, with no name byte after them; otherwise, as
            // in "0x" or "0x1g", the whole run is read as one name.
            if (j - i_ >= 3 && !isNameChar(at(j))) return push(TokenKind::Number, j);
            return word(false);
        }
        std::size_t j = i_;
        while (isDigit(at(j))) ++j;
        if (!isNameChar(at(j))) {
            // "1.5" and "1." are read as reals, while "1.." leaves 1 an integer before the dots.
            if (at(j) == '.' && at(j + 1) != '.') return realNumber(j + 1);
            return push(TokenKind::Number, j);
        }
        unsigned char e = at(j);
        // "1e5" and "1e-5" are numbers, "1e" and "1ex" fall through to a name, and "1e5x" is
        // refused by finishNumber.
        if ((e == 'e' || e == 'E') &&
            (isDigit(at(j + 1)) || ((at(j + 1) == '+' || at(j + 1) == '-') && isDigit(at(j + 2))))) {
            std::size_t k = j + 1;
            if (!isDigit(at(k))) ++k;
            while (isDigit(at(k))) ++k;
            return finishNumber(k);
        }
        word(false);  // a name that begins with digits
    }

    // A "(" opens a subquery when the next token, after any further "(", is SELECT, WITH, VALUES
    // or TABLE; in "IN ((SELECT 1))" both parentheses open one. Tokens between them get
    // inSubquery, but the outermost parentheses do not, since the flag is set before the "(" is
    // counted and after the ")" is uncounted.
    void markSubqueries() {
        auto& t = out_.tokens;
        std::vector<bool> open;
        int subqueries = 0;
        for (std::size_t k = 0; k < t.size(); ++k) {
            t[k].inSubquery = subqueries > 0;
            if (isSymbol(t[k], '(')) {
                std::size_t m = k + 1;
                while (m < t.size() && isSymbol(t[m], '(')) ++m;
                bool sub = m < t.size() && isKeywordIn(t[m], {"select", "with", "values", "table"});
                t[k].opensSubquery = sub;
                open.push_back(sub);
                subqueries += sub;
            } else if (isSymbol(t[k], ')') && !open.empty()) {
                subqueries -= open.back();
                open.pop_back();
                t[k].inSubquery = subqueries > 0;
            }
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;
    bool nameNext_ = false;
    TokenizedStatement out_;
};

// ---- What the statement does ----

Verb verbOf(const Token& t) {
    static constexpr std::pair<std::string_view, Verb> kVerbs[] = {
        {"select", Verb::Select}, {"insert", Verb::Insert}, {"update", Verb::Update},
        {"delete", Verb::Delete}, {"call", Verb::Call},     {"execute", Verb::Execute}};
    for (const auto& [word, verb] : kVerbs)
        if (isKeyword(t, word)) return verb;
    return Verb::Other;
}

// One walk over the tokens: the clauses outside parentheses are noted as they pass, and every
// word that opens a table list (FROM, JOIN, ...) has its tables read from there. Which tables are
// targets is known only once the end of an UPDATE's or DELETE's table list has been seen.
class Describer {
public:
    explicit Describer(const std::vector<Token>& tokens)
        : t_(tokens), setAt_(tokens.size()), targetEnd_(tokens.size()), duplicateAt_(tokens.size()),
          sourceAt_(tokens.size()) {}

    StatementDescription run() {
        // An empty token list yields the default description.
        if (t_.empty()) return std::move(d_);
        d_.verb = verbOf(t_[0]);
        statementHead();
        for (std::size_t k = 0; k < t_.size(); ++k) {
            if (touchesServerFile(k)) d_.serverFiles = true;
            // Clauses count only at depth 0, but tables are read at every depth, so a subquery's
            // FROM adds its tables.
            if (t_[k].kind != TokenKind::Word || !t_[k].keyword) continue;
            if (t_[k].depth == 0) noteClause(k);
            noteTables(k);
        }
        settleTables();
        if (d_.verb == Verb::Update) {
            // An UPDATE's references are read from the token after UPDATE up to its SET.
            d_.references = referencesIn(1, setAt_);
        } else if (d_.verb == Verb::Delete) {
            std::size_t k = skip(1, {"low_priority", "quick", "ignore"});
            // "DELETE FROM a, b USING ..." takes its references from the FROM list, while "DELETE
            // a, b FROM ..." is a TargetList.
            d_.references = k < t_.size() && isKeyword(t_[k], "from") ? referencesIn(k + 1, targetEnd_)
                                                                       : TableReferences::TargetList;
        } else if (d_.verb == Verb::Insert && duplicateAt_ < t_.size()) {
            d_.updatesOnDuplicate = true;
            d_.rowsInserted = rowsInserted();
        }
        return std::move(d_);
    }

private:
    struct Found {
        TableUse use;
        std::size_t at;     // the token its name starts at
        bool insertTarget;  // the table an INSERT names
    };

    // Each marker takes only the first top-level occurrence; later ones leave it unchanged.
    void noteClause(std::size_t k) {
        const Token& tok = t_[k];
        if (isKeyword(tok, "where")) {
            d_.where = true;
        } else if (isKeyword(tok, "limit")) {
            d_.limit = true;
        } else if (isKeyword(tok, "returning")) {
            d_.returning = true;
        }
        const std::size_t none = t_.size();
        if (d_.verb == Verb::Update && setAt_ == none && isKeyword(tok, "set")) setAt_ = k;
        if (d_.verb == Verb::Delete && targetEnd_ == none && isKeywordIn(tok, {"where", "order", "limit", "returning"}))
            targetEnd_ = k;
        if (d_.verb != Verb::Insert) return;
        if (sourceAt_ == none && isKeywordIn(tok, {"values", "value", "set", "select", "with", "table"})) sourceAt_ = k;
        // The four-word check needs k + 3 inside the list, so a statement ending in "ON DUPLICATE
        // KEY" is not flagged.
        if (duplicateAt_ == none && k + 3 < t_.size() && isKeyword(tok, "on") && isKeyword(t_[k + 1], "duplicate") &&
            isKeyword(t_[k + 2], "key") && isKeyword(t_[k + 3], "update"))
            duplicateAt_ = k;
    }

    bool touchesServerFile(std::size_t k) const {
        const Token& tok = t_[k];
        // A function call may be written `load_file`( as well.
        if ((tok.kind == TokenKind::Word || tok.kind == TokenKind::QuotedName) &&
            equalsNoCase(tok.kind == TokenKind::Word ? tok.text : tok.text.substr(1, tok.text.size() - 2), "load_file"))
            return true;
        if (k + 1 >= t_.size()) return false;
        return (isKeyword(tok, "into") && isKeywordIn(t_[k + 1], {"outfile", "dumpfile"})) ||
               (isKeyword(tok, "load") && isKeywordIn(t_[k + 1], {"data", "xml"}));
    }

    void noteTables(std::size_t k) {
        const Token& tok = t_[k];
        if (isKeyword(tok, "from")) {
            tableList(k + 1, tok.depth);
        } else if (isKeyword(tok, "join") || (isKeyword(tok, "straight_join") && !selectModifier(k))) {
            factor(k + 1);
        } else if (isKeywordIn(tok, {"nextval", "lastval", "setval"}) && k + 1 < t_.size() && isSymbol(t_[k + 1], '(')) {
            factor(k + 2);
        } else if (isKeyword(tok, "for") && k >= 2 && isKeyword(t_[k - 1], "value") &&
                   isKeywordIn(t_[k - 2], {"next", "previous"})) {
            factor(k + 1);
        } else if (isKeyword(tok, "using") && d_.verb == Verb::Delete && tok.depth == 0 &&
                   !(k + 1 < t_.size() && isSymbol(t_[k + 1], '('))) {
            tableList(k + 1, 0);
        }
    }

    std::size_t skip(std::size_t k, std::initializer_list<std::string_view> words) const {
        while (k < t_.size() && isKeywordIn(t_[k], words)) ++k;
        return k;
    }

    // The target of an INSERT, the table list of an UPDATE, the target list of a DELETE.
    void statementHead() {
        if (d_.verb == Verb::Insert) {
            std::size_t k = skip(1, {"low_priority", "delayed", "high_priority", "ignore"});
            if (k < t_.size() && isKeyword(t_[k], "into")) ++k;
            insertTarget_ = true;
            factor(k);
            insertTarget_ = false;
        } else if (d_.verb == Verb::Update) {
            tableList(skip(1, {"low_priority", "ignore"}), 0);
        } else if (d_.verb == Verb::Delete) {
            std::size_t k = skip(1, {"low_priority", "quick", "ignore"});
            // For "DELETE a, b FROM ...", the names before FROM are read one factor at a time
            // across commas, stopping when a factor reads nothing.
            while (k < t_.size() && !isKeyword(t_[k], "from")) {
                std::size_t next = factor(k);
                if (next == k || next >= t_.size() || !isSymbol(t_[next], ',')) break;
                k = next + 1;
            }
        }
    }

    bool selectModifier(std::size_t k) const {
        return k > 0 && isKeywordIn(t_[k - 1], {"select", "all", "distinct", "distinctrow", "high_priority",
                                                "sql_small_result", "sql_big_result", "sql_buffer_result",
                                                "sql_cache", "sql_no_cache", "sql_calc_found_rows"});
    }

    // Tables separated by commas at one depth, up to the word that ends the list.
    void tableList(std::size_t k, int depth) {
        // After each factor the scan skips deeper tokens, such as an ON condition's parentheses,
        // and stops on a comma, an ending word or a drop below depth. JOIN is read past here,
        // because the main walk reads the factor after each JOIN.
        for (;;) {
            k = factor(k);
            for (;; ++k) {
                if (k >= t_.size() || t_[k].depth < depth) return;
                if (t_[k].depth > depth) continue;
                if (isSymbol(t_[k], ',')) break;
                if (endsTableList(k)) return;
            }
            ++k;
        }
    }

    // Only reserved words that cannot be an alias end a list; anything unknown is read past.
    bool endsTableList(std::size_t k) const {
        const Token& tok = t_[k];
        if (isKeywordIn(tok, {"where", "having", "limit", "union", "except", "intersect", "into", "procedure", "lock",
                              "set", "select", "values", "window", "returning"}))
            return true;
        if (isKeywordIn(tok, {"group", "order"})) return !(k > 0 && isKeyword(t_[k - 1], "for"));  // index hints
        if (isKeyword(tok, "using")) return !(k + 1 < t_.size() && isSymbol(t_[k + 1], '('));
        // ON ends a list only as ON DUPLICATE KEY; a join's ON is read past.
        if (isKeyword(tok, "on"))
            return k + 2 < t_.size() && isKeyword(t_[k + 1], "duplicate") && isKeyword(t_[k + 2], "key");
        return false;
    }

    // One table factor: a name, a parenthesised list, or a subquery (its tables are found through
    // its own FROM). Returns the index after what it read.
    std::size_t factor(std::size_t k) {
        while (k < t_.size() && (isSymbol(t_[k], '{') || isKeyword(t_[k], "oj"))) ++k;  // {OJ ...}
        if (k >= t_.size()) return k;
        if (isSymbol(t_[k], '(')) {
            // A subquery's tables are read when the main walk reaches its own FROM, so only its
            // "(" is consumed.
            if (t_[k].opensSubquery) return k + 1;
            std::size_t end = k + 1;
            while (end < t_.size() && t_[end].depth > t_[k].depth) ++end;
            tableList(k + 1, t_[k].depth + 1);
            return end;
        }
        // A token that is no name reads nothing and returns k unchanged, which statementHead uses
        // to stop.
        if (!isNamePart(t_[k])) return k;
        Found found{TableUse{}, k, insertTarget_};
        TableUse& use = found.use;
        use.written = namePart(t_[k++], use.nameable);
        // The parts join with dots as written, quotes removed: db.`T` gives written "db.T" and
        // name "db.t".
        while (k + 1 < t_.size() && isSymbol(t_[k], '.') && isNamePart(t_[k + 1])) {
            use.written.append(".").append(namePart(t_[k + 1], use.nameable));
            k += 2;
        }
        use.name = lowered(use.written);
        if (k + 1 < t_.size() && isSymbol(t_[k], '.') && isSymbol(t_[k + 1], '*')) k += 2;  // DELETE t.*
        found_.push_back(std::move(found));
        return k;
    }

    // The targets of an UPDATE or DELETE are the tables before its SET, or its WHERE, ORDER,
    // LIMIT or RETURNING, outside subqueries.
    void settleTables() {
        const bool writesList = d_.verb == Verb::Update || d_.verb == Verb::Delete;
        const std::size_t end = d_.verb == Verb::Update ? setAt_ : targetEnd_;
        for (Found& f : found_) {
            // With no SET or end word found, end is the token count, so every table outside
            // subqueries is a target.
            bool target = f.insertTarget || (writesList && f.at < end && !t_[f.at].inSubquery);
            f.use.role = target ? TableRole::Target : TableRole::Read;
            bool known = std::any_of(d_.tables.begin(), d_.tables.end(), [&](const TableUse& u) {
                return u.written == f.use.written && u.role == f.use.role;
            });
            if (!known) d_.tables.push_back(std::move(f.use));
        }
    }

    // "(" after these words holds index, partition or order names, not a table.
    bool parenOfAHint(std::size_t k) const {
        // For example USE INDEX (i) or PARTITION (p).
        return k > 0 && isKeywordIn(t_[k - 1], {"index", "key", "partition", "by", "join"});
    }

    // The first top-level marker decides: "a, b" gives CommaList, "a JOIN b" gives Join, and a
    // lone name gives One.
    TableReferences referencesIn(std::size_t from, std::size_t end) const {
        for (std::size_t k = from; k < end; ++k) {
            if (t_[k].depth != 0) continue;
            if (isSymbol(t_[k], ',')) return TableReferences::CommaList;
            if (isKeywordIn(t_[k], {"join", "straight_join"})) return TableReferences::Join;
            if (isKeyword(t_[k], "using")) return TableReferences::Using;
            if (isSymbol(t_[k], '(') && !parenOfAHint(k)) return TableReferences::Parenthesised;
        }
        return TableReferences::One;
    }

    // The rows before ON DUPLICATE KEY UPDATE: one VALUES tuple each, or the SET form.
    int rowsInserted() const {
        // A source found only after ON DUPLICATE KEY UPDATE, such as VALUES(col) inside it, gives
        // -1.
        if (sourceAt_ >= duplicateAt_) return -1;
        if (isKeyword(t_[sourceAt_], "set")) return 1;
        if (!isKeywordIn(t_[sourceAt_], {"values", "value"})) return -1;
        int rows = 0;
        // Counting starts after VALUES, so a column list before it is not a row: "INSERT INTO t
        // (a, b) VALUES (1, 2), (3, 4) ON DUPLICATE KEY UPDATE ..." gives 2.
        for (std::size_t k = sourceAt_ + 1; k < duplicateAt_; ++k) {
            if (t_[k].depth != 0) continue;
            if (isSymbol(t_[k], '(')) {
                ++rows;
            } else if (!isSymbol(t_[k], ')') && !isSymbol(t_[k], ',')) {
                return -1;  // an alias of the row (AS new) or anything unforeseen
            }
        }
        return rows;
    }

    static bool isNamePart(const Token& t) {
        return t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName ||
               (t.kind == TokenKind::String && t.text[0] == '"');  // a name under ANSI_QUOTES
    }

    // The name as written, quotes removed. A quoted part that holds characters of the token
    // syntax, or a dot, could pass for another token or a qualified name: it is never granted.
    static std::string namePart(const Token& t, bool& nameable) {
        if (t.kind == TokenKind::Word) return std::string(t.text);
        std::string_view inner = t.text.substr(1, t.text.size() - 2);
        const char quote = t.text[0];
        std::string value;
        for (std::size_t i = 0; i < inner.size(); ++i) {
            // Backslash escapes are undone only inside ' and " quotes, so "a\"b" gives a"b.
            if (quote != '`' && inner[i] == '\\' && i + 1 < inner.size()) {
                value.push_back(inner[++i]);
            } else {
                value.push_back(inner[i]);
                // For example `a``b` gives a`b.
                if (inner[i] == quote) ++i;  // a doubled quote stands for one
            }
        }
        if (value.empty() || value.find_first_of("[]().") != std::string::npos) nameable = false;
        for (char c : value)
            if (isControl(static_cast<unsigned char>(c))) nameable = false;
        return value;
    }

    // Held by reference, so the tokens must outlive the Describer.
    const std::vector<Token>& t_;
    StatementDescription d_;
    std::vector<Found> found_;
    bool insertTarget_ = false;
    // Where clauses outside parentheses begin (the token count when absent).
    std::size_t setAt_, targetEnd_, duplicateAt_, sourceAt_;
};

}  // namespace

// The result's tokens view sql, so sql must outlive it.
TokenizedStatement tokenizeStatement(std::string_view sql) { return Lexer(sql).run(); }

StatementDescription describeStatement(const TokenizedStatement& statement) {
    // A refused statement is described by its problem alone, with no tables or clauses.
    if (statement.problem != ReadProblem::None) {
        StatementDescription d;
        d.problem = statement.problem;
        return d;
    }
    StatementDescription d = Describer(statement.tokens).run();
    d.endsInLineComment = statement.endsInLineComment;
    return d;
}

StatementDescription describeStatement(std::string_view sql) { return describeStatement(tokenizeStatement(sql)); }

// Each of these runs a whole description again, so a caller that needs several answers can
// describe once instead.
std::vector<TableUse> findTables(const TokenizedStatement& statement) { return describeStatement(statement).tables; }

bool hasTopLevelWhere(const TokenizedStatement& statement) { return describeStatement(statement).where; }

bool touchesServerFiles(const TokenizedStatement& statement) { return describeStatement(statement).serverFiles; }

WriteShape writeShape(const TokenizedStatement& statement) {
    StatementDescription d = describeStatement(statement);
    // The last value is true only for exactly one row; -1 and several rows both give false.
    return {d.severalTables(), d.returning, d.updatesOnDuplicate, d.rowsInserted == 1};
}

}  // namespace vela_sql_deviv
