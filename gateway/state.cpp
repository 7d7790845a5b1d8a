#include "gateway/state.h"

#include <algorithm>

namespace vela_sql_deviv {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace

std::optional<std::size_t> LoginCache::indexOf(const std::string& key) const {
    for (std::size_t i = 0; i < Deviv0521_db_list.size(); ++i)
        if (equalsNoCase(Deviv0521_db_list[i], key)) return i;
    return std::nullopt;
}

std::size_t LoginCache::append(const std::string& key, const std::string& user, const std::string& pass) {
    Deviv0521_db_list.push_back(key);
    Deviv0521_user_list.push_back(user);
    Deviv0521_pass_list.push_back(pass);
    return Deviv0521_db_list.size() - 1;
}

LoginCache& DevivState::loginCache() {
    if (!Deviv0521) Deviv0521.emplace();
    return *Deviv0521;
}

DevivState& state() {
    static DevivState s;
    return s;
}

std::string ProExeNameOf(const std::string& path) {
    const auto sep = path.find_last_of("/\\");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    std::transform(name.begin(), name.end(), name.begin(), lowerAscii);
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
