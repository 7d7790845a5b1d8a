/*
 * Keeps the one process-wide gateway state and the helpers built on it. state() hands out a
 * function-local static, so every caller shares one instance, created on the first call.
 * loginCache() creates the login cache the first time it is needed; the cache holds keys, users
 * and passwords in three parallel vectors that are looked up without regard to ASCII case.
 * withoutLogins reads the state each time it is called, so only logins held at that moment are
 * masked. ProExeNameOf and LocalAddrOf are pure formatters that do not touch the state.
 */
#include "site/state.h"

#include <algorithm>
#include <exception>

#include "site/cipher.h"

namespace vela_sql_deviv {

namespace {

// Only the bytes 'A' to 'Z' are folded, so bytes of UTF-8 letters pass through unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The size check comes first, so std::equal never reads past the end of b.
bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace

// A linear scan that returns the first match, so of two keys differing only in case the earlier
// index wins.
std::optional<std::size_t> LoginCache::indexOf(const std::string& key) const {
    for (std::size_t i = 0; i < Deviv0521_db_list.size(); ++i)
        if (equalsNoCase(Deviv0521_db_list[i], key)) return i;
    return std::nullopt;
}

// The key is not looked up first, so a caller that wants one entry per key calls indexOf before
// this. The three vectors grow together here, which keeps their lengths equal.
std::size_t LoginCache::append(const std::string& key, const std::string& user, const std::string& pass) {
    Deviv0521_db_list.push_back(key);
    Deviv0521_user_list.push_back(user);
    Deviv0521_pass_list.push_back(pass);
    // Because the lists stay parallel, this one index addresses the key, the user and the password
    // alike.
    return Deviv0521_db_list.size() - 1;
}

LoginCache& DevivState::loginCache() {
    // emplace default-constructs an empty cache on the first call; later calls return that same
    // object until reset() replaces the whole state.
    if (!Deviv0521) Deviv0521.emplace();
    return *Deviv0521;
}

DevivState& state() {
    static DevivState s;
    return s;
}

std::string withoutLogins(std::string text) {
    const DevivState& st = state();
    // Run-time logins that were never set are empty here and are skipped by the masking loop.
    std::vector<std::string> logins = {st.Private_Local_User, st.Private_Local_Pass, st.MRP_Local_User,
                                       st.MRP_Local_Pass,     st.SCMPDA_Local_User,  st.SCMPDA_Local_Pass};
    if (st.Deviv0521) {
        for (const auto* list : {&st.Deviv0521->Deviv0521_user_list, &st.Deviv0521->Deviv0521_pass_list}) {
            for (const std::string& entry : *list) {
                logins.push_back(entry);
                // If encryption throws, only the encrypted form is left out; the plain entry was
                // already added above.
                try {
                    logins.push_back(Encrypt(entry, DayKey()));   // the form presented to the server
                } catch (const std::exception&) {
                }
            }
        }
    }
    // Longest first, so that no part of a longer login is left behind.
    std::sort(logins.begin(), logins.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    const std::string mask = "<login>";
    for (const std::string& login : logins) {
        if (login.empty()) continue;
        // Logins of one to three characters would match too much text, so "ab" is replaced only as
        // "'ab'", giving "'<login>'".
        if (login.size() < 4) {
            // A very short one is masked only where the server quotes a name.
            const std::string quoted = "'" + login + "'";
            // The next search starts just past the inserted "'<login>'" (mask plus two quotes), so
            // the replacement itself is never searched again.
            for (auto at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + mask.size() + 2))
                text.replace(at, quoted.size(), "'" + mask + "'");
            continue;
        }
        // A server cuts a long name short in its message: from its first 16 characters on, a
        // login is masked as far as it matches.
        const std::string head = login.substr(0, std::min<std::size_t>(login.size(), 16));
        // For a 20-character login that the text holds only up to its 18th character, the
        // 16-character head is found, n grows to 18 and those 18 characters become "<login>".
        for (auto at = text.find(head); at != std::string::npos; at = text.find(head, at + mask.size())) {
            std::size_t n = head.size();
            while (n < login.size() && at + n < text.size() && text[at + n] == login[n]) ++n;
            text.replace(at, n, mask);
        }
    }
    return text;
}

std::string ProExeNameOf(const std::string& path) {
    // Both '/' and '\\' count as separators; "C:\\Apps\\CodeKeep.EXE" keeps "CodeKeep.EXE".
    const auto sep = path.find_last_of("/\\");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    std::transform(name.begin(), name.end(), name.begin(), lowerAscii);
    // The check runs after lowering, so ".EXE" counts, and a ".exe" anywhere in the name prevents
    // the suffix.
    if (name.find(".exe") == std::string::npos) name += ".exe";
    return name;
}

std::string LocalAddrOf(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& a : addresses)
        if (a != "0.0.0.0" && a != "127.0.0.1") out += "[" + a + "]";
    return out;
}

}  // namespace vela_sql_deviv
