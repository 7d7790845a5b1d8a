// Reads into memory tables and writes, each checked against the program's permission list and
// run on a temporary connection with the day's login.
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "db/error.h"
#include "gateway/access_records.h"
#include "gateway/own_statements.h"
#include "site/cipher.h"
#include "site/credentials.h"
#include "gateway/deviv.h"
#include "gateway/replica_reads.h"
#include "site/site.h"
#include "site/state.h"
#include "gateway/statement_messages.h"
#include "gateway/statement_scan.h"
#include "platform/clock.h"

namespace vela_sql_deviv {

namespace {

// The message numbers of the two routines' opening checks.
struct OpeningNumbers {
    int unmanaged, noCache, host, restart, started, caller;
    const char* routine;
};
constexpr OpeningNumbers kReadNumbers{1849, 1851, 1860, 1876, 1883, 1888, "MySQL_Assign"};
constexpr OpeningNumbers kWriteNumbers{2218, 2220, 2229, 2246, 2253, 2258, "MySQL_DeViv"};

constexpr auto kRetryWindow = std::chrono::seconds(30);

std::string today() { return platform::clock().now().yyyymmdd(); }

std::string cacheKey(const db::Connection& c) { return c.name() + c.database; }

// Database and host tests: they touch nothing.
std::string databaseAndHostRefusal(const db::Connection& my_conn, const OpeningNumbers& n) {
    const DevivState& st = state();
    const std::string& database = my_conn.database;
    if (!listHas(st.deviv_AccessDBStr, database)) {
        if (!st.Deviv0521)
            return answers::refusal("[" + database + "]은 접근가능한 DB가 아닙니다", n.noCache);
        if (!st.Deviv0521->indexOf(cacheKey(my_conn)))
            return answers::refusal("[" + database + "]은 접근가능한 DB가 아닙니다", n.unmanaged);
    }
    // The host test holds for managed and cached databases alike.
    if (st.deviv_bundle_exe != "ok" && !listHas(st.deviv_reg_svr_list, my_conn.hostName))
        return answers::refusal("[" + my_conn.hostName + "]은 접근가능한 호스트가 아닙니다", n.host);
    return {};
}

// Restart at a new day, host authentication and caller right.
std::string startedAndCallerRefusal(db::Connection& my_conn, db::Query& my_dataset, const OpeningNumbers& n) {
    DevivState& st = state();
    if (today() != st.deviv_NowDayStr && MySQL_Initiate(my_conn, my_dataset) != kSuccess)
        return answers::failure(n.restart, " 재 초기화에 실패하였습니다!");
    if (st.DeViv_myconn_host.find("[" + my_conn.name() + ":" + my_conn.hostName + "]") == std::string::npos)
        return answers::failure(n.started, " 인증된 호스트[" + my_conn.hostName + "]가 아닙니다!");
    if (!listHas(site().managerRoster(), st.DeViv_mngm_code))
        return answers::failure(n.caller, std::string(" [") + n.routine + "]에 권한이 없습니다");
    return {};
}

// The day's login for the temporary connection's database.
void setCredentials(db::Connection& temp, const db::Connection& my_conn) {
    const DevivState& st = state();
    const BaseLogin login = runtimeLoginFor(temp.database);
    temp.user = login.user;
    temp.password = login.pass;
    if (temp.database != "mrp" && temp.database != "scm_pda") {
        try {
            if (st.Deviv0521) {
                if (auto k = st.Deviv0521->indexOf(cacheKey(my_conn))) {
                    const std::string user = Encrypt(st.Deviv0521->Deviv0521_user_list[*k], DayKey());
                    const std::string pass = Encrypt(st.Deviv0521->Deviv0521_pass_list[*k], DayKey());
                    temp.user = user;
                    temp.password = pass;
                }
            }
        } catch (const std::exception&) {
            // The general login stays.
        }
    }
}

enum class Use { Read, Write };

void configure(db::Connection& temp, const db::Connection& my_conn, const std::string& hostName, Use use) {
    temp.hostName = hostName;
    temp.database = my_conn.database;
    setCredentials(temp, my_conn);
    temp.protocol = my_conn.protocol;
    temp.properties = my_conn.properties;
    // A write waiting on another's lock is ended by the server before the client stops waiting,
    // so that a write answered as failed never lands afterwards.
    if (use == Use::Write)
        temp.properties.push_back("lock_wait_timeout=" + std::to_string(site().writeLockWaitSeconds));
}

// The caller's query on a temporary connection owned by the caller's connection, and back.
class TemporaryConnection {
public:
    TemporaryConnection(db::Connection& my_conn, db::Query& my_dataset, const std::string& hostName, Use use)
        : conn_(my_conn), query_(my_dataset), use_(use) {
        query_.close();
        prior_ = query_.connection();
        query_.setConnection(nullptr);
        temp_ = db::OwnedConnection(my_conn);
        query_.setConnection(temp_.get());
        configure(*temp_, my_conn, hostName, use_);
        query_.setConnection(temp_.get());
    }
    ~TemporaryConnection() { restore(); }
    TemporaryConnection(const TemporaryConnection&) = delete;
    TemporaryConnection& operator=(const TemporaryConnection&) = delete;

