/*
 * Keeps the gateway's control tables: program rows in velabase.update_engine and the single
 * admitted-databases row in pointsdb.deviv_db_list. Each writing function checks its input first,
 * then calls requireWritable, and only then sends statements. Grant, revoke, admit and set-version
 * are read-modify-write: they open a Transaction, read with FOR UPDATE, edit the text in memory
 * (PermissionColumn or the bracketed list), write back only what changed and commit. Any throw
 * leaves the Transaction to roll back. The readers use no lock and no transaction.
 */
#include "admin/control.h"

#include <algorithm>

#include "db/error.h"
#include "admin/admin_error.h"
#include "gateway/deviv.h"
#include "site/site.h"
#include "site/state.h"

namespace deviv_admin {

namespace {

// Same order as the SELECT lists in lockedColumns and readProgram, so one index names both a
// column and its position in the returned array.
constexpr const char* kColumns[4] = {"ins_tbl", "upd_tbl", "del_tbl", "sel_tbl"};

// Maps a kind to its position through columnOfKind. Any column name not in kColumns lands on 3,
// the sel_tbl position.
int columnIndex(const std::string& kind) {
    const std::string col = columnOfKind(kind);
    for (int i = 0; i < 4; ++i)
        if (col == kColumns[i]) return i;
    return 3;
}

// A short value of a text column: visible ASCII only, within the column's length.
void checkValue(const std::string& what, const std::string& v, std::size_t maxLength, bool codeOnly = false) {
    // Length is counted in bytes, and emptiness is refused before anything else. In both modes a
    // space is refused: with codeOnly only [0-9A-Za-z_-] passes, otherwise only 0x21..0x7e. So "ab
    // c" fails either way.
    if (v.empty()) throw AdminError(what + " is empty");
    if (v.size() > maxLength) throw AdminError(what + " '" + v + "' is longer than " + std::to_string(maxLength));
    for (unsigned char c : v) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (codeOnly ? !(alnum || c == '_' || c == '-') : (c < 0x21 || c > 0x7e))
            throw AdminError(what + " '" + v + "' may hold only " +
                             (codeOnly ? "letters, digits, \"_\" and \"-\"" : "visible ASCII characters"));
    }
}

// Copies a cell into its own string. It takes the column as int so the loops over kColumns indices
// can pass it straight through.
std::string cell(const db::RowSet& rows, std::size_t row, int col) {
    return std::string(rows.cell(row, static_cast<std::size_t>(col)));
}

// Hands back the same vector so it can sit in a range-for, refusing an empty list before any
// statement reaches the server.
const std::vector<std::string>& requireTables(const std::vector<std::string>& tables) {
    if (tables.empty()) throw AdminError("no table given");
    return tables;
}

// Reads the four permission columns of a program's row under a row lock.
std::array<PermissionColumn, 4> lockedColumns(db::Connection& c, const std::string& key) {
    // FOR UPDATE holds the row only inside an open transaction, so callers start a Transaction
    // first. Only row 0 is read, and a missing row points the admin at register.
    const db::RowSet rows = c.select("SELECT ins_tbl, upd_tbl, del_tbl, sel_tbl FROM velabase.update_engine "
                                     "WHERE exe_name = " + literal(key) + " FOR UPDATE");
    if (rows.rowCount() == 0) throw AdminError("program " + key + " is not registered (use: register " + key + ")");
    std::array<PermissionColumn, 4> cols;
    for (int i = 0; i < 4; ++i) cols[static_cast<std::size_t>(i)] = PermissionColumn::parse(cell(rows, 0, i));
    return cols;
}

// `index` must be 0..3, since it indexes kColumns directly. The whole column is rewritten from
// col.text(), not patched.
void storeColumn(db::Connection& c, const std::string& key, int index, const PermissionColumn& col) {
    c.execute(std::string("UPDATE velabase.update_engine SET ") + kColumns[index] + " = " + literal(col.text()) +
              " WHERE exe_name = " + literal(key));
}

// Locks every row of the table, then refuses more than one. Callers therefore see zero rows
// (create one) or exactly one (edit it).
std::vector<DbListRow> lockedDbList(db::Connection& c) {
    const db::RowSet rows = c.select("SELECT db_list, chk_vers FROM pointsdb.deviv_db_list FOR UPDATE");
    std::vector<DbListRow> out;
    for (std::size_t i = 0; i < rows.rowCount(); ++i) out.push_back({cell(rows, i, 0), cell(rows, i, 1)});
    if (out.size() > 1)
        throw AdminError("pointsdb.deviv_db_list holds " + std::to_string(out.size()) +
                         " rows, but the gateway reads only one of them: merge them into one row first");
    return out;
}

}  // namespace


