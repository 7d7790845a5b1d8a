/*
 * Builds, checks and edits the permission tokens held in stored permission columns.
 * permissionToken validates names through nameProblem before assembling a token.
 * PermissionColumn::parse cuts a column at its commas into a prefix and elements, deciphering each
 * element under the permission key and splitting it with splitTokens; elements that do not read as
 * tokens are kept byte for byte. add appends a new one-token element, and remove strips a token
 * from readable elements, so text() writes back everything else exactly as it was read.
 */
#include "admin/permissions.h"

#include <algorithm>

#include "admin/admin_error.h"
#include "site/cipher.h"

namespace deviv_admin {

namespace {

// Only A to Z are changed, so the result does not depend on the locale and non-letters pass
// through.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Why a name cannot stand inside a token, or empty when it can.
std::string nameProblem(const std::string& name, bool allowHyphen) {
    // Checks run in order and the first failure is the reason given; for "a b" that is the blank
    // (0x20 is below 0x21), before any bracket test.
    if (name.empty()) return "is empty";
    if (name.size() > 64) return "is longer than 64 characters";
    for (unsigned char c : name) {
        if (c < 0x21 || c > 0x7e) return "may hold only visible ASCII characters";
        if (c == '[' || c == ']' || c == '(' || c == ')' || c == ',' || c == '`' || c == '\\' || c == '\'' ||
            c == '"')
            return "may not hold brackets, parentheses, commas, quotes or backslashes";
        // Only database names refuse "-", so the first "-" in a token body always ends the
        // database: "hr-my-table" is database hr, table my-table.
        if (c == '-' && !allowHyphen) return "may not hold \"-\" (it separates database and table in a permission)";
    }
    return {};
}

// Matches one whole token starting at pos and sets end just past its "]". Seven characters is the
// shortest possible token, "[sel()]" with an empty body. For "[sel(a-b)]" the scan stops at index
// 8 on ")", index 9 is "]", so end is 10.
bool tokenAt(std::string_view s, std::size_t pos, std::size_t& end) {
    // "[" kind "(" body ")]" with a body free of brackets and parentheses.
    if (s.size() < pos + 7 || s[pos] != '[' || !isKind(s.substr(pos + 1, 3)) || s[pos + 4] != '(') return false;
    std::size_t i = pos + 5;
    while (i < s.size() && s[i] != ')' && s[i] != '(' && s[i] != '[' && s[i] != ']') ++i;
    if (i + 1 >= s.size() || s[i] != ')' || s[i + 1] != ']') return false;
    end = i + 2;
    return true;
}

Element readElement(std::string stored) {
    Element e{std::move(stored), std::nullopt};
    if (e.stored.size() % 2 != 0) return e;   // the gateway would drop its last digit
    // A ConvertError, or clear text that is not whole tokens, leaves tokens as nullopt; the
    // element still keeps its stored text.
    try {
        e.tokens = splitTokens(vela_sql_deviv::Decrypt(e.stored, vela_sql_deviv::PermissionKey()));
    } catch (const vela_sql_deviv::ConvertError&) {
    }
    return e;
}

// No separator is added, because each token is closed by its own "]".
std::string joined(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& t : tokens) out += t;
    return out;
}

}  // namespace

bool isKind(std::string_view kind) {
    return std::any_of(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return kind == k; });
}

// The kind must match one of kKinds exactly and in lower case; "SEL" is refused.
std::string columnOfKind(std::string_view kind) {
    if (!isKind(kind))
        throw AdminError("unknown permission kind '" + std::string(kind) + "' (use sel, ins, upd or del)");
    return std::string(kind) + "_tbl";
}

void checkDatabaseName(const std::string& name) {
    if (const auto why = nameProblem(name, false); !why.empty())
        throw AdminError("database name '" + name + "' " + why);
}

void checkTableName(const std::string& name) {
    if (const auto why = nameProblem(name, true); !why.empty()) throw AdminError("table name '" + name + "' " + why);
}

std::string permissionToken(const std::string& kind, const std::string& database, const std::string& table) {
    // Called only for its check; the column name it returns is not used.
    columnOfKind(kind);
    checkDatabaseName(database);
    checkTableName(table);
    // Only the table is lower-cased, so "Orders" and "orders" give the same token, while the
    // database keeps its case.
    std::string lower = table;
    std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
    return "[" + kind + "(" + database + "-" + lower + ")]";
}

// Empty clear text gives an empty list rather than nullopt. Any leftover that is not a whole
// token, such as "[sel(a-b)]x", makes the whole result nullopt.
std::optional<std::vector<std::string>> splitTokens(std::string_view clear) {
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while (pos < clear.size()) {
        std::size_t end = 0;
        if (!tokenAt(clear, pos, end)) return std::nullopt;
        tokens.emplace_back(clear.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

// With no comma, the whole text becomes the prefix and there are no elements. Tracing ",A,B": the
// prefix is "", the piece of length 1 after the comma at 0 is "A", and the last piece (length
// npos) is "B". Empty pieces, as in ",,", become elements too.
PermissionColumn PermissionColumn::parse(const std::string& text) {
    PermissionColumn col;
    std::size_t comma = text.find(',');
    col.prefix_ = text.substr(0, comma);
    while (comma != std::string::npos) {
        const std::size_t next = text.find(',', comma + 1);
        const std::size_t length = next == std::string::npos ? next : next - comma - 1;
        col.elements_.push_back(readElement(text.substr(comma + 1, length)));
        comma = next;
    }
    return col;
}

std::string PermissionColumn::text() const {
    std::string out = prefix_;
    for (const auto& e : elements_) out += "," + e.stored;
    return out;
}

std::vector<std::string> PermissionColumn::tokens() const {
    std::vector<std::string> out;
    for (const auto& e : elements_)
        if (e.tokens) out.insert(out.end(), e.tokens->begin(), e.tokens->end());
    return out;
}

int PermissionColumn::unreadableCount() const {
    const auto n = std::count_if(elements_.begin(), elements_.end(), [](const Element& e) { return !e.tokens; });
    return static_cast<int>(n);
}

bool PermissionColumn::has(const std::string& token) const {
    const auto all = tokens();
    return std::find(all.begin(), all.end(), token) != all.end();
}

// has sees only readable elements, so a token that sits inside an unreadable element is not found
// and is added again. The new element always holds the token alone and is never merged into an
// existing element.
bool PermissionColumn::add(const std::string& token) {
    if (has(token)) return false;
    elements_.push_back({vela_sql_deviv::Encrypt(token, vela_sql_deviv::PermissionKey()), std::vector{token}});
    return true;
}

// Every copy of the token inside an element is erased. An element left empty is dropped through
// the iterator that erase returns. Any other element that held the token is enciphered anew from
// its remaining tokens, so its stored text changes.
bool PermissionColumn::remove(const std::string& token) {
    bool removed = false;
    for (auto it = elements_.begin(); it != elements_.end();) {
        if (!it->tokens || std::find(it->tokens->begin(), it->tokens->end(), token) == it->tokens->end()) {
            ++it;
            continue;
        }
        removed = true;
        std::erase(*it->tokens, token);
        if (it->tokens->empty()) {
            it = elements_.erase(it);
            continue;
        }
        it->stored = vela_sql_deviv::Encrypt(joined(*it->tokens), vela_sql_deviv::PermissionKey());
        ++it;
    }
    return removed;
}

}  // namespace deviv_admin
