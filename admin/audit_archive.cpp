/*
 * Builds and checks an archive of access records in the accessarchive database. collect reads each
 * server's audit log files and the gateway's event table, loads new records into month partitions
 * while remembering how far each file was read, then closes every month all known sources were
 * read past by chaining record digests into links and a final digest into seals, and drops months
 * older than the keep period. verify walks each closed month's chain again in the same record
 * order and reports removed, altered or added records. makeOwner creates the archive's own login
 * and its option file.
 */
#include "admin/audit_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "db/error.h"
#include "admin/accounts.h"
#include "admin/admin_error.h"
#include "admin/audit_log.h"
#include "site/site.h"
#include "platform/paths.h"

namespace deviv_admin::audit {

// Months are yyyymm numbers: nextMonth(202312) is 202401 and prevMonth(202401) is 202312; other
// months just add or subtract one.
unsigned nextMonth(unsigned m) { return m % 100 == 12 ? (m / 100 + 1) * 100 + 1 : m + 1; }
unsigned prevMonth(unsigned m) { return m % 100 == 1 ? (m / 100 - 1) * 100 + 12 : m - 1; }

namespace {

using db::literal;

// Example: "2024-03-05 10:00:00" gives 202403; a text shorter than seven characters gives 0.
unsigned monthOf(std::string_view at) {   // "YYYY-MM-DD ..."
    return at.size() >= 7 ? static_cast<unsigned>(std::atoi(std::string(at.substr(0, 4)).c_str()) * 100 +
                                                  std::atoi(std::string(at.substr(5, 2)).c_str()))
                          : 0;
}

// The first column of the first row as text, or empty when the query returns no rows.
std::string cell(db::Connection& c, const std::string& sql) {
    const db::RowSet r = c.select(sql);
    return r.rowCount() && r.columnCount() ? std::string(r.cell(0, 0)) : std::string();
}

std::string sqlOrNull(bool null, const std::string& v) { return null ? "NULL" : v; }

// The archive's tables must exist: they come with the schema.
void requireArchive(db::Connection& a) {
    // All five tables must be there, so any count other than exactly 5 refuses.
    if (cell(a, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'accessarchive' AND "
                "table_name IN ('records','files','sources','seals','links')") != "5")
        throw AdminError("the archive database accessarchive is missing on " + a.hostName +
                         " (load schema/05_accessarchive.sql, then `deviv-admin audit owner`)");
}

std::set<unsigned> monthPartitions(db::Connection& a) {
    std::set<unsigned> out;
    const db::RowSet r = a.select(
        "SELECT partition_name FROM information_schema.partitions WHERE table_schema = 'accessarchive' AND "
        "table_name = 'records'");
    for (std::size_t i = 0; i < r.rowCount(); ++i) {
        const std::string name(r.cell(i, 0));
        // Only names made of p and six digits count as month partitions, so p_future is left out.
        if (name.size() == 7 && name[0] == 'p' && std::all_of(name.begin() + 1, name.end(), ::isdigit))
            out.insert(static_cast<unsigned>(std::stoul(name.substr(1))));
    }
    return out;
}

// Example: from 202311 to 202401 gives p202311 LESS THAN (202312), p202312 LESS THAN (202401) and
// p202401 LESS THAN (202402), each ending in a comma for the partition that follows.
std::string partitionList(unsigned from, unsigned to) {   // p<from> .. p<to>, monthly bounds
    std::string out;
    for (unsigned m = from; m <= to; m = nextMonth(m))
        out += fmt::format("PARTITION p{} VALUES LESS THAN ({}), ", m, nextMonth(m));
    return out;
}

// Monthly partitions stay contiguous: each month between the first and the last has its own,
// so that dropping one drops exactly that month.
void ensurePartitions(db::Connection& a, const std::set<unsigned>& months) {
    if (months.empty()) return;
    auto have = monthPartitions(a);
    const unsigned lo = *months.begin(), hi = *months.rbegin();
    // With no month partition yet, p_future is split into one partition per month from lo to hi,
    // with p_future again above them.
    if (have.empty()) {
        a.execute("ALTER TABLE accessarchive.records REORGANIZE PARTITION p_future INTO (" + partitionList(lo, hi) +
                  "PARTITION p_future VALUES LESS THAN MAXVALUE)");
        return;
    }
    // Months past the last partition are cut from p_future, starting the month after the last one,
    // so no month is skipped.
    if (hi > *have.rbegin())
        a.execute("ALTER TABLE accessarchive.records REORGANIZE PARTITION p_future INTO (" +
                  partitionList(nextMonth(*have.rbegin()), hi) + "PARTITION p_future VALUES LESS THAN MAXVALUE)");
    // As the lowest partition, p<first> holds everything below its bound, so it is split into lo
    // through the month before it, plus itself with its own upper bound.
    if (lo < *have.begin()) {
        const unsigned first = *have.begin();
        a.execute(fmt::format("ALTER TABLE accessarchive.records REORGANIZE PARTITION p{0} INTO ({1}PARTITION p{0} "
                              "VALUES LESS THAN ({2}))",
                              first, partitionList(lo, prevMonth(first)), nextMonth(first)));
    }
}

// One row for the records table, in the column order of kColumns.
constexpr const char* kColumns =
    "month, source, file_id, line, at, db_user, address, connection_id, query_id, operation, database_name, object, "
    "retcode, employee, program, server, refusal, tables_used, row_count, subject_keys, detail";

// Gathers value tuples into one multi-row INSERT IGNORE, sent once it passes 512 KiB; nothing
// sends the rest on destruction, so each user calls flush before committing.
class Inserter {
public:
    explicit Inserter(db::Connection& a) : a_(a) {}
    void add(std::string values) {
        if (!sql_.empty()) sql_ += ",";
        sql_ += "(" + values + ")";
        if (sql_.size() > 512 * 1024) flush();
    }
    // added_ sums what execute returns for each batch, the number the callers report as new
    // records.
    void flush() {
        if (sql_.empty()) return;
        // A row placed already (collected before) stays as it is.
        added_ += a_.execute(std::string("INSERT IGNORE INTO accessarchive.records (") + kColumns + ") VALUES " +
                             sql_);
        sql_.clear();
    }
    std::uint64_t added() const { return added_; }

private:
    db::Connection& a_;
    std::string sql_;
    std::uint64_t added_ = 0;
};

// What accessarchive.files remembers of one audit file: its id, how many bytes and lines were
// loaded, and the uppercase hex SHA-256 of those bytes.
struct FileState {
    bool known = false;
    unsigned id = 0;
    std::uint64_t bytes = 0, lines = 0;
    std::string digest;
};

// One audit file in one run: its whole content, the first line that identifies it, its earlier
// state and the records parsed from its new part.
struct Parsed {
    std::string path;
    bool current = false;
    std::string content;
    std::string firstLine;
    FileState state;
    std::uint64_t endBytes = 0, endLines = 0;   // what this run takes it to
    std::vector<std::pair<std::uint64_t, ServerRecord>> records;   // line number, record
};

// Retries a read cut short by a signal; on any other failure error is set, and the caller discards
// what was read.
std::string readWhole(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return {};
    }
    std::string out;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

struct Window {
    unsigned oldest = 0, newest = 0;   // months loaded: the keep period up to next month
    std::set<unsigned> sealed;
};

// Example: nowMonth 202403 with a keep period of 12 gives oldest 202304 and newest 202404; a keep
// period of 0 or 1 leaves oldest at the current month.
Window window(db::Connection& a, unsigned nowMonth) {
    Window w;
    w.newest = nextMonth(nowMonth);
    w.oldest = nowMonth;
    for (unsigned i = 1; i < vela_sql_deviv::site().auditKeepMonths; ++i) w.oldest = prevMonth(w.oldest);
    const db::RowSet r = a.select("SELECT month FROM accessarchive.seals");
    for (std::size_t i = 0; i < r.rowCount(); ++i) w.sealed.insert(static_cast<unsigned>(std::stoul(std::string(r.cell(i, 0)))));
    return w;
}

// Reads one server's files and loads what is new in one transaction: an unreadable file loads
// nothing of that server.
void collectServer(db::Connection& a, db::Connection& server, const std::string& source, const std::string& now,
                   const Window& w, CollectResult& out) {
    const db::RowSet plugin = server.select(
        "SELECT plugin_status FROM information_schema.plugins WHERE plugin_name = 'SERVER_AUDIT'");
    if (!plugin.rowCount() || plugin.cell(0, 0) != "ACTIVE") {
        out.problems.push_back("server " + source +
                               " does not run the audit plugin (server_audit): its statements are not recorded");
        return;
    }
    const db::RowSet v = server.select(
        "SELECT @@server_audit_file_path, @@datadir, @@server_audit_output_type, @@server_audit_logging");
    // The logging variable may read ON or 1; any other output type, or logging off, is reported,
    // with 0 shown as OFF.
    if (v.cell(0, 2) != "file" || (v.cell(0, 3) != "ON" && v.cell(0, 3) != "1")) {
        out.problems.push_back("server " + source + " does not write its audit records to a file (server_audit_output_type " +
                               std::string(v.cell(0, 2)) + ", server_audit_logging " +
                               (v.cell(0, 3) == "0" ? "OFF" : std::string(v.cell(0, 3))) + ")");
        return;
    }
    // Example: a setting of "logs/" becomes "logs/server_audit.log" and, being relative, is put
    // under the data directory; an empty setting gives server_audit.log there.
    std::string path(v.cell(0, 0));
    if (path.empty()) path = "server_audit.log";
    if (path.back() == '/') path += "server_audit.log";
    if (path.front() != '/') path = std::string(v.cell(0, 1)) + "/" + path;

    std::vector<Parsed> files;
    const auto names = auditFilesOldestFirst(path);
    if (names.empty()) {
        out.problems.push_back("server " + source + ": its audit file " + path + " cannot be read: it does not exist");
        return;
    }
    for (const auto& name : names) {
        Parsed p;
        p.path = name;
        // Only the file at the configured path counts as still being written.
        p.current = name == path;
        std::string error;
        p.content = readWhole(name, error);
        if (!error.empty()) {
            out.problems.push_back("audit file " + name + " of server " + source + " cannot be read (" + error +
                                   "): nothing of " + source + " loaded");
            return;
        }
        files.push_back(std::move(p));
    }

    std::set<unsigned> months;
    std::uint64_t skippedOld = 0;
    for (auto& p : files) {
        const auto nl = p.content.find('\n');
        // A file with no line end has no first line to identify it by: the live file or an empty
        // one waits silently, and any other is reported.
        if (nl == std::string::npos) {
            if (!p.current && !p.content.empty())
                out.problems.push_back(fmt::format("{} line 1: truncated (no line end), not loaded", p.path));
            continue;
        }
        p.firstLine = p.content.substr(0, nl);
        // A file is found by the SHA-256 of its first line, not by its name, so the same file is
        // matched under another name; last_name records the name it had in the latest run.
        const db::RowSet f = a.select(
            "SELECT file_id, loaded_bytes, loaded_lines, HEX(loaded_digest) FROM accessarchive.files WHERE source = " +
            literal(source) + " AND first_line = UNHEX('" + hex(sha256(p.firstLine)) + "')");
        if (f.rowCount()) {
            p.state.known = true;
            p.state.id = static_cast<unsigned>(std::stoul(std::string(f.cell(0, 0))));
            p.state.bytes = std::stoull(std::string(f.cell(0, 1)));
            p.state.lines = std::stoull(std::string(f.cell(0, 2)));
            p.state.digest = f.cell(0, 3);
            // The part loaded before must be unchanged: its hash is recomputed and uppercased to
            // match what HEX() returns, and a file shorter than that part counts as changed too.
            std::string was = hex(sha256(std::string_view(p.content).substr(0, p.state.bytes)));
            std::transform(was.begin(), was.end(), was.begin(), ::toupper);
            if (p.content.size() < p.state.bytes || was != p.state.digest) {
                out.problems.push_back(fmt::format("audit file {} of server {} differs from what was loaded from it "
                                                   "before (its first {} bytes): nothing more loaded from it",
                                                   p.path, source, p.state.bytes));
                // Kept at its earlier end with its content cleared, this file adds no records.
                p.endBytes = p.state.bytes;
                p.endLines = p.state.lines;
                p.content.clear();
                continue;
            }
        }
        // Reading resumes at the byte and line counts the earlier runs reached.
        std::uint64_t pos = p.state.bytes, line = p.state.lines;
        while (pos < p.content.size()) {
            const auto end = p.content.find('\n', pos);
            ++line;
            if (end == std::string::npos) {
                if (p.current) {   // being written: taken next time
                    // pos stays at the start of the unfinished line, so the next run begins there.
                    --line;
                    break;
                }
                out.problems.push_back(fmt::format("{} line {}: truncated (no line end), not loaded", p.path, line));
                // In a file no longer written, an unfinished last line is reported once and passed
                // over for good.
                pos = p.content.size();
                break;
            }
            const std::string_view text = std::string_view(p.content).substr(pos, end - pos);
            pos = end + 1;
            auto r = parseServerLine(text);
            // An unparseable line is reported but still counted as read, so it is not tried again.
            if (!r) {
                out.problems.push_back(fmt::format("{} line {}: not an audit record, not loaded", p.path, line));
                continue;
            }
            // Records before the keep period are only counted; records past next month and records
            // of closed months are reported and left out.
            if (r->month < w.oldest) {
                ++skippedOld;
                continue;
            }
            if (r->month > w.newest) {
                out.problems.push_back(fmt::format("{} line {}: its time {} lies ahead, not loaded", p.path, line, r->at));
                continue;
            }
            if (w.sealed.count(r->month)) {
                out.problems.push_back(fmt::format("{} line {}: its month {} is closed already, not loaded", p.path,
                                                   line, monthText(r->month)));
                continue;
            }
            months.insert(r->month);
            p.records.emplace_back(line, std::move(*r));
        }
        p.endBytes = pos;
        p.endLines = line;
    }

    // Partitions are made before START TRANSACTION, since ALTER TABLE would commit an open
    // transaction.
    ensurePartitions(a, months);
    a.execute("START TRANSACTION");
    try {
        Inserter ins(a);
        std::uint64_t read = 0;
        for (auto& p : files) {
            if (p.firstLine.empty()) continue;
            if (!p.state.known) {
                // A new file gets its row first, with nothing loaded and the hash of no bytes, so
                // that its records can carry the new file_id.
                a.execute("INSERT INTO accessarchive.files (source, first_line, loaded_bytes, loaded_lines, "
                          "loaded_digest, last_name) VALUES (" + literal(source) + ", UNHEX('" +
                          hex(sha256(p.firstLine)) + "'), 0, 0, UNHEX('" + hex(sha256("")) + "'), " + literal(p.path) + ")");
                p.state.id = static_cast<unsigned>(a.lastInsertId());
            }
            for (const auto& [line, r] : p.records) {
                ++read;
                // The gateway's columns stay empty: employee, program, server, tables_used,
                // subject_keys and detail as '', refusal NULL and row_count 0.
                ins.add(fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},'','','',NULL,'',0,'',''", r.month,
                                    literal(source), p.state.id, line, literal(r.at), literal(r.user),
                                    literal(r.address), r.connectionId, r.queryId, literal(r.operation),
                                    literal(r.database), literal(r.object), r.retcode));
            }
            // The read position is saved in the same transaction as the records, so a rollback
            // leaves both as they were and the next run reads the same lines again.
            a.execute(fmt::format("UPDATE accessarchive.files SET loaded_bytes = {}, loaded_lines = {}, loaded_digest "
                                  "= UNHEX('{}'), last_name = {} WHERE file_id = {}",
                                  p.endBytes, p.endLines, hex(sha256(std::string_view(p.content).substr(0, p.endBytes))),
                                  literal(p.path), p.state.id));
        }
        ins.flush();
        // read_through is the archive server's time at the start of this run; collect closes
        // months by the oldest read_through of all sources.
        a.execute("INSERT INTO accessarchive.sources (source, read_through) VALUES (" + literal(source) + ", " +
                  literal(now) + ") ON DUPLICATE KEY UPDATE read_through = VALUES(read_through)");
        a.execute("COMMIT");
        out.lines.push_back(fmt::format("server {}: {} file(s), {} new record(s) of {} read{}", source, files.size(),
                                        ins.added(), read,
                                        skippedOld ? fmt::format(" ({} older than the keep period left out)", skippedOld)
                                                   : std::string()));
    } catch (...) {
        a.execute("ROLLBACK");
        throw;
    }
}

