#pragma once
// The access archive (database accessarchive, schema/05_accessarchive.sql): collecting the
// servers' audit files and the gateway's events, closing months with a digest, verifying them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"

namespace deviv_admin::audit {

inline constexpr const char* kArchiveDb = "accessarchive";
inline constexpr const char* kOwnerUser = "codekeep_archive";

// $CODEKEEP_DB_DIR/archive.cnf, else the site's config folder: the owner's login, mode 0600.
std::string defaultOwnerFile();

// Creates the owner account (or gives it a new password) on the admin's server, grants it the
// archive and what collecting reads, and writes its option file (0600). Answers true when the
// account was new.
bool makeOwner(db::Connection& admin, const std::string& file, const std::string& host, unsigned port);

struct ServerSource {
    std::string host;
    unsigned port = 0;
    std::string name() const { return host + ":" + std::to_string(port); }
};

struct CollectResult {
    std::vector<std::string> lines;      // what was done
    std::vector<std::string> problems;   // one line each; any makes the exit non-zero
};

using Connector = std::function<std::unique_ptr<db::Connection>(const std::string& host)>;

// Loads every server's audit files (the path each server reports, or auditPathOverride for all)
// and the events of eventsHost, closes the months every source was read past, drops the
// months older than the keep period.
CollectResult collect(db::Connection& archive, const Connector& connect, const std::vector<ServerSource>& servers,
                      const ServerSource& eventsHost);

struct VerifyResult {
    std::vector<std::string> digests;    // "YYYY-MM <records> <digest>" per closed month
    std::vector<std::string> problems;
};

// Recomputes the closed months (all, or the one given as yyyymm); `expected` holds lines as
// printed before ("YYYY-MM records digest"), compared when not empty.
VerifyResult verify(db::Connection& archive, unsigned month, const std::vector<std::string>& expected);

// "YYYY-MM" -> yyyymm; 0 when malformed.
unsigned parseMonth(const std::string& text);
std::string monthText(unsigned yyyymm);
// The month after and before a yyyymm.
unsigned nextMonth(unsigned yyyymm);
unsigned prevMonth(unsigned yyyymm);

}  // namespace deviv_admin::audit