// Doubles each backquote and wraps the result: a`b becomes `a``b`.
std::string identifier(std::string_view name) {
    std::string out = "`";
    for (char ch : name) {
        if (ch == '`') out += '`';
        out += ch;
    }
    return out + "`";
}

// Refuses only when exactly one row comes back and it is not "0"; an empty result lets the write
// go ahead.
void requireWritable(db::Connection& c) {
    const db::RowSet rows = c.select("SELECT @@global.read_only");
    if (rows.rowCount() == 1 && rows.cell(0, 0) != "0")
        throw AdminError("server " + c.hostName +
                         " is read-only (a replica): an admin write there would break replication; use the primary");
}

// The transaction starts at construction, so requireWritable must run before it.
Transaction::Transaction(db::Connection& c) : c_(c) { c_.execute("START TRANSACTION"); }

// A destructor must not throw during unwinding, so a failed ROLLBACK is swallowed.
Transaction::~Transaction() {
    if (!open_) return;
    try {
        c_.execute("ROLLBACK");
    } catch (const std::exception&) {
        // A lost connection has rolled back already.
    }
}

// open_ is cleared only after COMMIT succeeds, so a failed commit still gets a ROLLBACK from the
// destructor.
void Transaction::commit() {
    c_.execute("COMMIT");
    open_ = false;
}

// The key ends in ".exe", so a key of four characters or fewer has nothing before the suffix and
// is reported as an empty name.
std::string programKey(const std::string& exe) {
    const std::string key = vela_sql_deviv::ProExeNameOf(exe);
    for (unsigned char ch : key)
        if (ch < 0x20 || ch == 0x7f) throw AdminError("the program name holds a control character");
    if (key.size() <= 4) throw AdminError("the program name '" + exe + "' is empty");
    return key;
}

// Every check runs before requireWritable and the INSERT, so a refused name writes nothing. The
// check letter is computed from the normalised key, not from the raw argument.
RegisterResult registerProgram(db::Connection& c, const Registration& r) {
    RegisterResult res;
    res.exeName = programKey(r.exe);
    const auto letter = vela_sql_deviv::site().checkLetter(res.exeName);
    if (!letter)
        throw AdminError("program " + res.exeName + " has no check letter: its name before \".exe\" must have 1 to " +
                         std::to_string(vela_sql_deviv::site().checkAlphabet.size()) + " characters");
    res.checkLetter = *letter;
    // The manager code allows only letters, digits, "_" and "-", up to 20. svr_id allows up to 10
    // visible characters and the version up to 20.
    checkValue("manager code", r.manager, 20, true);
    if (r.svrId) checkValue("svr_id", *r.svrId, 10);
    if (r.devivVer) checkValue("gateway version", *r.devivVer, 20);

    requireWritable(c);
    // value_or defaults fill only a newly inserted row. On a duplicate key, svr_id and deviv_ver
    // are updated only when given (the two appends below), so an existing row keeps its own.
    std::string sql =
        "INSERT INTO velabase.update_engine (exe_name, mngm_code, ins_tbl, upd_tbl, del_tbl, sel_tbl, chk_svr, "
        "svr_id, deviv_ver) VALUES (" +
        literal(res.exeName) + ", " + literal(r.manager) + ", '', '', '', '', " +
        literal(std::string(1, res.checkLetter)) + ", " + literal(r.svrId.value_or("0")) + ", " +
        literal(r.devivVer.value_or(vela_sql_deviv::kVersion)) +
        ") ON DUPLICATE KEY UPDATE mngm_code = VALUES(mngm_code), chk_svr = VALUES(chk_svr)";
    // The gateway appends to these columns' text; NULL would read as no permission at all.
    for (const char* col : kColumns) sql += std::string(", ") + col + " = COALESCE(" + col + ", '')";
    if (r.svrId) sql += ", svr_id = VALUES(svr_id)";
    if (r.devivVer) sql += ", deviv_ver = VALUES(deviv_ver)";
    // MySQL reports affected rows for ON DUPLICATE KEY UPDATE as 1 for an insert, 2 for an
    // existing row that changed and 0 for one left identical. That is how 1, 0 and anything else
    // map to Created, Unchanged and Updated.
    const auto affected = c.execute(sql);
    res.outcome = affected == 1 ? Outcome::Created : affected == 0 ? Outcome::Unchanged : Outcome::Updated;
    return res;
}

