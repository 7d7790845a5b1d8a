#include "gateway/sql_tokenizer.h"

#include <algorithm>
#include <initializer_list>

namespace vela_sql_deviv {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAsciiAlnum(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// What the server takes into an unquoted name: letters, digits, "_", "$" and every multibyte byte.
bool isNameChar(unsigned char c) { return isAsciiAlnum(c) || c == '_' || c == '$' || c >= 0x80; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool isKeyword(const Token& t, std::string_view lowerWord) {
    return t.kind == TokenKind::Word && t.keyword && equalsNoCase(t.text, lowerWord);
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

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    TokenizedStatement run() {
        if (s_.find('\0') != npos) return fail(ReadProblem::Unreadable);  // C interfaces would cut the text there
        while (i_ < s_.size() && out_.problem == ReadProblem::None) step();
        if (out_.problem == ReadProblem::None && depth_ != 0) out_.problem = ReadProblem::Unterminated;
        if (out_.problem == ReadProblem::None) markSubqueries();
        return std::move(out_);
    }

private:
    unsigned char at(std::size_t k) const { return k < s_.size() ? static_cast<unsigned char>(s_[k]) : 0; }

    TokenizedStatement fail(ReadProblem p) {
        out_.problem = p;
        return std::move(out_);
    }
    void problem(ReadProblem p) { out_.problem = p; }

    void push(TokenKind kind, std::size_t end, bool keyword = false) {
        out_.tokens.push_back(Token{kind, s_.substr(i_, end - i_), depth_, keyword, false, false});
        i_ = end;
    }

    void step() {
        const unsigned char c = at(i_);
        const bool nameNext = nameNext_;
        nameNext_ = false;
        if (isSpace(c)) {
            ++i_;
        } else if (c == '#' || (c == '-' && at(i_ + 1) == '-' &&
                                (i_ + 2 >= s_.size() || isSpace(at(i_ + 2)) || isControl(at(i_ + 2))))) {
            std::size_t eol = s_.find('\n', i_);
            if (eol == npos) {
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
            if (--depth_ < 0) return problem(ReadProblem::Unterminated);
            push(TokenKind::Symbol, i_ + 1);
        } else if (c == ';') {
            problem(ReadProblem::SeveralStatements);
        } else {
            push(TokenKind::Symbol, i_ + 1);
        }
    }

    // A run of name characters. It can be a keyword unless it is part of a dotted name.
    void word(bool mayBeKeyword) {
        std::size_t j = i_;
        while (isNameChar(at(j))) ++j;
        bool dotted = at(j) == '.' && isNameChar(at(j + 1));
        push(TokenKind::Word, j, mayBeKeyword && !dotted && !isDigit(at(i_)));
    }

    void variable() {
        if (at(i_ + 1) == '@') return push(TokenKind::Symbol, i_ + 2);  // @@name: the name is read as a word
        unsigned char n = at(i_ + 1);
        if (n == '\'' || n == '"' || n == '`') return push(TokenKind::Symbol, i_ + 1);
        std::size_t j = i_ + 1;
        while (isAsciiAlnum(at(j)) || at(j) == '.' || at(j) == '_' || at(j) == '$') ++j;
        push(TokenKind::Variable, j);
    }

    void dot() {
        const Token* prev = out_.tokens.empty() ? nullptr : &out_.tokens.back();
        bool afterAdjacentWord = prev && prev->kind == TokenKind::Word && prev->text.data() + prev->text.size() == s_.data() + i_;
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
            if (j - i_ >= 3 && !isNameChar(at(j))) return push(TokenKind::Number, j);
            return word(false);
        }
        std::size_t j = i_;
        while (isDigit(at(j))) ++j;
        if (!isNameChar(at(j))) {
            if (at(j) == '.' && at(j + 1) != '.') return realNumber(j + 1);
            return push(TokenKind::Number, j);
        }
        unsigned char e = at(j);
        if ((e == 'e' || e == 'E') &&
            (isDigit(at(j + 1)) || ((at(j + 1) == '+' || at(j + 1) == '-') && isDigit(at(j + 2))))) {
            std::size_t k = j + 1;
            if (!isDigit(at(k))) ++k;
            while (isDigit(at(k))) ++k;
            return finishNumber(k);
        }
        word(false);  // a name that begins with digits
    }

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

// ---- Where tables are named ----

class TableFinder {
public:
    explicit TableFinder(const std::vector<Token>& tokens) : t_(tokens) {}

    std::vector<TableUse> run() {
        if (t_.empty()) return {};
        verb_ = t_[0].kind == TokenKind::Word && t_[0].keyword ? lowered(t_[0].text) : std::string();
        if (verb_ == "update" || verb_ == "delete") findTargetEnd();
        statementHead();
        for (std::size_t k = 0; k < t_.size(); ++k) {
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
            } else if (isKeyword(tok, "using") && verb_ == "delete" && tok.depth == 0 &&
                       !(k + 1 < t_.size() && isSymbol(t_[k + 1], '('))) {
                tableList(k + 1, 0);
            }
        }
        return std::move(found_);
    }

private:
    // The target of an INSERT, the table list of an UPDATE, the target list of a DELETE.
    void statementHead() {
        std::size_t k = 1;
        auto skip = [&](std::initializer_list<std::string_view> words) {
            while (k < t_.size() && isKeywordIn(t_[k], words)) ++k;
        };
        if (verb_ == "insert") {
            skip({"low_priority", "delayed", "high_priority", "ignore"});
            if (k < t_.size() && isKeyword(t_[k], "into")) ++k;
            insertTarget_ = true;
            factor(k);
            insertTarget_ = false;
        } else if (verb_ == "update") {
            skip({"low_priority", "ignore"});
            tableList(k, 0);
        } else if (verb_ == "delete") {
            skip({"low_priority", "quick", "ignore"});
            while (k < t_.size() && !isKeyword(t_[k], "from")) {
                std::size_t next = factor(k);
                if (next == k || next >= t_.size() || !isSymbol(t_[next], ',')) break;
                k = next + 1;
            }
        }
    }

    void findTargetEnd() {
        for (std::size_t k = 0; k < t_.size(); ++k) {
            if (t_[k].depth != 0) continue;
            if (verb_ == "update" ? isKeyword(t_[k], "set") : isKeywordIn(t_[k], {"where", "order", "limit", "returning"})) {
                targetEnd_ = k;
                return;
            }
        }
        targetEnd_ = t_.size();
    }

    bool selectModifier(std::size_t k) const {
        return k > 0 && isKeywordIn(t_[k - 1], {"select", "all", "distinct", "distinctrow", "high_priority",
                                                "sql_small_result", "sql_big_result", "sql_buffer_result",
                                                "sql_cache", "sql_no_cache", "sql_calc_found_rows"});
    }

    // Tables separated by commas at one depth, up to the word that ends the list.
    void tableList(std::size_t k, int depth) {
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
            if (t_[k].opensSubquery) return k + 1;
            std::size_t end = k + 1;
            while (end < t_.size() && t_[end].depth > t_[k].depth) ++end;
            tableList(k + 1, t_[k].depth + 1);
            return end;
        }
        if (!isNamePart(t_[k])) return k;
        std::size_t start = k;
        TableUse use;
        use.written = namePart(t_[k++], use.nameable);
        while (k + 1 < t_.size() && isSymbol(t_[k], '.') && isNamePart(t_[k + 1])) {
            use.written.append(".").append(namePart(t_[k + 1], use.nameable));
            k += 2;
        }
        use.name = lowered(use.written);
        if (k + 1 < t_.size() && isSymbol(t_[k], '.') && isSymbol(t_[k + 1], '*')) k += 2;  // DELETE t.*
        bool target = insertTarget_ ||
                      ((verb_ == "update" || verb_ == "delete") && start < targetEnd_ && !t_[start].inSubquery);
        use.role = target ? TableRole::Target : TableRole::Read;
        bool known = std::any_of(found_.begin(), found_.end(),
                                 [&](const TableUse& u) { return u.written == use.written && u.role == use.role; });
        if (!known) found_.push_back(std::move(use));
        return k;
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
            if (quote != '`' && inner[i] == '\\' && i + 1 < inner.size()) {
                value.push_back(inner[++i]);
            } else {
                value.push_back(inner[i]);
                if (inner[i] == quote) ++i;  // a doubled quote stands for one
            }
        }
        if (value.empty() || value.find_first_of("[]().") != std::string::npos) nameable = false;
        for (char c : value)
            if (isControl(static_cast<unsigned char>(c))) nameable = false;
        return value;
    }

    const std::vector<Token>& t_;
    std::string verb_;
    std::size_t targetEnd_ = 0;
    bool insertTarget_ = false;
    std::vector<TableUse> found_;
};

}  // namespace

