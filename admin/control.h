#pragma once
// The control tables as the site's admin maintains them: program registrations with their
// permission columns (velabase.update_engine) and the admitted databases with the published
// gateway version (pointsdb.deviv_db_list). All functions take a connected admin connection.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "admin/permissions.h"

namespace deviv_admin {

using db::literal;
// `name` with backquotes doubled, for an identifier.
std::string identifier(std::string_view name);

// Refuses (AdminError) a read-only server: an admin write on a replica breaks replication.
void requireWritable(db::Connection& c);

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(db::Connection& c);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    db::Connection& c_;
    bool open_ = true;
};

// The registration key of a program: its file name in lower case with ".exe".
std::string programKey(const std::string& exe);

struct Registration {
    std::string exe;                       // a file name or path; normalised by programKey
    std::string manager;                   // mngm_code
    std::optional<std::string> svrId;      // kept on an existing row when absent
    std::optional<std::string> devivVer;   // likewise
};
enum class Outcome { Created, Updated, Unchanged };
struct RegisterResult {
    std::string exeName;
    char checkLetter = 0;
    Outcome outcome = Outcome::Unchanged;
};
// Inserts or updates the program's row; the check letter comes from the site's check alphabet
// (a name without a letter is refused). A new row gets empty permission columns.
RegisterResult registerProgram(db::Connection& c, const Registration& r);

struct PermissionChange {
    std::string exeName;
    std::vector<std::string> changed;     // tokens added (grant) or removed (revoke)
    std::vector<std::string> unchanged;   // already there (grant) or not there (revoke)
    int unreadable = 0;                   // elements kept as they are because they do not decipher
};
PermissionChange grantPermissions(db::Connection& c, const std::string& exe, const std::string& kind,
                                  const std::string& database, const std::vector<std::string>& tables);
// Removes the tokens from every permission column, since the gateway reads them all as one list.
PermissionChange revokePermissions(db::Connection& c, const std::string& exe, const std::string& kind,
                                   const std::string& database, const std::vector<std::string>& tables);

struct ProgramInfo {
    std::string exeName, manager, chkSvr, svrId, devivVer, devivVerReal;
    std::optional<char> expectedLetter;
    // In the order the gateway joins them: ins_tbl, upd_tbl, del_tbl, sel_tbl.
    std::array<PermissionColumn, 4> columns;
};
ProgramInfo readProgram(db::Connection& c, const std::string& exe);

struct DbListRow {
    std::string dbList, chkVers;
};
std::vector<DbListRow> readDbList(db::Connection& c);
// The items of the bracketed lists of all rows, each once, in order.
std::vector<std::string> admittedDatabases(const std::vector<DbListRow>& rows);

struct AdmitResult {
    std::vector<std::string> added, already;
    std::vector<std::string> notOnServer;   // admitted, but no such database exists yet
};
// Keeps exactly one row: creates it (with the gateway's version) when the table is empty,
// refuses when it holds several.
AdmitResult admitDatabases(db::Connection& c, const std::vector<std::string>& databases);
void setPublishedVersion(db::Connection& c, const std::string& version);

}  // namespace deviv_admin
