/*
 * Turns a stored change history into readable text. splitHistory cuts the text into entries, each
 * starting at a header line that ends in a bracketed employee code and a timestamp, and reverses
 * their order. readHistoryEntry matches the statement under a header against token grammars for
 * two tables and three actions, filling slots with the values. readHistory then walks the entries
 * from the back to give each field its earlier value, and historyText renders one entry. An entry
 * that matches no grammar keeps its stored text.
 */
#include "formutils/history_reader.h"

#include <algorithm>
#include <array>
#include <optional>

namespace zevidi_utils {

namespace {

// Compared as a byte string, so every read steps over kMark.size() bytes, not one.
constexpr std::string_view kMark = "\u222C";   // a quote as the history stores it

std::string_view withoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Empty lines and lines made only of spaces or control bytes count as blank; bytes of 0x80 and up
// do not.
bool isBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// The pieces of a statement: fixed text, a value between marks, or a bare number.
enum Slot { Code, Name, EName, Extra, Use, User, Time, Server, SlotCount };
// A Text token must match literally; Quoted reads a marked value and Number a bare one, each into
// its slot.
struct Token {
    enum Kind { Text, Quoted, Number } kind;
    std::string text;   // Text only
    Slot slot = Code;
};

// Columns and captions of one table; extraQuoted decides whether the extra column appears as a
// marked value or as a bare number.
struct Table {
    const char* table;
    const char* codeColumn;
    const char* nameColumn;
    const char* enameColumn;
    const char* extraColumn;
    bool extraQuoted;
    std::array<const char*, 5> captions;   // code, name, English name, extra, use flag
};

constexpr Table kPosition{"hr_position", "hr_po_code", "hr_po_name", "hr_po_ename", "hr_next_po_month", false,
                          {"직급코드", "직급명", "직급명(영문)", "승호기간", "사용유무"}};
constexpr Table kDuty{"hr_duty", "hr_du_code", "hr_du_name", "hr_du_ename", "hr_du_ab", true,
                      {"직책코드", "직책명", "직책명(영문)", "임원구분", "사용유무"}};

enum class Action { Register, Edit, Retire };

Token text(std::string t) { return {Token::Text, std::move(t)}; }
Token quoted(Slot s) { return {Token::Quoted, {}, s}; }

// The window's statements as they stand in the history: without the history clause, their
// quotes turned into marks and their clock calls into quoted times.
std::vector<Token> grammar(const Table& t, Action a) {
    const Token extra = t.extraQuoted ? quoted(Extra) : Token{Token::Number, {}, Extra};
    // The ending shared by Edit and Retire, matched byte for byte, including the two spaces before
    // WHERE.
    const std::vector<Token> tail = {text(", mpst_code = "), quoted(User), text(", p_day = "), quoted(Time),
                                     text(", chk_svr = "), quoted(Server),
                                     text(std::string("  WHERE ") + t.codeColumn + " = "), quoted(Code)};
    std::vector<Token> g;
    switch (a) {
    case Action::Register:
        g = {text(std::string("INSERT INTO ") + t.table + " (" + t.codeColumn + ", " + t.nameColumn + ", " +
                  t.enameColumn + ", " + t.extraColumn +
                  ", hr_use_yn, hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) VALUES ("),
             quoted(Code), text(", "), quoted(Name), text(", "), quoted(EName), text(", "), extra, text(", "),
             quoted(Use), text(", "), quoted(User), text(", "), quoted(Time), text(", "), quoted(User), text(", "),
             quoted(Time), text(", "), quoted(Server), text(")")};
        // Register has its own ending and returns before the shared tail is appended.
        return g;
    case Action::Edit:
        g = {text(std::string("UPDATE ") + t.table + " SET " + t.nameColumn + " = "), quoted(Name),
             text(std::string(", ") + t.enameColumn + " = "), quoted(EName),
             text(std::string(", ") + t.extraColumn + " = "), extra, text(", hr_use_yn = "), quoted(Use)};
        break;
    case Action::Retire:
        g = {text(std::string("UPDATE ") + t.table + " SET hr_use_yn = "), quoted(Use)};
        break;
    }
    g.insert(g.end(), tail.begin(), tail.end());
    return g;
}

// A value between marks, its backslash escapes undone as the server undoes them. A bare mark
// inside a value (a typed "∬") cannot be told from the closing one: such a statement then does
// not read to its end and the entry stays as stored.
bool readQuoted(std::string_view s, std::size_t& i, std::string& out) {
    // A value must start with a mark, otherwise the grammar fails here.
    if (s.substr(i, kMark.size()) != kMark) return false;
    i += kMark.size();
    while (i < s.size()) {
        if (s.substr(i, kMark.size()) == kMark) {
            i += kMark.size();
            return true;
        }
        if (s[i] != '\\') {
            out += s[i++];
            continue;
        }
        // A backslash at the very end leaves the value unclosed.
        if (++i >= s.size()) return false;
        if (s.substr(i, kMark.size()) == kMark) {   // an escaped quote
            out += kMark;
            i += kMark.size();
            continue;
        }
        switch (const char c = s[i++]) {
        case '0': out += '\0'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'Z': out += '\x1a'; break;
        case '%': case '_': out += '\\'; out += c; break;   // kept by the server as written
        // Any other escaped byte stands for itself: two backslashes give one.
        default: out += c;
        }
    }
    return false;
}

// Takes the longest run of digits, '.', signs and e or E without checking its form, so "12, ..."
// yields "12" and stops at the comma; an empty run fails.
bool readNumber(std::string_view s, std::size_t& i, std::string& out) {
    const std::size_t start = i;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == '-' || s[i] == '+' ||
                            s[i] == 'e' || s[i] == 'E'))
        ++i;
    out.assign(s.substr(start, i - start));
    return i > start;
}