TokenizedStatement tokenizeStatement(std::string_view sql) { return Lexer(sql).run(); }

std::vector<TableUse> findTables(const TokenizedStatement& statement) {
    if (statement.problem != ReadProblem::None) return {};
    return TableFinder(statement.tokens).run();
}

bool hasTopLevelWhere(const TokenizedStatement& statement) {
    return std::any_of(statement.tokens.begin(), statement.tokens.end(),
                       [](const Token& t) { return t.depth == 0 && isKeyword(t, "where"); });
}

bool startsWithKeyword(const TokenizedStatement& statement, std::string_view lowerWord) {
    return !statement.tokens.empty() && isKeyword(statement.tokens[0], lowerWord);
}

namespace {

// "(" after these words holds index, partition or order names, not a table.
bool parenOfAHint(const std::vector<Token>& t, std::size_t k) {
    return k > 0 && isKeywordIn(t[k - 1], {"index", "key", "partition", "by", "join"});
}

// Whether the table references of an UPDATE (tokens [from, end)) or of a DELETE name more than
// one table, counting the same table twice as two.
bool severalReferences(const std::vector<Token>& t, std::size_t from, std::size_t end) {
    for (std::size_t k = from; k < end; ++k) {
        if (t[k].depth != 0) continue;
        if (isSymbol(t[k], ',') || isKeywordIn(t[k], {"join", "straight_join", "using"})) return true;
        if (isSymbol(t[k], '(') && !parenOfAHint(t, k)) return true;
    }
    return false;
}

std::size_t firstTopLevel(const std::vector<Token>& t, std::size_t from, std::initializer_list<std::string_view> words) {
    for (std::size_t k = from; k < t.size(); ++k)
        if (t[k].depth == 0 && isKeywordIn(t[k], words)) return k;
    return t.size();
}

}  // namespace