void collectEvents(db::Connection& a, db::Connection& ev, const std::string& source, const Window& w,
                   CollectResult& out) {
    if (cell(ev, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'accesslog' AND table_name = "
                 "'gateway_events'") != "1") {
        out.problems.push_back("server " + ev.hostName + " has no accesslog.gateway_events: the gateway's records "
                               "cannot be collected (load schema/04_accesslog.sql)");
        return;
    }
    // The upper bound comes from the events server's own clock: events logged after it wait for
    // the next run, and it becomes this source's read_through.
    const std::string now = cell(ev, "SELECT NOW(6)");
    const std::string last = cell(a, "SELECT last_event FROM accessarchive.sources WHERE source = " + literal(source));
    // A little before the last event loaded: an event committed late with a lower number is
    // still taken; those loaded already stay as they are.
    std::uint64_t from = last.empty() ? 0 : std::stoull(last);
    // Example: a last_event of 5400 starts at 4400; any value up to 1000 starts at 0.
    from = from > 1000 ? from - 1000 : 0;
    std::uint64_t added = 0, read = 0, highest = last.empty() ? 0 : std::stoull(last);
    // Works in batches of 5000 in event_id order; from moves to each row read, so the next batch
    // starts after this one, and the loop ends on an empty batch.
    for (;;) {
        const db::RowSet r = ev.select(fmt::format(
            "SELECT event_id, logged_at, employee, program, workstation, server, db_user, connection_id, action, "
            "refusal, tables_used, row_count, subject_keys, statement, detail FROM accesslog.gateway_events WHERE "
            "event_id > {} AND logged_at <= {} ORDER BY event_id LIMIT 5000",
            from, literal(now)));
        if (!r.rowCount()) break;
        std::set<unsigned> months;
        for (std::size_t i = 0; i < r.rowCount(); ++i) months.insert(monthOf(r.cell(i, 1)));
        ensurePartitions(a, months);
        a.execute("START TRANSACTION");
        try {
            Inserter ins(a);
            for (std::size_t i = 0; i < r.rowCount(); ++i) {
                const auto c = [&](int k) { return literal(r.cell(i, static_cast<std::size_t>(k))); };
                const unsigned m = monthOf(r.cell(i, 1));
                from = std::stoull(std::string(r.cell(i, 0)));
                highest = std::max(highest, from);
                ++read;
                // Events before the keep period are counted as read but not loaded.
                if (m < w.oldest) continue;
                if (w.sealed.count(m)) {
                    out.problems.push_back(fmt::format("gateway event {} of {}: its month {} is closed already, not "
                                                       "loaded", from, monthText(m), monthText(m)));
                    continue;
                }
                // The event id goes in line with file_id 0, the workstation in address, the action
                // in operation and the statement in object; query_id and retcode stay NULL.
                ins.add(fmt::format("{},{},0,{},{},{},{},{},NULL,{},'',{},NULL,{},{},{},{},{},{},{},{}", m,
                                    literal(source), from, c(1), c(6), c(4),
                                    sqlOrNull(r.isNull(i, 7), std::string(r.cell(i, 7))), c(8), c(13), c(2), c(3),
                                    c(5), sqlOrNull(r.isNull(i, 9), std::string(r.cell(i, 9))), c(10),
                                    std::string(r.cell(i, 11)), c(12), c(14)));
            }
            ins.flush();
            added += ins.added();
            // A source new here gets read_through 1970-01-01, which collect takes as not read, so
            // months stay open until the update after the loop sets the real time.
            a.execute(fmt::format("INSERT INTO accessarchive.sources (source, read_through, last_event) VALUES ({}, "
                                  "'1970-01-01', {}) ON DUPLICATE KEY UPDATE last_event = VALUES(last_event)",
                                  literal(source), highest));
            a.execute("COMMIT");
        } catch (...) {
            a.execute("ROLLBACK");
            throw;
        }
    }
    // read_through moves to now only after every batch is in.
    a.execute(fmt::format("INSERT INTO accessarchive.sources (source, read_through, last_event) VALUES ({}, {}, {}) "
                          "ON DUPLICATE KEY UPDATE read_through = VALUES(read_through)",
                          literal(source), literal(now), highest));
    out.lines.push_back(fmt::format("gateway events of {}: {} new record(s) of {} read", ev.hostName, added, read));
}

