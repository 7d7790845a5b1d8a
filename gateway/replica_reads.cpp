/*
 * Routes each read to a replica or to its write host, so that the read sees the process's own last
 * write. keepWritePosition and writeOutcomeUnknown reset the shared state().replicaReads after
 * each write. readHostFor consults its aside, behind and reached lists, and waits on the replica
 * with MASTER_GTID_WAIT only when needed. At a start, judgeStartHost and lookupHostFor use
 * replicaCurrent to put a lagging or stopped replica aside. The lists hold hosts as "[host]"
 * tokens.
 */
#include "gateway/replica_reads.h"
#include "gateway/own_statements.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "gateway/deviv.h"
#include "site/site.h"
#include "site/state.h"

namespace vela_sql_deviv {

namespace {

// A site has replicas only when some write-host row lists sources; without them every write hook
// returns at once.
bool hasReplicas() {
    for (const auto& row : site().writeHosts)
        if (!row.sources.empty()) return true;
    return false;
}

// MASTER_GTID_WAIT's timeout in seconds.
std::string seconds(unsigned ms) {
    char text[32];
    // 1500 ms gives "1.500" and 50 ms gives "0.050".
    std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
    return text;
}

std::string firstCell(db::Connection& c, const std::string& sql, std::size_t column = 0) {
    const db::RowSet rows = c.select(sql);
    // No row, too few columns or a NULL cell give the empty string, which no caller takes as an
    // answer.
    if (rows.rowCount() == 0 || rows.columnCount() <= column || rows.isNull(0, column))
        return {};
    return std::string(rows.cell(0, column));
}

// Waits on `c` until it has applied `position`, for at most `ms`.
bool reached(db::Connection& c, const std::string& position, unsigned ms) {
    // The wait answers 0 once the position is applied; any other answer, the empty string
    // included, counts as not reached.
    return firstCell(c, own::gtidWait(position, seconds(ms))) == "0";
}

std::unique_ptr<db::Connection> probe(const db::Connection& like, const std::string& host) {
    // A fresh connection each time, with the template's login and properties and a two-second
    // connect timeout.
    auto c = std::make_unique<db::Connection>("deviv_probe");
    c->hostName = host;
    c->port = like.port;
    c->user = like.user;
    c->password = like.password;
    c->protocol = like.protocol;
    c->properties = like.properties;
    c->properties.push_back("connect_timeout=2");
    c->connect();
    return c;
}

void log(const std::string& line) {
    // Failures of the log are swallowed, so they never change a verdict.
    try {
        host().logLine(withoutLogins(line));
    } catch (const std::exception&) {
    }
}

void setListed(std::string& list, const std::string& item, bool listed) {
    const std::string token = "[" + item + "]";
    // With list "[a][b]" and item "a", false gives "[b]" and true gives "[b][a]"; no duplicate
    // ever remains.
    for (auto at = list.find(token); at != std::string::npos; at = list.find(token)) list.erase(at, token.size());
    if (listed) list += token;
}

}  // namespace

bool isGtidList(const std::string& text) {
    // "0-1-5,1-2-9" passes, while "0-1", "0--1" and "0-1-5," fail: each dash and comma must follow
    // digits, and each item needs exactly two dashes.
    if (text.empty()) return false;
    int digits = 0, dashes = 0;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            ++digits;
        } else if (ch == '-' && digits > 0 && dashes < 2) {
            ++dashes;
            digits = 0;
        } else if (ch == ',' && digits > 0 && dashes == 2) {
            dashes = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    return digits > 0 && dashes == 2;
}

void keepWritePosition(db::Connection& written, const std::string& answer) noexcept {
    if (!hasReplicas()) return;
    ReplicaReads& r = state().replicaReads;
    std::string position;
    try {
        position = firstCell(written, std::string(own::kLastGtid));
    } catch (...) {
        position.clear();
    }
    const bool known = isGtidList(position);
    // A write that changed nothing keeps the earlier position. Any other write replaces it, and a
    // lost position sends every replica read to its write host.
    if (!known && answer == "0") return;   // nothing changed and nothing to wait for
    r.position = known ? position : std::string();
    r.positionUnknown = !known;
    // Verdicts reached against the earlier position no longer hold.
    r.reached.clear();
    r.behind.clear();
}

void writeOutcomeUnknown() noexcept {
    if (!hasReplicas()) return;
    ReplicaReads& r = state().replicaReads;
    r.position.clear();
    r.positionUnknown = true;
    r.unknownTold = false;
    r.reached.clear();
    r.behind.clear();
}

std::string readHostFor(db::Connection& read, const std::string& host) {
    const std::string writeHost = site().writeHostFor(host);
    // A host that is its own write host needs no wait.
    if (writeHost == host) return host;
    ReplicaReads& r = state().replicaReads;
    if (listHas(r.aside, host) || r.positionUnknown || listHas(r.behind, host)) {
        ++r.writeHostReads;
        return writeHost;
    }
    if (r.position.empty() || listHas(r.reached, host)) return host;
    auto start = std::chrono::steady_clock::now();
    bool arrived = false;
    try {
        read.connect();   // the read's own connection: only the wait is added
        // The clock restarts after a successful connect, so only the wait is timed; a failed
        // connect keeps the earlier start.
        start = std::chrono::steady_clock::now();
        arrived = reached(read, r.position, site().readWaitMs);
    } catch (const std::exception&) {
        // A replica that cannot tell is treated as one that has not arrived.
    }
    ++r.waits;
    r.waitMicros +=
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    if (arrived) {
        r.reached += "[" + host + "]";
        return host;
    }
    // Once listed as behind, the replica is not waited on again until the next write clears the
    // lists.
    read.disconnect();
    r.behind += "[" + host + "]";
    ++r.writeHostReads;
    return writeHost;
}

bool replicaCurrent(const db::Connection& like, const std::string& replica, const std::string& primary) {
    std::string position;
    try {
        auto p = probe(like, primary);
        position = firstCell(*p, std::string(own::kBinlogPosition));
    } catch (const std::exception&) {
        return true;
    }
    std::string why;
    try {
        auto c = probe(like, replica);
        const unsigned limit = site().replicaMaxDelayMs;
        // SHOW rather than SELECT: a node out of the cluster refuses reads that wait for it.
        if (firstCell(*c, std::string(own::kWsrepOn), 1) == "ON") {
            // A cluster node is current when it is a synced member of the primary component.
            if (firstCell(*c, std::string(own::kWsrepReady), 1) != "ON")
                why = "it is not a ready member of the cluster";
        } else if (firstCell(*c, std::string(own::kSlaveRunning), 1) != "ON")
            why = "its replication is stopped";
        else if (isGtidList(position) && !reached(*c, position, limit))
            why = "it is more than " + std::to_string(limit) + " ms behind";
    } catch (const std::exception& e) {
        why = std::string("it does not answer (") + e.what() + ")";
    }
    if (why.empty()) return true;
    log("replica " + replica + " passed over: " + why + "; reading from " + primary);
    return false;
}

void judgeStartHost(const db::Connection& like, const std::string& host) {
    const std::string writeHost = site().writeHostFor(host);
    if (writeHost == host) return;
    // Each start's verdict replaces the last one: the host is listed when not current and removed
    // otherwise.
    setListed(state().replicaReads.aside, host, !replicaCurrent(like, host, writeHost));
}

std::string lookupHostFor(const db::Connection& like, const std::string& chosen, const std::string& primary,
                          const std::string& startHost) {
    if (chosen == primary) return chosen;
    // The start host was just judged against this same primary, so its aside entry stands in for a
    // second probe.
    const bool current = chosen == startHost && site().writeHostFor(chosen) == primary
                             ? !listHas(state().replicaReads.aside, chosen)
                             : replicaCurrent(like, chosen, primary);
    return current ? chosen : primary;
}

}  // namespace vela_sql_deviv
