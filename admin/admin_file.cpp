/*
 * Reads the admin login from an option file. The path comes from an environment variable or the
 * site configuration directory, and the file is read through the shared-file reader for the admin
 * group. Its lines are then scanned, and user, password, host and port are taken only from
 * client-type sections. Keys have dashes turned into underscores, and quoted values lose their
 * quotes. A file that names no user is refused.
 */
#include "admin/admin_file.h"

#include <charconv>
#include <cstdlib>
#include <sstream>

#include "admin/admin_error.h"
#include "platform/paths.h"

namespace deviv_admin {

namespace {

// Strips one pair of matching outer quotes, so 'abc' becomes abc; a lone quote or mismatched pair
// stays as it is.
std::string unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

std::string defaultAdminFile() {
    // An empty variable counts as unset and falls back to the site directory.
    const char* dir = std::getenv("CODEKEEP_DB_DIR");
    return (dir && *dir ? std::string(dir) : platform::siteConfigDir()) + "/admin.cnf";
}

AdminLogin readAdminFile(const std::string& path) {
    if (path.empty()) throw AdminError("no admin file: give --admin-file");
    // It holds the admin password: the reader's own (0600), or root's shared with the group of the
    // daily accounts' service (0640), as the admin package sets it up.
    const platform::PrivateFile file = platform::readSharedFile(path, kAdminGroup, false);
    if (!file.problem.empty()) throw AdminError("admin file " + path + " " + file.problem);
    std::istringstream in(file.text);
    AdminLogin login;
    // Keys before any section header, or in other sections, are skipped until a client-type header
    // sets this.
    bool ours = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = platform::trimBlanks(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t.front() == '[') {
            // Without a closing bracket the group name runs to the end of the line.
            const std::string group = platform::trimBlanks(std::string_view(t).substr(1, t.find(']') - 1));
            ours = group == "client" || group == "mysql" || group == "mariadb" || group == "client-mariadb";
            continue;
        }
        if (!ours) continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = platform::trimBlanks(std::string_view(t).substr(0, eq));
        for (char& c : key)
            if (c == '-') c = '_';
        const std::string value = unquote(platform::trimBlanks(std::string_view(t).substr(eq + 1)));
        // A key given twice keeps its last value.
        if (key == "user") login.user = value;
        else if (key == "password") login.password = value;
        else if (key == "host") login.host = value;
        else if (key == "port") {
            unsigned p = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), p);
            // Rejects trailing text such as 3306x, zero, and anything above 65535.
            if (ec != std::errc() || end != value.data() + value.size() || p == 0 || p > 65535)
                throw AdminError("admin file " + path + ": port must be a number from 1 to 65535");
            login.port = p;
        }
    }
    if (login.user.empty()) throw AdminError("admin file " + path + " names no user in its [client] section");
    return login;
}

}  // namespace deviv_admin