// Example: "abc" gives "3:abc" and NULL gives "N", so the string "N" ("1:N") differs from NULL,
// and values moved across column borders give different bytes.
std::string field(std::string_view v, bool null) {
    return null ? std::string("N") : std::to_string(v.size()) + ":" + std::string(v);
}

constexpr const char* kChainColumns =
    "id, month, source, file_id, line, at, db_user, address, connection_id, query_id, operation, database_name, "
    "object, retcode, employee, program, server, refusal, tables_used, row_count, subject_keys, detail";

// A record's bytes for its digest: every column, length-prefixed.
std::string recordDigest(const db::RowSet& r, std::size_t i) {
    std::string bytes;
    for (std::size_t c = 0; c < r.columnCount(); ++c) bytes += field(r.cell(i, c), r.isNull(i, c)) + "|";
    return sha256(bytes);
}

// Each month's chain starts from a digest of that month's own number.
std::string genesis(unsigned month) { return sha256("accessarchive " + std::to_string(month)); }

// seal and verify both walk the records in this order and with these columns, id first.
db::RowSet monthRecords(db::Connection& a, unsigned m) {
    return a.select(fmt::format("SELECT {} FROM accessarchive.records WHERE month = {} ORDER BY at, source, file_id, "
                                "line",
                                kChainColumns, m));
}