WriteShape writeShape(const TokenizedStatement& statement) {
    WriteShape shape;
    const std::vector<Token>& t = statement.tokens;
    if (statement.problem != ReadProblem::None || t.empty()) return shape;
    shape.returning = firstTopLevel(t, 0, {"returning"}) < t.size();
    if (isKeyword(t[0], "update")) {
        shape.severalTables = severalReferences(t, 1, firstTopLevel(t, 1, {"set"}));
    } else if (isKeyword(t[0], "delete")) {
        std::size_t k = 1;
        while (k < t.size() && isKeywordIn(t[k], {"low_priority", "quick", "ignore"})) ++k;
        // DELETE t1, t2 FROM ...: a target list before FROM is the multi-table form.
        shape.severalTables = !(k < t.size() && isKeyword(t[k], "from")) ||
                              severalReferences(t, k + 1, firstTopLevel(t, k + 1, {"where", "order", "limit", "returning"}));
    } else if (isKeyword(t[0], "insert")) {
        for (std::size_t k = 0; k + 3 < t.size(); ++k)
            if (t[k].depth == 0 && isKeyword(t[k], "on") && isKeyword(t[k + 1], "duplicate") &&
                isKeyword(t[k + 2], "key") && isKeyword(t[k + 3], "update")) {
                shape.updatesOnDuplicate = true;
                // The rows inserted: one VALUES tuple, or the SET form; a SELECT source is never one row.
                std::size_t source = firstTopLevel(t, 1, {"values", "value", "set", "select", "with", "table"});
                if (source < k && isKeyword(t[source], "set")) {
                    shape.oneRowInserted = true;
                } else if (source < k && isKeywordIn(t[source], {"values", "value"})) {
                    int rows = 0;
                    bool other = false;
                    for (std::size_t m = source + 1; m < k; ++m) {
                        if (t[m].depth != 0) continue;
                        if (isSymbol(t[m], '(')) {
                            ++rows;
                        } else if (!isSymbol(t[m], ')') && !isSymbol(t[m], ',')) {
                            other = true;  // an alias of the row (AS new) or anything unforeseen
                        }
                    }
                    shape.oneRowInserted = rows == 1 && !other;
                }
                break;
            }
    }
    return shape;
}

bool touchesServerFiles(const TokenizedStatement& statement) {
    const std::vector<Token>& t = statement.tokens;
    for (std::size_t k = 0; k < t.size(); ++k) {
        // A function call may be written `load_file`( as well.
        if ((t[k].kind == TokenKind::Word || t[k].kind == TokenKind::QuotedName) &&
            equalsNoCase(t[k].kind == TokenKind::Word ? t[k].text : t[k].text.substr(1, t[k].text.size() - 2), "load_file"))
            return true;
        if (k + 1 < t.size() && isKeyword(t[k], "into") && isKeywordIn(t[k + 1], {"outfile", "dumpfile"})) return true;
        if (k + 1 < t.size() && isKeyword(t[k], "load") && isKeywordIn(t[k + 1], {"data", "xml"})) return true;
    }
    return false;
}

}  // namespace vela_sql_deviv