PermissionChange grantPermissions(db::Connection& c, const std::string& exe, const std::string& kind,
                                  const std::string& database, const std::vector<std::string>& tables) {
    PermissionChange ch;
    ch.exeName = programKey(exe);
    std::vector<std::string> tokens;
    for (const auto& t : requireTables(tables)) tokens.push_back(permissionToken(kind, database, t));
    const int index = columnIndex(kind);

    requireWritable(c);
    Transaction tx(c);
    auto cols = lockedColumns(c, ch.exeName);
    auto& col = cols[static_cast<std::size_t>(index)];
    ch.unreadable = col.unreadableCount();
    for (const auto& t : tokens) (col.add(t) ? ch.changed : ch.unchanged).push_back(t);
    if (!ch.changed.empty()) storeColumn(c, ch.exeName, index, col);
    tx.commit();
    return ch;
}

// Each token is removed from all four columns, and dirty remembers which ones lost something, so
// only those are written back. A token counts as changed if any column held it. unreadable is
// summed over all four columns.
PermissionChange revokePermissions(db::Connection& c, const std::string& exe, const std::string& kind,
                                   const std::string& database, const std::vector<std::string>& tables) {
    PermissionChange ch;
    ch.exeName = programKey(exe);
    std::vector<std::string> tokens;
    for (const auto& t : requireTables(tables)) tokens.push_back(permissionToken(kind, database, t));

    requireWritable(c);
    Transaction tx(c);
    auto cols = lockedColumns(c, ch.exeName);
    std::array<bool, 4> dirty{};
    for (const auto& t : tokens) {
        bool removed = false;
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (cols[i].remove(t)) removed = dirty[i] = true;
        (removed ? ch.changed : ch.unchanged).push_back(t);
    }
    for (std::size_t i = 0; i < cols.size(); ++i) {
        ch.unreadable += cols[i].unreadableCount();
        if (dirty[i]) storeColumn(c, ch.exeName, static_cast<int>(i), cols[i]);
    }
    tx.commit();
    return ch;
}

