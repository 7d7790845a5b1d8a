/*
 * Tracks and upgrades the site's schema version. steps() lists one idempotent action for each
 * version after 1. schemaState reads the highest version recorded in velabase.schema_version; when
 * that table or its rows are absent, it infers the version from which tables and columns exist.
 * upgradeSchema refuses a server with no schema or a newer schema, creates the version table, then
 * runs and records every step above the current version in ascending order. SQL comes from files
 * built into the program and is cut into statements by splitStatements.
 */
#include "admin/schema_versions.h"

#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "admin/admin_error.h"
#include "admin/embedded_text.h"

namespace deviv_admin {

namespace {

// version is the schema version the step brings the server to; what is the text recorded with it.
struct Step {
    int version;
    const char* what;
    std::function<void(db::Connection&)> take;
};

// Searches kSchemaFiles for an exact name match; a name that is not built in raises AdminError
// instead of yielding empty text.
std::string schemaFile(const char* name) {
    for (const auto& f : kSchemaFiles)
        if (std::strcmp(f.name, name) == 0) return f.text;
    throw AdminError(std::string("schema file ") + name + " is not built into this deviv-admin");
}

// A file's statements; `tablesOnly` leaves out its rows (the version row of a new site).
void runFile(db::Connection& c, const char* name, bool tablesOnly = false) {
    for (const auto& s : splitStatements(schemaFile(name))) {
        // The filter is a plain, case-sensitive substring match on the word INSERT anywhere in the
        // statement.
        if (tablesOnly && s.find("INSERT") != std::string::npos) continue;
        c.execute(s);
    }
}

bool exists(db::Connection& c, const std::string& sql) { return c.select(sql).rowCount() > 0; }

bool tableExists(db::Connection& c, const std::string& schema, const std::string& table) {
    return exists(c, "SELECT 1 FROM information_schema.tables WHERE table_schema = " + db::literal(schema) +
                         " AND table_name = " + db::literal(table));
}

// Version 1 is the schema of the first release: code tables, members, registrations (with
// the launcher's password table) and admitted databases.
const std::vector<Step>& steps() {
    // Built once, on the first call. Entries must stay in ascending version order: upgradeSchema
    // applies them in this order and latestSchemaVersion takes the last one.
    static const std::vector<Step> all = {
        {2, "the history columns hold years of entries (MEDIUMTEXT)",
         [](db::Connection& c) {
             for (const char* t : {"hr_position", "hr_duty"})
                 c.execute(std::string("ALTER TABLE zevidi.") + t + " MODIFY history MEDIUMTEXT NOT NULL DEFAULT ''");
         }},
        {3, "employees sign in with server accounts of their own; the launcher's password table goes",
         [](db::Connection& c) { c.execute("DROP TABLE IF EXISTS velabase.launcher_users"); }},
        {4, "the gateway's access records (accesslog.gateway_events)",
         [](db::Connection& c) { runFile(c, "04_accesslog.sql"); }},
        {5, "schema versions; employees can be retired (hr_members.hr_m_retired)",
         [](db::Connection& c) {
             runFile(c, "00_schema_version.sql", true);
             c.execute("ALTER TABLE zevidi.hr_members ADD COLUMN IF NOT EXISTS hr_m_retired DATE NULL AFTER hr_m_name");
         }},
        {6, "the access archive (accessarchive)", [](db::Connection& c) { runFile(c, "05_accessarchive.sql"); }},
    };
    return all;
}

// A site from before the version table: its version by the shape of its schema.
int versionByShape(db::Connection& c) {
    // Either core table missing means there is no schema at all, which is version 0.
    if (!tableExists(c, "velabase", "update_engine") || !tableExists(c, "zevidi", "hr_position")) return 0;
    // The tests run from the newest marker down, so each later test applies only when newer
    // markers are absent. A server with accesslog.gateway_events but no hr_m_retired column is
    // version 4. One with neither marker and no launcher_users table is version 3.
    if (tableExists(c, "zevidi", "hr_members") &&
        exists(c, "SELECT 1 FROM information_schema.columns WHERE table_schema = 'zevidi' AND table_name = "
                  "'hr_members' AND column_name = 'hr_m_retired'"))
        return tableExists(c, "accessarchive", "records") ? 6 : 5;
    if (tableExists(c, "accesslog", "gateway_events")) return 4;
    if (!tableExists(c, "velabase", "launcher_users")) return 3;
    if (exists(c, "SELECT 1 FROM information_schema.columns WHERE table_schema = 'zevidi' AND table_name = "
                  "'hr_position' AND column_name = 'history' AND data_type = 'mediumtext'"))
        return 2;
    return 1;
}

}  // namespace

// With the steps listed above, this is 6.
int latestSchemaVersion() { return steps().back().version; }

SchemaState schemaState(db::Connection& c) {
    if (tableExists(c, "velabase", "schema_version")) {
        // MAX over an empty table gives NULL, and the code then falls back to guessing the version
        // from the schema's shape.
        const db::RowSet r = c.select("SELECT MAX(version) FROM velabase.schema_version");
        if (r.rowCount() == 1 && !r.isNull(0, 0)) return {std::stoi(std::string(r.cell(0, 0))), true};
    }
    return {versionByShape(c), false};
}

void refuseNewerSchema(db::Connection& c) {
    const SchemaState s = schemaState(c);
    if (s.version > latestSchemaVersion())
        throw AdminError(fmt::format("the schema on {} is version {}, newer than this deviv-admin knows ({}); "
                                     "nothing was done: use the deviv-admin that upgraded it",
                                     c.hostName, s.version, latestSchemaVersion()));
}

// A server found by shape at version 4 has steps 5 and 6 run and recorded, and reports from 4 to
// 6. Versions 1 to 4 get no rows of their own. refuseNewerSchema reads the state a second time.
UpgradeReport upgradeSchema(db::Connection& c) {
    const SchemaState s = schemaState(c);
    if (s.version == 0)
        throw AdminError("no codekeep schema on " + c.hostName +
                         " (velabase.update_engine or zevidi.hr_position is missing): load the schema files first");
    refuseNewerSchema(c);
    // The steps are recorded from the first on, also on a site from before the table.
    runFile(c, "00_schema_version.sql", true);
    UpgradeReport r{s.version, s.version, {}};
    auto record = [&](int version, const std::string& what) {
        // INSERT IGNORE skips a row that clashes with an existing key instead of failing, so
        // recording a step again after a cut-short run does not stop the upgrade.
        c.execute("INSERT IGNORE INTO velabase.schema_version (version, step, applied_by) VALUES (" +
                  std::to_string(version) + ", " + db::literal(what) + ", CURRENT_USER())");
    };
    for (const auto& step : steps()) {
        if (step.version <= r.to) continue;
        step.take(c);
        record(step.version, step.what);
        r.to = step.version;
        r.steps.push_back(fmt::format("{}: {}", step.version, step.what));
    }
    // A site found by its shape gets its version written down.
    if (!s.recorded && r.steps.empty()) record(r.to, "found by the schema's shape");
    return r;
}

// A character scanner. Inside a quote, everything is copied, and a backslash carries the next
// character along, except inside backticks. Outside quotes, "-- " drops the rest of the line and
// ";" ends a statement. Tracing "SELECT ';'; -- x\nSELECT 2" gives "SELECT ';'" and " \nSELECT 2".
std::vector<std::string> splitStatements(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (quote) {
            cur += ch;
            if (ch == '\\' && quote != '`' && i + 1 < text.size()) {
                cur += text[++i];
            } else if (ch == quote) {
                quote = 0;
            }
            continue;
        }
        // A comment needs the space after the two dashes, so "--x" stays in the statement. The
        // loop's own increment then steps past the newline, which is replaced here.
        if (ch == '-' && text.compare(i, 3, "-- ") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            cur += '\n';
            continue;
        }
        // The opening quote falls through to the append below. A doubled quote such as '' closes
        // the quote and opens it again, so it stays inside the string.
        if (ch == '\'' || ch == '"' || ch == '`') quote = ch;
        if (ch == ';') {
            // Pieces made only of whitespace, such as what follows a final ";", are dropped.
            if (cur.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += ch;
    }
    if (cur.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(cur);
    return out;
}

}  // namespace deviv_admin