// In one transaction, each link is the SHA-256 of the previous link, or the month's start value
// for the first record, joined with the record's digest. Every link is stored with its 1-based
// order and record id, and the last one becomes the seal's digest.
void seal(db::Connection& a, unsigned m, CollectResult& out) {
    a.execute("START TRANSACTION");
    try {
        const db::RowSet r = monthRecords(a, m);
        std::string link = genesis(m), sql;
        for (std::size_t i = 0; i < r.rowCount(); ++i) {
            link = sha256(link + recordDigest(r, i));
            sql += fmt::format("{}({},{},{},UNHEX('{}'))", sql.empty() ? "" : ",", m, i + 1, r.cell(i, 0), hex(link));
            // Links are sent in batches once they pass 256 KiB, and with the last record.
            if (sql.size() > 256 * 1024 || i + 1 == r.rowCount()) {
                a.execute("INSERT INTO accessarchive.links (month, ord, record_id, link) VALUES " + sql);
                sql.clear();
            }
        }
        // The seal's digest is stored as hex text, which verify compares with hex() of the chain's
        // end.
        a.execute(fmt::format("INSERT INTO accessarchive.seals (month, records, digest, sealed_at) VALUES ({}, {}, '{}', "
                              "NOW(6))",
                              m, r.rowCount(), hex(link)));
        a.execute("COMMIT");
        out.lines.push_back(fmt::format("month {} closed: {} {} {}", monthText(m), monthText(m), r.rowCount(), hex(link)));
    } catch (...) {
        a.execute("ROLLBACK");
        throw;
    }
}

}  // namespace