// One cursor walks the tokens in order. The first token that fails rejects the statement, and so
// does text left after the last token, so a statement matches only as a whole. Slots absent from
// the grammar stay empty.
std::optional<std::array<std::string, SlotCount>> match(std::string_view s, const std::vector<Token>& g) {
    std::array<std::string, SlotCount> values;
    std::size_t i = 0;
    for (const Token& t : g) {
        switch (t.kind) {
        case Token::Text:
            if (s.substr(i, t.text.size()) != t.text) return std::nullopt;
            i += t.text.size();
            break;
        case Token::Quoted: {
            std::string v;
            if (!readQuoted(s, i, v)) return std::nullopt;
            values[t.slot] = std::move(v);
            break;
        }
        case Token::Number:
            if (!readNumber(s, i, values[t.slot])) return std::nullopt;
            break;
        }
    }
    if (i != s.size()) return std::nullopt;
    return values;
}

// A value equal to neither flag is shown as stored.
std::string flagText(std::string_view v, std::string_view yes, const char* yesText, const char* noText,
                     std::string_view no) {
    if (v == yes) return yesText;
    if (v == no) return noText;
    return std::string(v);
}

// Each control character of a value as a visible mark, so that a value stays on its line.
std::string visible(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        // A lone CR or LF each gets the line-break mark; a CR LF pair gets only one.
        if (c == '\r' && i + 1 < v.size() && v[i + 1] == '\n') continue;   // one mark for CR LF
        if (c == '\n' || c == '\r') out += "\u21B5";
        else if (c < 0x20) {
            // Example: a tab (0x09) becomes U+2409, written by the lines below as the three UTF-8
            // bytes E2 90 89.
            const char32_t picture = 0x2400 + c;   // the Control Pictures block
            out += static_cast<char>(0xE0 | (picture >> 12));
            out += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (picture & 0x3F));
        } else if (c == 0x7F) out += "\u2421";
        else out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

