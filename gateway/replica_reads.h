#pragma once
// Reads on replicas: a read follows the process's own last write, and a replica that is behind
// or whose replication has stopped is passed over for its write host. A replica is a host that
// the write-host table sends elsewhere to write; every other host reads its own writes.
#include <string>

#include "db/connection.h"

namespace vela_sql_deviv {

// "domain-server-sequence" items separated by commas, nothing else (a position that may be put
// into a statement).
bool isGtidList(const std::string& text);

// After a write answered as done on `written` (still connected, nothing run on it since): keeps
// the write's position for the reads that follow. `answer` is the write's answer ("0": nothing
// changed). Costs nothing on a site whose write-host table is empty.
void keepWritePosition(db::Connection& written, const std::string& answer) noexcept;

// After a write whose outcome is unknown (the connection broke before the answer): it may have
// been stored, at a position nobody can read, so replicas are passed over until the next write
// with a known position. Costs nothing on a site whose write-host table is empty.
void writeOutcomeUnknown() noexcept;

// The server a read of `host` goes to: `host`, or its write host when `host` is a replica that
// was passed over at its start or has not applied the process's last write within the site's
// wait. The wait, when one is needed, runs on `read` (configured for `host`) and leaves it
// connected; `read` is left disconnected when the answer is the write host. No write pending,
// no cost.
std::string readHostFor(db::Connection& read, const std::string& host);

// Whether `replica` may serve reads: its replication runs and it is behind `primary` by no more
// than the site's limit; a cluster node, when it is a ready member of the cluster. Probed with the login and properties of `like`. A replica that does not
// answer is not current; when the primary does not answer there is nothing better and the
// replica stays. Logs one line when it is not current.
bool replicaCurrent(const db::Connection& like, const std::string& replica, const std::string& primary);

// The start's judgement of its connection's host: a replica that is not current is passed over
// for its reads until a later start finds it current again.
void judgeStartHost(const db::Connection& like, const std::string& host);

// The control lookup's server at a start: `chosen`, or `primary` when `chosen` is a replica that
// is not current. The start's own host, judged just before, is not probed twice.
std::string lookupHostFor(const db::Connection& like, const std::string& chosen, const std::string& primary,
                          const std::string& startHost);

}  // namespace vela_sql_deviv