// Example: "2024-03" gives 202403; "2024-13", "1999-05" or any other shape give 0.
unsigned parseMonth(const std::string& text) {
    if (text.size() != 7 || text[4] != '-' || !std::all_of(text.begin(), text.begin() + 4, ::isdigit) ||
        !std::isdigit(static_cast<unsigned char>(text[5])) || !std::isdigit(static_cast<unsigned char>(text[6])))
        return 0;
    const unsigned y = static_cast<unsigned>(std::stoul(text.substr(0, 4))),
                   m = static_cast<unsigned>(std::stoul(text.substr(5)));
    return (m >= 1 && m <= 12 && y >= 2000) ? y * 100 + m : 0;
}

std::string monthText(unsigned m) { return fmt::format("{:04}-{:02}", m / 100, m % 100); }

// CODEKEEP_DB_DIR is used when set and not empty; otherwise the site configuration directory.
std::string defaultOwnerFile() {
    const char* dir = std::getenv("CODEKEEP_DB_DIR");
    return (dir && *dir ? std::string(dir) : platform::siteConfigDir()) + "/archive.cnf";
}

// Creates or resets the archive owner's login with a new random password and writes its option
// file; returns true only when the account did not exist before.
bool makeOwner(db::Connection& admin, const std::string& file, const std::string& host, unsigned port) {
    requireArchive(admin);
    unsigned char raw[20];
    if (RAND_bytes(raw, sizeof raw) != 1) throw AdminError("no random bytes for the archive owner's password");
    // Every character class, so that a password policy on the servers takes it.
    const std::string password = "Ck-" + hex(std::string_view(reinterpret_cast<char*>(raw), sizeof raw)) + "-Zq9";
    const std::string account = std::string("'") + kOwnerUser + "'@'127.%'";
    // The file first: an account whose password nobody holds would be of no use.
    const std::string tmp = file + ".new";
    // The password goes to file.new first, opened without following a symlink and set to 0600
    // again with fchmod, since the creation mode passes through the umask and an existing file
    // keeps its own mode; fsync runs before the file is closed.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw AdminError("cannot write " + tmp + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    const std::string text = fmt::format("# The access archive's owner ({}), written by deviv-admin audit owner.\n"
                                         "[client]\nuser={}\npassword={}\nhost={}\nport={}\n",
                                         kArchiveDb, kOwnerUser, password, host, port);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(tmp.c_str());
        throw AdminError("cannot write " + tmp);
    }
    bool created = false;
    try {
        // Needs no read of mysql.user: the server says whether the account was there.
        admin.execute("CREATE USER IF NOT EXISTS " + account + " IDENTIFIED BY PASSWORD " + passwordHash(password));
        // CREATE USER IF NOT EXISTS warns instead of failing when the account is there, so no
        // warnings means it was just created.
        created = admin.select("SHOW WARNINGS").rowCount() == 0;
        // ALTER USER sets the new password on an account that existed before as well.
        admin.execute("ALTER USER " + account + " IDENTIFIED BY PASSWORD " + passwordHash(password));
        // The rights the admin login holds there to pass on (admin/admin-rights.txt).
        admin.execute("GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, INDEX ON accessarchive.* TO " + account);
        admin.execute("GRANT SELECT ON accesslog.gateway_events TO " + account);
        admin.execute("GRANT SELECT ON velabase.update_engine TO " + account);
        admin.execute("GRANT SELECT ON pointsdb.deviv_db_list TO " + account);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    // The option file is replaced by rename only after the account holds the password.
    if (::rename(tmp.c_str(), file.c_str()) != 0)
        throw AdminError("cannot put " + file + " in place: " + std::strerror(errno) + " (the password is in " + tmp + ")");
    return created;
}