bool isHistoryHeader(std::string_view line) {
    // "]-(" + "yyyy-mm-dd hh:mm:ss" + ")" at the end; the time separator is the user's, so any
    // one byte stands in for it.
    static constexpr std::string_view kShape = "]-(9999-99-99 99:99:99)";
    // Requires at least one byte more than the shape, leaving room for the opening bracket.
    if (line.size() < kShape.size() + 1) return false;
    const std::size_t at = line.size() - kShape.size();
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char want = kShape[i], got = line[at + i];
        // Accepts digits where the shape has '9' and any byte at ':'; every other byte must match,
        // so the dashes, the space, "]-(" and ")" are literal.
        if (want == '9' ? (got < '0' || got > '9') : want == ':' ? false : got != want) return false;
    }
    // The employee code in brackets before it, holding no bracket itself.
    const std::size_t open = line.rfind('[', at);
    // The nearest '[' before the ']' must close with no ']' in between: "a[b]c]-(...)" fails
    // because "b]c" holds one.
    return open != std::string_view::npos && line.substr(open + 1, at - open - 1).find(']') == std::string_view::npos;
}

std::vector<std::string> splitHistory(std::string_view history) {
    std::vector<std::string> entries;
    bool open = false;   // the last entry may still take lines
    std::size_t start = 0;
    // The <= lets the last line be read without a trailing newline; after a final newline, the
    // extra pass reads an empty line, which is skipped as blank.
    while (start <= history.size()) {
        std::size_t end = history.find('\n', start);
        if (end == std::string_view::npos) end = history.size();
        const std::string_view line = withoutCr(history.substr(start, end - start));
        start = end + 1;
        // Blank lines are dropped, even inside a statement.
        if (isBlank(line)) continue;
        // A line before any header still opens an entry, so text at the top is kept.
        if (isHistoryHeader(line) || !open) {
            entries.emplace_back(line);
            open = true;
        } else {
            entries.back().append("\n").append(line);
        }
    }
    // Entries come back in reverse of their order in the text; readHistory walks them from the
    // back and takes the last as the oldest.
    std::reverse(entries.begin(), entries.end());
    return entries;
}

HistoryEntry readHistoryEntry(std::string_view entry) {
    HistoryEntry e;
    e.stored = std::string(entry);
    const std::size_t eol = entry.find('\n');
    const std::string_view header = withoutCr(entry.substr(0, eol));
    // Without a statement line or a valid header, the entry stays unreadable and holds only its
    // stored text.
    if (eol == std::string_view::npos || !isHistoryHeader(header)) return e;
    // Trailing line breaks are trimmed below, since match rejects anything left after its last
    // token.
    std::string_view statement = entry.substr(eol + 1);
    while (!statement.empty() && (statement.back() == '\n' || statement.back() == '\r')) statement.remove_suffix(1);

    // Built once, on the first call.
    static const struct {
        const Table* table;
        Action action;
        std::vector<Token> tokens;
    } kStatements[] = {
        {&kPosition, Action::Register, grammar(kPosition, Action::Register)},
        {&kPosition, Action::Edit, grammar(kPosition, Action::Edit)},
        {&kPosition, Action::Retire, grammar(kPosition, Action::Retire)},
        {&kDuty, Action::Register, grammar(kDuty, Action::Register)},
        {&kDuty, Action::Edit, grammar(kDuty, Action::Edit)},
        {&kDuty, Action::Retire, grammar(kDuty, Action::Retire)},
    };
    for (const auto& st : kStatements) {
        const auto values = match(statement, st.tokens);
        if (!values) continue;
        const Table& t = *st.table;
        // The header ends in a 19-byte timestamp and ')', so stamp is where the timestamp starts,
        // and "]-(" takes the three bytes before it. Example: "Ab[E7]-(" + timestamp + ")" has 28
        // bytes, so stamp = 8, open = 2, code = "E7" and name = "Ab".
        const std::size_t stamp = header.size() - std::string_view("yyyy-mm-dd hh:mm:ss)").size();
        const std::size_t open = header.rfind('[', stamp);
        e.readable = true;
        e.when = std::string(header.substr(stamp, header.size() - 1 - stamp));
        e.name = std::string(header.substr(0, open));
        e.code = std::string(header.substr(open + 1, stamp - 3 - open - 1));
        // readHistory compares against the Register text to decide whether an earlier value
        // counts.
        e.action = st.action == Action::Register ? "등록" : st.action == Action::Edit ? "수정" : "삭제";
        e.subject = std::string(t.captions[0]) + " " + (*values)[Code];
        const std::string use = flagText((*values)[Use], "Y", "사용함", "사용안함", "N");
        // A Retire statement carries only the use flag.
        if (st.action == Action::Retire) {
            e.fields = {{t.captions[4], use}};
            return e;
        }
        // Duty's extra is a flag of "B" or "A"; position's is a number shown with a suffix.
        const std::string extra = t.extraQuoted ? flagText((*values)[Extra], "B", "임원", "일반", "A")
                                                : (*values)[Extra] + "개월";
        e.fields = {{t.captions[1], (*values)[Name]},
                    {t.captions[2], (*values)[EName]},
                    {t.captions[3], extra},
                    {t.captions[4], use}};
        return e;
    }
    return e;
}

