#pragma once
// The site's schema version (velabase.schema_version) and the steps from the first schema on.
// A step is idempotent, so an upgrade cut short is simply run again.
#include <string>
#include <vector>

#include "db/connection.h"

namespace deviv_admin {

// The newest version this tool knows (the one a fresh server's schema files make).
int latestSchemaVersion();

struct SchemaState {
    int version = 0;          // 0: no schema on the server
    bool recorded = false;    // false: found by the schema's shape (a site from before the table)
};
SchemaState schemaState(db::Connection& c);

// AdminError when the server's schema is newer than this tool knows: no command may run then.
void refuseNewerSchema(db::Connection& c);

struct UpgradeReport {
    int from = 0, to = 0;
    std::vector<std::string> steps;   // "N: what", each one taken
};
// Takes every step after the server's version, recording each.
UpgradeReport upgradeSchema(db::Connection& c);

// The statements of a schema file, one per entry (comments dropped; quotes respected).
std::vector<std::string> splitStatements(const std::string& text);

}  // namespace deviv_admin
