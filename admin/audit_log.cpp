/*
 * Reads the servers' audit files. parseServerLine turns one line into a ServerRecord: it takes the
 * first eight fields at commas, the return code after the last comma, and the object in between,
 * and it unescapes the object only for QUERY records. auditFilesOldestFirst lists a server's
 * rotated files and then its current file, in the order they should be read. sha256 returns the
 * raw 32-byte digest, and hex turns bytes into lowercase text.
 */
#include "admin/audit_log.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace deviv_admin::audit {

namespace {

bool digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <class N>
bool number(std::string_view s, N& n) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && p == s.data() + s.size();
}

// Undoes the plugin's escaping of a quoted statement.
std::optional<std::string> unquote(std::string_view q) {
    // Needs a quote at both ends. \n, \r, \t and \0 become their control characters, and any other
    // escaped character is kept as it is. For example, 'a\'b\\c' becomes a'b\c. A lone backslash
    // at the very end is kept.
    if (q.size() < 2 || q.front() != '\'' || q.back() != '\'') return std::nullopt;
    q = q.substr(1, q.size() - 2);
    std::string out;
    out.reserve(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (q[i] != '\\' || i + 1 == q.size()) {
            out.push_back(q[i]);
            continue;
        }
        const char c = q[++i];
        out.push_back(c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == '0' ? '\0' : c);
    }
    return out;
}

}  // namespace

std::optional<ServerRecord> parseServerLine(std::string_view line) {
    // Eight fields before the object; the object may hold commas, the return code never does.
    std::vector<std::string_view> f;
    std::size_t pos = 0;
    // Each of the first eight fields must end in a comma; with fewer commas, the line is rejected.
    for (int i = 0; i < 8; ++i) {
        const auto comma = line.find(',', pos);
        if (comma == std::string_view::npos) return std::nullopt;
        f.push_back(line.substr(pos, comma - pos));
        pos = comma + 1;
    }
    const auto last = line.rfind(',');
    // If the last comma is the eighth one, there is no separate return-code field, and the line is
    // rejected.
    if (last < pos) return std::nullopt;
    const std::string_view object = line.substr(pos, last - pos), ret = line.substr(last + 1);

    const std::string_view ts = f[0];
    // The timestamp must be exactly "yyyymmdd hh:mm:ss", 17 characters. Only the month's range is
    // checked below, while day and time are only checked to be digits.
    if (ts.size() != 17 || !digits(ts.substr(0, 8)) || ts[8] != ' ' || ts[11] != ':' || ts[14] != ':' ||
        !digits(ts.substr(9, 2)) || !digits(ts.substr(12, 2)) || !digits(ts.substr(15, 2)))
        return std::nullopt;
    ServerRecord r;
    // For example, "20261105 13:04:09" becomes "2026-11-05 13:04:09", and month becomes 202611.
    r.at = std::string(ts.substr(0, 4)) + "-" + std::string(ts.substr(4, 2)) + "-" + std::string(ts.substr(6, 2)) +
           " " + std::string(ts.substr(9));
    unsigned mm = 0;
    number(ts.substr(4, 2), mm);
    if (mm < 1 || mm > 12 || !number(ts.substr(0, 6), r.month)) return std::nullopt;
    r.host = f[1];
    r.user = f[2];
    r.address = f[3];
    if (!number(f[4], r.connectionId) || !number(f[5], r.queryId) || f[6].empty()) return std::nullopt;
    r.operation = f[6];
    r.database = f[7];
    // An empty return code leaves retcode at 0.
    if (!ret.empty() && !number(ret, r.retcode)) return std::nullopt;   // table events have none
    if (r.operation == "QUERY") {
        auto q = unquote(object);
        if (!q) return std::nullopt;
        r.object = std::move(*q);
    } else {
        r.object = object;
    }
    return r;
}

std::vector<std::string> auditFilesOldestFirst(const std::string& currentPath) {
    namespace fs = std::filesystem;
    const fs::path current(currentPath);
    // For a current path of audit.log, the files accepted are audit.log.N where N is all digits
    // and fits in unsigned. Names such as audit.log.1.gz are skipped.
    const std::string stem = current.filename().string() + ".";
    std::vector<std::pair<unsigned, std::string>> rotated;
    std::error_code ec;
    // The error_code form means a missing or unreadable directory gives an empty list instead of
    // an exception.
    for (const auto& e : fs::directory_iterator(current.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        unsigned n = 0;
        if (name.rfind(stem, 0) == 0 && digits(std::string_view(name).substr(stem.size())) &&
            number(std::string_view(name).substr(stem.size()), n))
            rotated.emplace_back(n, e.path().string());
    }
    // Higher numbers are older, so sorting by descending number gives, for example, audit.log.2,
    // then audit.log.1, then audit.log.
    std::sort(rotated.begin(), rotated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (auto& r : rotated) out.push_back(std::move(r.second));
    if (fs::exists(current, ec)) out.push_back(currentPath);
    return out;
}

std::string sha256(std::string_view bytes) {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(md), len);
}

// Two lowercase hex digits per byte, high nibble first; for example, the byte 0x3f becomes "3f".
std::string hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

}  // namespace deviv_admin::audit