std::vector<HistoryEntry> readHistory(const std::vector<std::string>& entries) {
    std::vector<HistoryEntry> read;
    read.reserve(entries.size());
    for (const std::string& e : entries) read.push_back(readHistoryEntry(e));
    // Oldest first: each field's last value as the entries so far left it.
    std::vector<HistoryField> state;
    for (auto it = read.rbegin(); it != read.rend(); ++it) {
        // An unreadable entry breaks the chain, so values after it are not compared with values
        // before it.
        if (!it->readable) {
            state.clear();
            continue;
        }
        for (HistoryField& f : it->fields) {
            // State is keyed by caption alone, across all codes.
            const auto known = std::find_if(state.begin(), state.end(),
                                            [&](const HistoryField& s) { return s.caption == f.caption; });
            if (known != state.end()) {
                // Example: a Register sets the name to "A" and a later Edit sets it to "B"; the
                // Edit's field gets before "A" and counts as known. A repeated Register is not
                // compared.
                f.known = it->action != "등록";
                f.before = known->value;
                known->value = f.value;
            } else {
                state.push_back({f.caption, f.value});
            }
            if (!f.known) f.before.clear();
        }
    }
    return read;
}

// An unreadable entry is shown as stored. Otherwise a header line comes first. When no field has a
// known earlier value, every field follows with its value. Otherwise unknown fields are listed
// with their value and known ones only when changed, as before and after, with a closing line when
// none changed.
std::string historyText(const HistoryEntry& entry) {
    if (!entry.readable) return entry.stored;
    std::string out = entry.when + "  " + entry.name + "[" + entry.code + "]  " + entry.action + "  " +
                      visible(entry.subject);
    const bool anyKnown =
        std::any_of(entry.fields.begin(), entry.fields.end(), [](const HistoryField& f) { return f.known; });
    bool anyChanged = false;
    for (const HistoryField& f : entry.fields) {
        if (!anyKnown || !f.known) {
            out += "\n" + f.caption + ": " + visible(f.value);
        } else if (f.before != f.value) {
            out += "\n" + f.caption + ": " + visible(f.before) + " \u2192 " + visible(f.value);
            anyChanged = true;
        }
    }
    if (anyKnown && !anyChanged) out += "\n변경된 항목 없음";
    return out;
}

// The change line comes before the creation line. Each appears only when its time or code is set,
// and a person is shown by code alone when the name is empty.
std::vector<std::string> rowRecordText(const RowRecord& row) {
    std::vector<std::string> lines;
    const auto who = [](const std::string& name, const std::string& code) {
        return visible(name.empty() ? code : name + "[" + code + "]");
    };
    if (!row.changedAt.empty() || !row.changedCode.empty())
        lines.push_back(row.changedAt + "  " + who(row.changedName, row.changedCode) + "  최종 변경 (변경 내용은 기록되지 않음)");
    if (!row.createdAt.empty() || !row.createdCode.empty())
        lines.push_back(row.createdAt + "  " + who(row.createdName, row.createdCode) + "  등록");
    return lines;
}

}  // namespace zevidi_utils