    db::Connection& connection() { return *temp_; }

    // A read of a replica goes to its write host when the replica has not caught up with this
    // process's last write; answers the host read from.
    std::string readFrom(const std::string& hostName) {
        const std::string readHost = readHostFor(*temp_, hostName);
        if (readHost != hostName) temp_->hostName = readHost;
        return readHost;
    }
    // After a write of unknown outcome a read goes to the write host, but only if it answers at
    // once: a dead write host must not hold every listing for the retry window. Answers whether
    // the connection to the write host stands.
    bool connectBriefly() {
        temp_->properties.push_back("connect_timeout=2");
        try {
            temp_->connect();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // The read goes to `hostName` after all (its own server), with its usual settings.
    void readFromOwn(const std::string& hostName) {
        query_.close();
        temp_->disconnect();
        configure(*temp_, conn_, hostName, use_);
    }
    // Keeps a successful write's position for the reads that follow it.
    std::string written(std::string answer) {
        keepWritePosition(*temp_, answer);
        return answer;
    }

    // Reconnects for up to the retry window, with growing pauses; the credentials are rebuilt
    // when the day has changed. Answers whether a connection stands.
    bool reconnect(const std::string& hostName) {
        query_.close();
        query_.setConnection(nullptr);
        const auto start = std::chrono::steady_clock::now();
        auto pause = std::chrono::milliseconds(50);
        for (;;) {
            temp_->disconnect();
            try {
                if (today() != state().deviv_NowDayStr)
                    for (const char* selector : {"", "mrp", "scm_pda"})
                        Get_Encrypt_UserPass("", "", selector, conn_.hostName);
                configure(*temp_, conn_, hostName, use_);
                temp_->connect();
                break;
            } catch (const std::exception&) {
                if (std::chrono::steady_clock::now() - start >= kRetryWindow) break;
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::milliseconds(1000));
            }
        }
        query_.setConnection(temp_.get());
        return temp_->connected();
    }

    // Closes the query, frees the temporary connection and puts the query back; once.
    void restore() noexcept {
        if (!temp_) return;
        query_.close();
        temp_->disconnect();
        query_.setConnection(prior_);
        temp_.reset();
    }

private:
    db::Connection& conn_;
    db::Query& query_;
    Use use_;
    db::Connection* prior_ = nullptr;
    db::OwnedConnection temp_;
};

ScanContext contextOf(const db::Connection& my_conn) {
    const DevivState& st = state();
    return ScanContext{my_conn.database, st.Tbl_SelDeViv_list, st.deviv_AccessDBStr, employeeCode(),
                       site().administratorCode, nameRuleOf(st.DeViv_name_rule)};
}

void runQuery(db::Query& q, const std::string& line) {
    q.close();
    q.clearSql();
    q.addSql(line);
    q.open();
}

// The query's rows into the memory table the caller reads.
void hand(db::Query& q, db::MemTable& my_virtual) {
    my_virtual.close();
    my_virtual.clear();
    my_virtual.assign(q);
    my_virtual.open();
    q.close();
}

// What a statement's record knows so far; a refusal's record is written from it.
struct Recording {
    AccessRecord record;
    bool written = false;   // or its refusal answered
};

// Records a refused statement on the kept record connection; its refusal stands either way.
void recordRefused(const db::Connection& my_conn, Recording& rec, const std::string& answer) {
    if (rec.written || !recordsOn()) return;
    rec.record.action = kActionRefused;
    rec.record.refusal = answerNumber(answer);
    rec.record.rows = 0;
    if (rec.record.tables.empty()) rec.record.tables = tablesOf(rec.record.statement, my_conn.database);
    std::string user, pass;
    try {
        const BaseLogin login = runtimeLoginFor(my_conn.database);
        user = login.user;
        pass = login.pass;
    } catch (const std::exception&) {
    }
    // A refusal stands whatever happens to its record: the answer must not turn into a throw.
    try {
        std::string problem;
        try {
            problem = writeRecordKept(site().writeHostFor(my_conn.hostName), user, pass, my_conn.properties,
                                      rec.record, false);
        } catch (const std::exception& e) {
            problem = withoutLogins(e.what());
        }
        if (!problem.empty()) host().logLine("the record of a refused statement was not written: " + problem);
    } catch (...) {
    }
}

// Errors after which the server may or may not have run the statement.
bool outcomeUnknown(const db::Error& e) {
    switch (e.code()) {
        case 2006:   // server gone away
        case 2013:   // lost connection during the statement
        case 2055:   // lost connection at reading
        case 2027:   // malformed packet
            return true;
        default:
            return false;
    }
}

// The server ended the write's wait for a row or table lock that another session holds: the
// statement was rolled back, and running it again at once would only wait again.
bool lockWaitEnded(const db::Error& e) { return e.code() == 1205; }

std::string lockedOut(const std::exception& e) {
    return answers::failure(2645, withoutLogins(e.what()) +
                                      " (다른 사용자가 같은 자료를 변경하고 있어 아무것도 저장하지 않았습니다. "
                                      "입력한 내용은 그대로 있으니 잠시 후 다시 저장하십시요!)");
}

std::string unknownOutcome(const std::exception& e) {
    return answers::failure(2645, withoutLogins(e.what()) +
                                      " (서버 응답 전에 연결이 끊겨 처리 여부를 알 수 없습니다. 다시 조회하여 확인하십시요!)");
}

void tellWriteStillUnknown() {
    ReplicaReads& r = state().replicaReads;
    if (r.unknownTold) return;
    r.unknownTold = true;
    try {
        host().showMessage("마지막 저장의 처리 여부를 아직 알 수 없습니다. 저장을 받는 서버가 응답하지 않습니다. "
                           "그 서버가 복구된 뒤 다시 조회하여 확인하십시요!");
    } catch (...) {
    }
}

}  // namespace

namespace {

std::string assign(db::Connection& my_conn, db::Query& my_dataset, const std::string& my_sql,
                   db::MemTable& my_virtual, Recording& rec) {
    if (std::string r = databaseAndHostRefusal(my_conn, kReadNumbers); !r.empty()) return r;
    std::unique_ptr<TemporaryConnection> temp;
    try {
        if (std::string r = startedAndCallerRefusal(my_conn, my_dataset, kReadNumbers); !r.empty()) return r;
        const ScanContext ctx = contextOf(my_conn);
        if (std::string r = readRightRefusal(ctx); !r.empty()) return r;

        temp = std::make_unique<TemporaryConnection>(my_conn, my_dataset, my_conn.hostName, Use::Read);
        const ReadVerdict verdict = checkReadStatement(my_sql, ctx);
        if (!verdict.allowed()) return verdict.refusal;
        std::string readHost = temp->readFrom(my_conn.hostName);
        // The last write's outcome is unknown, so its check reads the write host; when that does
        // not answer, the read's own server answers, and the clerk hears once why.
        const bool checksUnknownWrite = readHost != my_conn.hostName && state().replicaReads.positionUnknown;
        // Answers a refusal, or empty when the own server is to run the read.
        auto ownServerInstead = [&]() -> std::string {
            tellWriteStillUnknown();
            // The record would go to the write host that does not answer: refused before the own
            // server runs a read that nobody could record.
            if (recordsOn()) return recordRefusal("[" + readHost + "] 서버에 연결할 수 없습니다");
            temp->readFromOwn(my_conn.hostName);
            readHost = my_conn.hostName;
            return {};
        };
        if (checksUnknownWrite && !temp->connectBriefly())
            if (std::string r = ownServerInstead(); !r.empty()) return r;
        const std::string line = readStatementLine(verdict.statement, temp->connection().protocol,
                                                   state().Pro_Exe_Name, employeeCode());
        db::Connection& c = temp->connection();
        rec.record.statement = line;
        rec.record.tables = tablesOf(verdict.statement, my_conn.database);
        rec.record.server = serverOf(readHost, c.port);
        rec.record.dbUser = c.user;
        auto ran = [&] {
            rec.record.connectionId = c.serverConnectionId();
            rec.record.server = serverOf(readHost, c.port);
        };
        const std::string writeHost = site().writeHostFor(my_conn.hostName);
        std::string problem;   // why the read's record could not be written
        // Runs the read and, when it runs on the write host, writes its record on the same
        // connection, before the caller sees a row. A connection lost on the way throws while
        // `again` allows: a read may safely run again, and each run has its own record.
        auto attempt = [&](bool again) {
            runQuery(my_dataset, line);
            ran();
            rec.record.action = kActionRead;
            rec.record.rows = static_cast<long long>(my_dataset.recordCount());
            rec.record.subjectKeys = readKeys(my_dataset.rows(), verdict.statement);
            if (!recordsOn() || readHost != writeHost) return;
            try {
                writeRecord(c, rec.record);
            } catch (const db::Error& e) {
                if (again && outcomeUnknown(e)) throw;
                problem = withoutLogins(e.what());
            } catch (const std::exception& e) {
                problem = withoutLogins(e.what());
            }
        };
        bool done = false;
        try {
            attempt(true);
            done = true;
        } catch (const std::exception&) {
            // Once more after a reconnect.
        }
        if (!done) {
            if (checksUnknownWrite && readHost != my_conn.hostName)
                if (std::string r = ownServerInstead(); !r.empty()) return r;
            temp->reconnect(readHost);
            try {
                attempt(false);
            } catch (const std::exception& e) {
                if (c.connected()) rec.record.connectionId = c.serverConnectionId();
                return answers::failure(2175, withoutLogins(e.what()));
            }
        }
        if (recordsOn()) {
            rec.written = true;
            if (readHost != writeHost)
                problem = writeRecordKept(writeHost, c.user, c.password, c.properties, rec.record, true);
            if (!problem.empty()) {
                my_dataset.close();
                host().logLine("a read was refused, its record could not be written: " + problem);
                return recordRefusal(problem);
            }
        }
        hand(my_dataset, my_virtual);
        my_virtual.first();
        return std::to_string(my_virtual.recordCount());
    } catch (const std::exception& e) {
        return answers::failure(2183, withoutLogins(e.what()));
    }
}

}  // namespace

std::string MySQL_Assign(db::Connection& my_conn, db::Query& my_dataset, const std::string& my_sql,
                         db::MemTable& my_virtual) {
    Recording rec;
    rec.record.statement = my_sql;
    rec.record.server = serverOf(my_conn.hostName, my_conn.port);
    std::string answer = assign(my_conn, my_dataset, my_sql, my_virtual, rec);
    if (answer.rfind("X:", 0) == 0) recordRefused(my_conn, rec, answer);
    return answer;
}

namespace {

// A write's record could not be written: the write was taken back.
struct RecordUnwritten {
    std::string problem;
};

const char* writeAction(WriteVerb verb) {
    switch (verb) {
        case WriteVerb::Insert: return kActionInsert;
        case WriteVerb::Delete: return kActionDelete;
        default: return kActionUpdate;   // an update, or a procedure call (which may change rows)
    }
}

std::string deviv(db::Connection& my_conn, db::Query& my_dataset, const std::string& my_sql, Recording& rec) {
    if (std::string r = databaseAndHostRefusal(my_conn, kWriteNumbers); !r.empty()) return r;
    std::unique_ptr<TemporaryConnection> temp;
    try {
        if (std::string r = startedAndCallerRefusal(my_conn, my_dataset, kWriteNumbers); !r.empty()) return r;
        const DevivState& st = state();
        const SiteData& s = site();
        const ScanContext ctx = contextOf(my_conn);
        const WriteSite writeSite{my_conn.hostName, s.publicPrefix, st.Pro_Exe_Name, s.testWriteRoster,
                                  st.DeViv_mngm_code};

        const std::string writeHost = s.writeHostFor(my_conn.hostName);
        rec.record.server = serverOf(writeHost, my_conn.port);
        temp = std::make_unique<TemporaryConnection>(my_conn, my_dataset, writeHost, Use::Write);
        const WriteVerdict verdict = checkWriteStatement(my_sql, ctx, writeSite);
        if (!verdict.allowed()) return verdict.refusal;
        const bool call = verdict.verb == WriteVerb::ProcedureCall;
        const std::string line =
            writeStatementLine(verdict, temp->connection().protocol, st.Pro_Exe_Name, employeeCode());
        db::Connection& c = temp->connection();
        rec.record.statement = line;
        rec.record.tables = tablesOf(verdict.statement, my_conn.database);
        rec.record.dbUser = c.user;
        rec.record.subjectKeys = writeKeys(verdict.statement, verdict.verb);
        if (call) rec.record.detail = "CALL";

        auto run = [&](const std::string& sql) {
            my_dataset.close();
            my_dataset.clearSql();
            my_dataset.addSql(sql);
            my_dataset.execSql();
        };
        // The write and its record in one transaction on the write's connection: neither lands
        // without the other.
        auto execute = [&]() -> std::string {
            const bool recorded = recordsOn();
            c.connect();
            if (recorded) run(std::string(own::kBegin));
            rec.record.connectionId = c.serverConnectionId();
            run(line);
            const std::uint64_t changed = my_dataset.rowsAffected();
            std::string answer = call ? "1" : std::to_string(changed);
            if (!call && verdict.verb == WriteVerb::Insert && listHas(s.idTables, verdict.tableName)) {
                try {
                    my_dataset.close();
                    my_dataset.clearSql();
                    my_dataset.addSql(std::string(own::kLastInsertId));
                    my_dataset.open();
                    answer = my_dataset.field(0).asString();
                    rec.record.subjectKeys += (rec.record.subjectKeys.empty() ? "id=" : " id=") + answer;
                } catch (const std::exception&) {
                    // The row count stays the answer.
                }
                my_dataset.close();
            }
            if (recorded) {
                rec.record.action = writeAction(verdict.verb);
                rec.record.rows = static_cast<long long>(changed);
                try {
                    writeRecord(c, rec.record);
                } catch (const db::Error& e) {
                    if (outcomeUnknown(e)) throw;   // the transaction is gone with the connection
                    try {
                        run(std::string(own::kRollback));
                    } catch (const std::exception&) {
                        c.disconnect();   // a transaction never outlives its connection
                    }
                    throw RecordUnwritten{withoutLogins(e.what())};
                }
                run(std::string(own::kCommit));
            }
            return answer;
        };
        auto failed = [&](const std::exception& e) { return answers::failure(call ? 2414 : 2645, withoutLogins(e.what())); };
        auto unrecorded = [&](const RecordUnwritten& u) {
            rec.written = true;
            host().logLine("a write was refused and taken back, its record could not be written: " + u.problem);
            return recordRefusal(u.problem);
        };
        auto done = [&](std::string answer) {
            rec.written = recordsOn();
            return temp->written(std::move(answer));
        };

        // A write is sent once; it is sent again only when it certainly never reached the server.
        bool connected = false;
        try {
            c.connect();
            connected = true;
        } catch (const std::exception&) {
        }
        if (connected) {
            try {
                return done(execute());
            } catch (const RecordUnwritten& u) {
                return unrecorded(u);
            } catch (const db::Error& e) {
                if (outcomeUnknown(e)) {
                    writeOutcomeUnknown();   // the "list again to check" must not meet a replica
                    return call ? failed(e) : unknownOutcome(e);
                }
                if (lockWaitEnded(e)) return call ? failed(e) : lockedOut(e);
                // The server refused it, so nothing was written: the same line may run again.
            } catch (const std::exception&) {
            }
        }
        temp->reconnect(writeHost);
        try {
            return done(execute());
        } catch (const RecordUnwritten& u) {
            return unrecorded(u);
        } catch (const db::Error& e) {
            if (outcomeUnknown(e)) {
                writeOutcomeUnknown();
                if (!call) return unknownOutcome(e);
            }
            if (lockWaitEnded(e) && !call) return lockedOut(e);
            return failed(e);
        } catch (const std::exception& e) {
            return failed(e);
        }
    } catch (const std::exception& e) {
        return answers::failure(2654, "\r\n(" + withoutLogins(e.what()) + ")");
    }
}

}  // namespace

std::string MySQL_DeViv(db::Connection& my_conn, db::Query& my_dataset, const std::string& my_sql) {
    Recording rec;
    rec.record.statement = my_sql;
    rec.record.server = serverOf(my_conn.hostName, my_conn.port);
    std::string answer = deviv(my_conn, my_dataset, my_sql, rec);
    if (answer.rfind("X:", 0) == 0) recordRefused(my_conn, rec, answer);
    return answer;
}

std::string MySQL_Export(db::Connection& my_conn, const std::string& fileName, const std::string& tables,
                         long long rows, const std::string& subjectKeys) {
    if (!recordsOn()) return kSuccess;
    AccessRecord r;
    r.action = kActionExport;
    r.tables = tables;
    r.rows = rows;
    r.subjectKeys = subjectKeys;
    // The column holds 255 bytes: a longer path keeps its end, where the file's name is.
    std::size_t from = fileName.size() > 255 ? fileName.size() - 255 : 0;
    while (from < fileName.size() && (static_cast<unsigned char>(fileName[from]) & 0xC0) == 0x80) ++from;
    r.detail = fileName.substr(from);
    BaseLogin login;
    try {
        login = runtimeLoginFor(my_conn.database);
    } catch (const std::exception&) {
    }
    if (login.user.empty()) return recordRefusal("접속이 시작되지 않았습니다");
    std::string problem;
    try {
        problem =
            writeRecordKept(site().writeHostFor(my_conn.hostName), login.user, login.pass, my_conn.properties, r, false);
    } catch (const std::exception& e) {
        problem = withoutLogins(e.what());
    }
    if (!problem.empty()) {
        host().logLine("an export was refused, its record could not be written: " + problem);
        return recordRefusal(problem);
    }
    return kSuccess;
}

}  // namespace vela_sql_deviv
