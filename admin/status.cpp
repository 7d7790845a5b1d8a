/*
 * Builds the status report of the admin tool. siteServers gathers the site's hosts, each once. The
 * status command opens an admin connection to each host in turn, and serverStatus classifies the
 * server as cluster node, primary or replica from what it answers. A failed connection reaches
 * serverStatus as a null connection plus the cleaned error text, so an unreachable host still gets
 * its row. The command prints one fixed-width row per host, counts the hosts that do not answer or
 * are not current, and returns 1 when there is any.
 */
#include "admin/status.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <ostream>

#include "site/site.h"

namespace deviv_admin {

namespace {

// Reads a named column of the first row as text. An unknown field, an empty result or an SQL NULL
// all give an empty string, which callers treat as not known.
std::string cellOf(const db::RowSet& rows, std::string_view field) {
    const int i = rows.fieldIndex(field);
    if (i < 0 || rows.rowCount() == 0 || rows.isNull(0, static_cast<std::size_t>(i))) return {};
    return std::string(rows.cell(0, static_cast<std::size_t>(i)));
}

// The status variable's value is the second column of the first row; with no matching variable the
// result is empty.
std::string statusValue(db::Connection& c, const std::string& name) {
    const db::RowSet rows = c.select("SHOW GLOBAL STATUS LIKE '" + name + "'");
    return rows.rowCount() && rows.columnCount() > 1 ? std::string(rows.cell(0, 1)) : std::string();
}

// Keeps first-seen order while dropping empty and repeated hosts, so a host that is both a write
// host and a launcher server is listed once.
void addOnce(std::vector<std::string>& list, const std::string& host) {
    if (host.empty()) return;
    for (const auto& h : list)
        if (h == host) return;
    list.push_back(host);
}

class StatusCommand : public Command {
public:
    StatusCommand()
        : Command("status", "each server's role, replication state and delay, and whether the gateway reads from it") {}
    void declare(CLI::App&) override {}
    int run(Session& s) override {
        const auto& site = vela_sql_deviv::site();
        s.out << fmt::format("{:<16}{:<14}{:<44}{:<8}{}\n", "server", "role", "replication", "delay", "gateway");
        int problems = 0;
        for (const auto& host : siteServers()) {
            std::unique_ptr<db::Connection> admin;
            std::string error;
            // A connection failure is caught rather than ending the command, so the remaining
            // hosts are still reported.
            try {
                admin = s.connectTo(host);
            } catch (const std::exception& e) {
                error = s.clean(e.what());
            }
            const ServerStatus st = serverStatus(host, admin.get(), error);
            // A host is a problem when it does not answer or the gateway does not read from it;
            // one problem is enough for the command to return 1.
            if (!st.answers || !st.current) ++problems;
            s.out << fmt::format("{:<16}{:<14}{:<44}{:<8}{}\n", st.host, st.answers ? st.role : "-",
                                 st.answers ? st.replication : "does not answer",
                                 st.delaySeconds >= 0 ? std::to_string(st.delaySeconds) + " s" : "-", st.gateway);
            if (!st.lastError.empty()) s.out << fmt::format("{:<16}last error: {}\n", "", s.clean(st.lastError));
            if (!st.error.empty()) s.out << fmt::format("{:<16}{}\n", "", st.error);
        }
        s.out << fmt::format("replicas further behind than {} ms, or with replication stopped, are passed over at a "
                             "start; a read right after a write waits up to {} ms for it on a replica\n",
                             site.replicaMaxDelayMs, site.readWaitMs);
        return problems ? 1 : 0;
    }
};

}  // namespace

// Each launcher server comes right after its write host, so a primary is listed before the servers
// that write to it; the three control servers come last. When a server is its own write host,
// addOnce drops the second entry.
std::vector<std::string> siteServers() {
    const auto& site = vela_sql_deviv::site();
    std::vector<std::string> hosts;
    for (const auto& srv : site.servers) {
        addOnce(hosts, site.writeHostFor(srv.host));
        addOnce(hosts, srv.host);
    }
    addOnce(hosts, site.controlPrimary);
    addOnce(hosts, site.controlReplica1);
    addOnce(hosts, site.controlReplica2);
    return hosts;
}

ServerStatus serverStatus(const std::string& host, db::Connection* admin, const std::string& error) {
    const auto& site = vela_sql_deviv::site();
    ServerStatus st;
    st.host = host;
    const std::string writeHost = site.writeHostFor(host);
    // Without a connection only the error and the gateway verdict can be filled, and answers stays
    // false. A host that is its own write host has no other server to take its reads, hence
    // "cannot be used".
    if (!admin) {
        st.error = error;
        st.current = false;
        st.gateway = writeHost == host ? "cannot be used" : "passed over (does not answer); reads go to " + writeHost;
        return st;
    }
    st.answers = true;
    const db::RowSet wsrep = admin->select("SELECT @@wsrep_on");
    // A wsrep node is current only when wsrep_ready is ON and its local state is Synced; any other
    // state makes the gateway refuse it.
    if (wsrep.rowCount() && wsrep.cell(0, 0) == "1") {
        const std::string state = statusValue(*admin, "wsrep_local_state_comment");
        const std::string ready = statusValue(*admin, "wsrep_ready");
        st.role = "cluster node";
        st.replication = "wsrep " + state + ", ready " + ready + ", cluster size " +
                         statusValue(*admin, "wsrep_cluster_size");
        st.current = ready == "ON" && state == "Synced";
        st.gateway = st.current ? "reads and writes" : "not ready: statements are refused until it is synced";
        if (writeHost != host)
            st.gateway += "; the write-host table sends its writes to " + writeHost + " (leave it empty on a cluster)";
        return st;
    }
    const db::RowSet slave = admin->select("SHOW SLAVE STATUS");
    // An empty slave status means the server replicates from nothing, so it is taken as a primary,
    // and delaySeconds stays -1.
    if (slave.rowCount() == 0) {
        st.role = "primary";
        st.replication = "-";
        st.gateway = writeHost == host ? "reads and writes" : "reads; writes go to " + writeHost;
        return st;
    }
    st.role = "replica";
    const std::string io = cellOf(slave, "Slave_IO_Running"), sql = cellOf(slave, "Slave_SQL_Running");
    st.replication = "io=" + io + " sql=" + sql + " from " + cellOf(slave, "Master_Host");
    const std::string delayed = cellOf(slave, "SQL_Delay");
    // SQL_Delay is a configured lag, shown only when it is set to something other than 0.
    if (!delayed.empty() && delayed != "0") st.replication += ", delayed " + delayed + " s";
    const std::string behind = cellOf(slave, "Seconds_Behind_Master");
    // A NULL Seconds_Behind_Master reads as empty here, which leaves delaySeconds at -1.
    if (!behind.empty()) st.delaySeconds = std::stoll(behind);
    st.lastError = cellOf(slave, "Last_SQL_Error");
    // The SQL thread's error comes first; the IO thread's error is shown only when there is none.
    if (st.lastError.empty()) st.lastError = cellOf(slave, "Last_IO_Error");
    const bool running = io == "Yes" && sql == "Yes";
    // The comparison is in milliseconds. With replicaMaxDelayMs 5000, a replica 5 s behind is in
    // time (5000 <= 5000) and one 6 s behind is not. An unknown delay (-1) is never in time.
    const bool inTime = st.delaySeconds >= 0 && st.delaySeconds * 1000 <= static_cast<long long>(site.replicaMaxDelayMs);
    st.current = running && inTime;
    if (st.current)
        st.gateway = writeHost == host ? "reads" : "reads; writes go to " + writeHost;
    else
        st.gateway = std::string("passed over (") + (running ? "too far behind" : "replication stopped") +
                     "); reads go to " + writeHost;
    return st;
}

std::unique_ptr<Command> makeStatusCommand() { return std::make_unique<StatusCommand>(); }

}  // namespace deviv_admin