// A server that does not answer is reported and the other servers are still read.
CollectResult collect(db::Connection& a, const Connector& connect, const std::vector<ServerSource>& servers,
                      const ServerSource& eventsHost) {
    requireArchive(a);
    CollectResult out;
    // The archive server's clock sets the window and the read_through of each server source.
    const std::string now = cell(a, "SELECT NOW(6)");
    const unsigned nowMonth = monthOf(now);
    const Window w = window(a, nowMonth);

    std::vector<std::string> expected;
    for (const auto& s : servers) {
        expected.push_back(s.name());
        std::unique_ptr<db::Connection> c;
        try {
            c = connect(s.host);
        } catch (const db::Error& e) {
            out.problems.push_back("server " + s.name() + " did not answer (" + e.what() +
                                   "): its records are collected when it is back");
            continue;
        }
        collectServer(a, *c, s.name(), now, w, out);
    }
    const std::string evSource = "gateway@" + eventsHost.name();
    expected.push_back(evSource);
    try {
        auto ev = connect(eventsHost.host);
        collectEvents(a, *ev, evSource, w, out);
    } catch (const db::Error& e) {
        out.problems.push_back("the gateway's events on " + eventsHost.name() + " cannot be read (" + e.what() +
                               "): they are collected when it is back");
    }

    // Close every month that every source was read past: those of this run and every source
    // collected before (a server collected from its own host by another run included).
    const db::RowSet known = a.select("SELECT source FROM accessarchive.sources");
    for (std::size_t i = 0; i < known.rowCount(); ++i)
        if (std::find(expected.begin(), expected.end(), known.cell(i, 0)) == expected.end())
            expected.emplace_back(known.cell(i, 0));
    std::string through;
    for (const auto& s : expected) {
        const std::string t = cell(a, "SELECT read_through FROM accessarchive.sources WHERE source = " + literal(s));
        // A source with no row, or with the 1970 placeholder, stops all closing; otherwise the
        // earliest read_through wins, compared as text, which orders these timestamps correctly.
        if (t.empty() || t.substr(0, 4) == "1970") {
            through.clear();
            break;
        }
        if (through.empty() || t < through) through = t;
    }
    if (!through.empty()) {
        const unsigned openFrom = monthOf(through);   // this month and later are not read to their end
        // Example: an earliest read_through of 2024-03-02 closes every open month up to 202402,
        // oldest first.
        const db::RowSet open = a.select(fmt::format(
            "SELECT DISTINCT month FROM accessarchive.records WHERE month < {} AND month NOT IN (SELECT month FROM "
            "accessarchive.seals) ORDER BY month",
            openFrom));
        for (std::size_t i = 0; i < open.rowCount(); ++i)
            seal(a, static_cast<unsigned>(std::stoul(std::string(open.cell(i, 0)))), out);
    }

    // The keep period: whole months older than it go.
    for (unsigned m : monthPartitions(a)) {
        // A partition older than the keep period goes, together with its links and seal.
        if (m >= w.oldest) continue;
        a.execute(fmt::format("ALTER TABLE accessarchive.records DROP PARTITION p{}", m));
        a.execute(fmt::format("DELETE FROM accessarchive.links WHERE month = {}", m));
        a.execute(fmt::format("DELETE FROM accessarchive.seals WHERE month = {}", m));
        out.lines.push_back(fmt::format("month {} dropped: older than the keep period of {} months", monthText(m),
                                        vela_sql_deviv::site().auditKeepMonths));
    }
    return out;
}

