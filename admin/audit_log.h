#pragma once
// The servers' audit files: one line per event,
//   yyyymmdd hh:mm:ss,host,user,client address,connection id,query id,operation,database,object,retcode
// where a QUERY's object is the statement between single quotes with \ ' and line breaks escaped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace deviv_admin::audit {

struct ServerRecord {
    std::string at;          // "YYYY-MM-DD hh:mm:ss"
    unsigned month = 0;      // yyyymm
    std::string host, user, address;
    std::uint64_t connectionId = 0, queryId = 0;
    std::string operation, database, object;
    long long retcode = 0;
};

// A whole line (without its line break); nullopt when it is not a record.
std::optional<ServerRecord> parseServerLine(std::string_view line);

// The audit files of one server, oldest first: the rotated ones (path.NN, highest number first)
// and then the current one. Absent files are left out.
std::vector<std::string> auditFilesOldestFirst(const std::string& currentPath);

// SHA-256 of bytes.
std::string sha256(std::string_view bytes);
std::string hex(std::string_view bytes);

}  // namespace deviv_admin::audit
