#pragma once
// deviv-admin status: each server of the site with its role, its replication state and delay,
// and what the gateway does with it.
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "admin/commands.h"

namespace deviv_admin {

struct ServerStatus {
    std::string host;
    bool answers = false;
    std::string error;         // why it does not answer
    std::string role;          // "primary", "replica", "cluster node"
    std::string replication;   // "io=Yes sql=Yes", "wsrep Synced, ready ON, cluster size 3", "-"
    long long delaySeconds = -1;   // behind its primary (-1: not known or not a replica)
    std::string lastError;
    bool current = true;       // the gateway reads from it
    std::string gateway;       // what the gateway does with it
};

// The servers of the site (launcher servers, control servers, write hosts), each once, in order.
std::vector<std::string> siteServers();
// One server through an admin connection (nullptr: it does not answer, `error` says why).
ServerStatus serverStatus(const std::string& host, db::Connection* admin, const std::string& error);

std::unique_ptr<Command> makeStatusCommand();

}  // namespace deviv_admin
