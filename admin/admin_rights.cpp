/*
 * Parses the built-in rights text once into AdminRight entries and uses that list two ways: as
 * GRANT statements for an account, and as a check of the connected login's own privileges. Both
 * paths expand {hr} and {program} into the database lists the caller passes, so one right yields
 * one GRANT or one check per database.
 */
#include "admin/admin_rights.h"

#include <algorithm>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "admin/embedded_text.h"
#include "platform/paths.h"

namespace deviv_admin {

namespace {

// Each piece is trimmed; a trailing separator adds no empty piece, but two in a row do, so "a,,b"
// gives "a", "" and "b".
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, sep)) out.push_back(platform::trimBlanks(item));
    return out;
}

// A line that is not blank or a '#' comment reads "privileges | target [grant] | why"; for example
// "SELECT, INSERT | {hr} grant | reads staff" gives SELECT and INSERT on {hr} with the grant
// option.
std::vector<AdminRight> parse(const char* text) {
    std::vector<AdminRight> rights;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = platform::trimBlanks(line);
        if (line.empty() || line[0] == '#') continue;
        const auto fields = split(line, '|');
        // A line with more or fewer than three fields is skipped without a word.
        if (fields.size() != 3) continue;
        AdminRight r;
        r.privileges = split(fields[0], ',');
        std::istringstream on(fields[1]);
        std::string grant;
        // The target is the first word of the middle field, and only a second word of exactly
        // "grant" sets the grant option; any further words are ignored.
        on >> r.on >> grant;
        r.grantOption = grant == "grant";
        r.why = fields[2];
        rights.push_back(std::move(r));
    }
    return rights;
}

// An empty list for {hr} or {program} yields no targets, so that right gives no GRANT and is never
// reported missing.
std::vector<std::string> targetsOf(const AdminRight& r, const std::vector<std::string>& hr,
                                   const std::vector<std::string>& programs) {
    if (r.on == "{hr}") return hr;
    if (r.on == "{program}") return programs;
    return {r.on};
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

// Example: SELECT, INSERT on "crm" gives "GRANT SELECT, INSERT ON `crm`.* TO account", while "*"
// becomes the whole server, "*.*".
std::string grantStatement(const std::vector<std::string>& privileges, const std::string& target,
                           bool grantOption, const std::string& account) {
    return fmt::format("GRANT {} ON {} TO {}{}", joined(privileges), target == "*" ? "*.*" : "`" + target + "`.*",
                       account, grantOption ? " WITH GRANT OPTION" : "");
}

}  // namespace

const std::vector<AdminRight>& adminRights() {
    static const std::vector<AdminRight> rights = parse(kAdminRightsText);
    return rights;
}

std::vector<std::string> adminGrantStatements(const std::string& account, const std::vector<std::string>& hrDatabases,
                                              const std::vector<std::string>& programDatabases) {
    std::vector<std::string> out;
    for (const auto& r : adminRights())
        for (const auto& t : targetsOf(r, hrDatabases, programDatabases))
            out.push_back(grantStatement(r.privileges, t, r.grantOption, account));
    return out;
}

std::vector<std::string> missingAdminRights(db::Connection& c, const std::vector<std::string>& hrDatabases,
                                            const std::vector<std::string>& programDatabases) {
    const db::RowSet me = c.select("SELECT CURRENT_USER()");
    const std::string current(me.cell(0, 0));
    // Splitting at the last '@' keeps any '@' inside the user name; with no '@' the whole text is
    // the user and the host stays empty.
    const auto at = current.rfind('@');
    const std::string user = current.substr(0, at), host = at == std::string::npos ? "" : current.substr(at + 1);
    const std::string grantee = "'" + user + "'@'" + host + "'";
    const std::string who = "GRANTEE = " + db::literal(grantee);
    // Named with backquotes: the tool masks its login's name in quotes as it does in the server's errors.
    const std::string shown = "`" + user + "`@`" + host + "`";

    // Held: "PRIV" globally, "db|PRIV" per database; with "+" when grantable.
    std::set<std::string> held;
    // Both queries return the privilege in column 1 and IS_GRANTABLE in column 2; the global one
    // fills column 0 with '' so its key is the privilege alone.
    auto collect = [&](const std::string& sql, bool perDatabase) {
        const db::RowSet rows = c.select(sql);
        for (std::size_t i = 0; i < rows.rowCount(); ++i) {
            const std::string key = perDatabase ? std::string(rows.cell(i, 0)) + "|" + std::string(rows.cell(i, 1))
                                                : std::string(rows.cell(i, 1));
            held.insert(key);
            if (rows.cell(i, 2) == "YES") held.insert(key + "+");
        }
    };
    collect("SELECT '', PRIVILEGE_TYPE, IS_GRANTABLE FROM information_schema.USER_PRIVILEGES WHERE " + who, false);
    collect("SELECT TABLE_SCHEMA, PRIVILEGE_TYPE, IS_GRANTABLE FROM information_schema.SCHEMA_PRIVILEGES WHERE " + who,
            true);

    std::vector<std::string> missing;
    for (const auto& r : adminRights()) {
        for (const auto& target : targetsOf(r, hrDatabases, programDatabases)) {
            std::vector<std::string> lacks;
            for (const auto& p : r.privileges) {
                const std::string mark = r.grantOption ? "+" : "";
                // A privilege counts when held globally or, for a named database, on that
                // database; when the grant option is wanted only the "+" key counts, so a plain
                // SELECT does not satisfy SELECT WITH GRANT OPTION.
                const bool global = held.count(p + mark) > 0;
                const bool onDb = target != "*" && held.count(target + "|" + p + mark) > 0;
                if (!global && !onDb) lacks.push_back(p);
            }
            if (lacks.empty()) continue;
            missing.push_back(fmt::format("the admin login {} lacks {}{} on {} ({}); as root: {}", shown,
                                          joined(lacks), r.grantOption ? " WITH GRANT OPTION" : "",
                                          target == "*" ? "the server" : "database " + target, r.why,
                                          grantStatement(lacks, target, r.grantOption, shown)));
        }
    }
    return missing;
}

}  // namespace deviv_admin