// Checks every closed month, or only month `only` when it is not 0, against its stored links and
// seal and against the lines of expected, in the "YYYY-MM records digest" form that digests
// returns; lines in any other form are skipped.
VerifyResult verify(db::Connection& a, unsigned only, const std::vector<std::string>& expected) {
    requireArchive(a);
    VerifyResult out;
    std::map<unsigned, std::pair<std::string, std::string>> kept;   // month -> records, digest
    for (const auto& line : expected) {
        std::istringstream in(line);
        std::string month, records, digest;
        if (!(in >> month >> records >> digest) || !parseMonth(month)) continue;
        kept[parseMonth(month)] = {records, digest};
    }
    const db::RowSet seals = a.select(
        std::string("SELECT month, records, digest FROM accessarchive.seals") +
        (only ? fmt::format(" WHERE month = {}", only) : std::string()) + " ORDER BY month");
    // A month asked for but not sealed is reported one of two ways: records but no seal, or no
    // records at all.
    if (only && !seals.rowCount()) {
        const bool any = cell(a, fmt::format("SELECT COUNT(*) FROM accessarchive.records WHERE month = {}", only)) != "0";
        out.problems.push_back("month " + monthText(only) +
                               (any ? " is not closed yet: it has no digest to verify" : " has no records in the archive"));
        return out;
    }
    std::set<unsigned> seen;
    for (std::size_t s = 0; s < seals.rowCount(); ++s) {
        const unsigned m = static_cast<unsigned>(std::stoul(std::string(seals.cell(s, 0))));
        seen.insert(m);
        const std::string M = monthText(m);
        const std::string count(seals.cell(s, 1)), digest(seals.cell(s, 2));
        const db::RowSet r = monthRecords(a, m);
        std::map<std::string, std::size_t> byId;
        for (std::size_t i = 0; i < r.rowCount(); ++i) byId[std::string(r.cell(i, 0))] = i;
        const db::RowSet links = a.select(fmt::format(
            "SELECT ord, record_id, HEX(link) FROM accessarchive.links WHERE month = {} ORDER BY ord", m));
        std::string link = genesis(m);
        std::size_t reported = 0;
        // At most 20 problems per month are listed; the rest are counted after the walk.
        auto problem = [&](const std::string& p) {
            if (++reported <= 20) out.problems.push_back(p);
        };
        auto describe = [&](std::size_t i) {
            return fmt::format("id {}, {} {} {}", r.cell(i, 0), r.cell(i, 5), r.cell(i, 2),
                               std::string(r.cell(i, 12)).substr(0, 80));
        };
        std::set<std::string> linked;
        // Each link is checked in order: its ord must match its position, its record must still
        // exist, and chaining the previous link with that record's digest now must give the stored
        // link.
        for (std::size_t k = 0; k < links.rowCount(); ++k) {
            const std::string ord(links.cell(k, 0)), id(links.cell(k, 1));
            std::string stored(links.cell(k, 2));
            // Lowercased to compare with hex(), since HEX() in SQL gives uppercase.
            std::transform(stored.begin(), stored.end(), stored.begin(), ::tolower);
            if (ord != std::to_string(k + 1)) problem(fmt::format("month {}: the chain of digests was altered at record #{}", M, k + 1));
            linked.insert(id);
            const auto it = byId.find(id);
            if (it == byId.end()) {
                problem(fmt::format("month {}: record #{} (id {}) was removed", M, ord, id));
            } else if (hex(sha256(link + recordDigest(r, it->second))) != stored) {
                problem(fmt::format("month {}: record #{} ({}) was altered", M, ord, describe(it->second)));
            }
            // Going on from the stored link finds every other altered record too.
            std::string raw;
            for (std::size_t h = 0; h + 1 < stored.size(); h += 2)
                raw.push_back(static_cast<char>(std::stoi(stored.substr(h, 2), nullptr, 16)));
            link = raw;
        }
        // A record of the month that no link names was added after sealing.
        for (std::size_t i = 0; i < r.rowCount(); ++i)
            if (!linked.count(std::string(r.cell(i, 0))))
                problem(fmt::format("month {}: record {} was inserted after the month closed", M, describe(i)));
        // The last stored link must equal the seal's digest, and the number of links must equal
        // its record count.
        if (hex(link) != digest || std::to_string(links.rowCount()) != count)
            problem(fmt::format("month {}: the chain does not end in the digest recorded when it closed ({} records, {})",
                                M, count, digest));
        // A line in expected for this month must match the seal in both count and digest.
        if (const auto k = kept.find(m); k != kept.end() && (k->second.first != count || k->second.second != digest))
            problem(fmt::format("month {}: its digest {} ({} records) differs from the one kept, {} ({} records)", M,
                                digest, count, k->second.second, k->second.first));
        if (reported > 20) out.problems.push_back(fmt::format("month {}: {} more problems", M, reported - 20));
        out.digests.push_back(fmt::format("{} {} {}", M, count, digest));
    }
    // A month in expected with no seal is reported, limited to `only` when that is set.
    for (const auto& [m, v] : kept)
        if (!seen.count(m) && (!only || m == only))
            out.problems.push_back(fmt::format("month {}: kept digest {} but the archive has no closed month {}",
                                               monthText(m), v.second, monthText(m)));
    return out;
}

}  // namespace deviv_admin::audit