// No lock here. The permission columns are cells 1..4 because mngm_code comes first, hence i + 1.
// expectedLetter is recomputed from the site alphabet so it can be set beside the stored chk_svr.
ProgramInfo readProgram(db::Connection& c, const std::string& exe) {
    ProgramInfo info;
    info.exeName = programKey(exe);
    const db::RowSet rows =
        c.select("SELECT mngm_code, ins_tbl, upd_tbl, del_tbl, sel_tbl, chk_svr, svr_id, deviv_ver, deviv_ver_real "
                 "FROM velabase.update_engine WHERE exe_name = " + literal(info.exeName));
    if (rows.rowCount() == 0) throw AdminError("program " + info.exeName + " is not registered");
    info.manager = cell(rows, 0, 0);
    for (int i = 0; i < 4; ++i)
        info.columns[static_cast<std::size_t>(i)] = PermissionColumn::parse(cell(rows, 0, i + 1));
    info.chkSvr = cell(rows, 0, 5);
    info.svrId = cell(rows, 0, 6);
    info.devivVer = cell(rows, 0, 7);
    info.devivVerReal = cell(rows, 0, 8);
    info.expectedLetter = vela_sql_deviv::site().checkLetter(info.exeName);
    return info;
}

// Unlike lockedDbList, this reads without a lock and does not refuse several rows.
std::vector<DbListRow> readDbList(db::Connection& c) {
    const db::RowSet rows = c.select("SELECT db_list, chk_vers FROM pointsdb.deviv_db_list");
    std::vector<DbListRow> out;
    for (std::size_t i = 0; i < rows.rowCount(); ++i) out.push_back({cell(rows, i, 0), cell(rows, i, 1)});
    return out;
}

// Collects the text between each '[' and the next ']', skipping empty items and repeats; an
// unclosed '[' ends that row's scan. For example, "[hr1][][hr1][hr2" yields only hr1.
std::vector<std::string> admittedDatabases(const std::vector<DbListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        std::size_t open = r.dbList.find('[');
        while (open != std::string::npos) {
            const std::size_t close = r.dbList.find(']', open + 1);
            if (close == std::string::npos) break;
            const std::string item = r.dbList.substr(open + 1, close - open - 1);
            if (!item.empty() && std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
            open = r.dbList.find('[', close + 1);
        }
    }
    return out;
}

// Every name is checked before anything reaches the server. listHas runs against the growing list,
// so a name given twice is added once and then reported as already. An empty table gets a new row
// stamped with this gateway's version. The UPDATE needs no WHERE because at most one row exists.
// The schema check runs after the commit and only reports; it never undoes an admission.
AdmitResult admitDatabases(db::Connection& c, const std::vector<std::string>& databases) {
    if (databases.empty()) throw AdminError("no database given");
    for (const auto& d : databases) checkDatabaseName(d);

    requireWritable(c);
    AdmitResult res;
    Transaction tx(c);
    const auto rows = lockedDbList(c);
    std::string list = rows.empty() ? std::string() : rows.front().dbList;
    for (const auto& d : databases) {
        if (vela_sql_deviv::listHas(list, d)) {
            res.already.push_back(d);
        } else {
            list += "[" + d + "]";
            res.added.push_back(d);
        }
    }
    if (rows.empty())
        c.execute("INSERT INTO pointsdb.deviv_db_list (db_list, chk_vers) VALUES (" + literal(list) + ", " +
                  literal(vela_sql_deviv::kVersion) + ")");
    else if (!res.added.empty())
        c.execute("UPDATE pointsdb.deviv_db_list SET db_list = " + literal(list));
    tx.commit();

    for (const auto& d : databases) {
        const db::RowSet found =
            c.select("SELECT 1 FROM information_schema.schemata WHERE schema_name = " + literal(d));
        if (found.rowCount() == 0) res.notOnServer.push_back(d);
    }
    return res;
}

// Follows the same one-row rule: an empty table gets a row with an empty db_list and this version.
void setPublishedVersion(db::Connection& c, const std::string& version) {
    checkValue("gateway version", version, 20);
    requireWritable(c);
    Transaction tx(c);
    const auto rows = lockedDbList(c);
    if (rows.empty())
        c.execute("INSERT INTO pointsdb.deviv_db_list (db_list, chk_vers) VALUES ('', " + literal(version) + ")");
    else
        c.execute("UPDATE pointsdb.deviv_db_list SET chk_vers = " + literal(version));
    tx.commit();
}

}  // namespace deviv_admin
