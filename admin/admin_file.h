#pragma once
// The admin login of the tool, from a client option file such as the one scripts/db-servers
// writes: a [client] section with user, password, port and host.
#include <string>

namespace deviv_admin {

struct AdminLogin {
    std::string user, password, host;
    unsigned port = 0;   // 0: not given
};

// $CODEKEEP_DB_DIR/admin.cnf; else the site's own, /etc/codekeep/admin.cnf when installed under /usr.
std::string defaultAdminFile();

// The group that may read root's admin file: the daily accounts' service runs in it.
inline constexpr const char* kAdminGroup = "codekeep-admin";

// Reads the [client] (or [mysql], [mariadb], [client-mariadb]) keys. Refuses (AdminError) a
// file that others may read, that group may write, that a group other than kAdminGroup may
// read (or kAdminGroup when not root's), a missing user and a bad port.
AdminLogin readAdminFile(const std::string& path);

}  // namespace deviv_admin
