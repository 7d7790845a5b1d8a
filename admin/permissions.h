#pragma once
// Stored permission columns of update_engine: "," + Encrypt(clear text, permission key) per
// element, where the clear text is one or more tokens "[kind(database-table)]".
//
// A column is kept as a prefix (whatever stands before its first comma, normally nothing) and
// its elements in stored order, so that rewriting it changes nothing but what was asked for.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace deviv_admin {

// The four kinds and the column each is stored in.
inline constexpr const char* kKinds[4] = {"ins", "upd", "del", "sel"};
bool isKind(std::string_view kind);
std::string columnOfKind(std::string_view kind);   // "sel" -> "sel_tbl"

// Throws AdminError with a clear reason when a name cannot stand in a token (brackets, quotes,
// parentheses, blanks, control or non-ASCII characters; "-" in a database name, which would
// make "[kind(db-table)]" ambiguous).
void checkDatabaseName(const std::string& name);
void checkTableName(const std::string& name);

// "[" + kind + "(" + database + "-" + lower-case table + ")]"
std::string permissionToken(const std::string& kind, const std::string& database, const std::string& table);

// The tokens of a clear text, or nullopt when it is not made of whole tokens.
std::optional<std::vector<std::string>> splitTokens(std::string_view clear);

struct Element {
    std::string stored;                               // enciphered form, as stored
    std::optional<std::vector<std::string>> tokens;   // nullopt: does not decipher to tokens
};

class PermissionColumn {
public:
    // Deciphers every element under the permission key; unreadable ones are kept as they are.
    static PermissionColumn parse(const std::string& text);
    std::string text() const;

    const std::string& prefix() const noexcept { return prefix_; }
    const std::vector<Element>& elements() const noexcept { return elements_; }
    std::vector<std::string> tokens() const;   // of the readable elements, in stored order
    int unreadableCount() const;
    bool has(const std::string& token) const;

    // Appends one element for the token unless it is there already; true when it was added.
    bool add(const std::string& token);
    // Removes the token from every element holding it (an element left empty goes); true when
    // anything was removed.
    bool remove(const std::string& token);

private:
    std::string prefix_;
    std::vector<Element> elements_;
};

}  // namespace deviv_admin
