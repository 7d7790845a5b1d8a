#pragma once
// The rights deviv-admin's login needs, read from admin-rights.txt (built into the tool; the same
// file from which scripts/db-servers makes the login). The tool checks its login against them
// when it connects and refuses, naming what is missing and the GRANT that adds it.
#include <string>
#include <vector>

#include "db/connection.h"

namespace deviv_admin {

struct AdminRight {
    std::vector<std::string> privileges;   // as the server names them: "SELECT", "CREATE USER", ...
    std::string on;                        // "*", a database, "{hr}" or "{program}"
    bool grantOption = false;
    std::string why;
};

// The list, in the file's order.
const std::vector<AdminRight>& adminRights();

// The rights as GRANT statements for `account` ('user'@'host'), with the site's HR databases and
// the databases the programs are granted in place of {hr} and {program}.
std::vector<std::string> adminGrantStatements(const std::string& account, const std::vector<std::string>& hrDatabases,
                                              const std::vector<std::string>& programDatabases);

// What the connected login lacks, one line each naming the right, where, why and the GRANT that
// adds it; empty when it holds them all. Reads only the caller's own privileges.
std::vector<std::string> missingAdminRights(db::Connection& c, const std::vector<std::string>& hrDatabases,
                                            const std::vector<std::string>& programDatabases);

}  // namespace deviv_admin
