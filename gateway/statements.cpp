// Reads into memory tables and writes, each checked against the program's permission list and
// run on a temporary connection with the day's login.
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "db/error.h"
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

void configure(db::Connection& temp, const db::Connection& my_conn, const std::string& hostName) {
    temp.hostName = hostName;
    temp.database = my_conn.database;
    setCredentials(temp, my_conn);
    temp.protocol = my_conn.protocol;
    temp.properties = my_conn.properties;
}

// The caller's query on a temporary connection owned by the caller's connection, and back.
class TemporaryConnection {
public:
    TemporaryConnection(db::Connection& my_conn, db::Query& my_dataset, const std::string& hostName)
        : conn_(my_conn), query_(my_dataset) {
        query_.close();
        prior_ = query_.connection();
        query_.setConnection(nullptr);
        temp_ = db::OwnedConnection(my_conn);
        query_.setConnection(temp_.get());
        configure(*temp_, my_conn, hostName);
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
                configure(*temp_, conn_, hostName);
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
    db::Connection* prior_ = nullptr;
    db::OwnedConnection temp_;
};

ScanContext contextOf(const db::Connection& my_conn) {
    const DevivState& st = state();
    return ScanContext{my_conn.database, st.Tbl_SelDeViv_list, st.deviv_AccessDBStr, employeeCode(),
                       site().administratorCode, nameRuleOf(st.DeViv_name_rule)};
}

void runInto(db::Query& q, const std::string& line, db::MemTable& my_virtual) {
    q.close();
    q.clearSql();
    q.addSql(line);
    q.open();
    my_virtual.close();
    my_virtual.clear();
    my_virtual.assign(q);
    my_virtual.open();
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

std::string unknownOutcome(const std::exception& e) {
    return answers::failure(2645, withoutLogins(e.what()) +
                                      " (서버 응답 전에 연결이 끊겨 처리 여부를 알 수 없습니다. 다시 조회하여 확인하십시요!)");
}

}  // namespace

std::string MySQL_Assign(db::Connection& my_conn, db::Query& my_dataset, const std::string& my_sql,
                         db::MemTable& my_virtual) {
    if (std::string r = databaseAndHostRefusal(my_conn, kReadNumbers); !r.empty()) return r;
    std::unique_ptr<TemporaryConnection> temp;
    try {
        if (std::string r = startedAndCallerRefusal(my_conn, my_dataset, kReadNumbers); !r.empty()) return r;
        const ScanContext ctx = contextOf(my_conn);
        if (std::string r = readRightRefusal(ctx); !r.empty()) return r;

        temp = std::make_unique<TemporaryConnection>(my_conn, my_dataset, my_conn.hostName);
        const ReadVerdict verdict = checkReadStatement(my_sql, ctx);
        if (!verdict.allowed()) return verdict.refusal;
        const std::string readHost = temp->readFrom(my_conn.hostName);
        const std::string line = readStatementLine(verdict.statement, temp->connection().protocol,
                                                   state().Pro_Exe_Name, employeeCode());
        try {
            runInto(my_dataset, line, my_virtual);
            my_virtual.first();
            return std::to_string(my_virtual.recordCount());
        } catch (const std::exception&) {
            // A read may safely run again: once more after a reconnect.
        }
        temp->reconnect(readHost);
        try {
            runInto(my_dataset, line, my_virtual);
        } catch (const std::exception& e) {
            return answers::failure(2175, withoutLogins(e.what()));
        }
        try {
            my_virtual.first();
            return std::to_string(my_virtual.recordCount());
        } catch (const std::exception&) {
            return "0";
        }
    } catch (const std::exception& e) {
        return answers::failure(2183, withoutLogins(e.what()));
    }
}

std::string MySQL_DeViv(db::Connection& my_conn, db::Query& my_dataset, const std::string& my_sql) {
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
        temp = std::make_unique<TemporaryConnection>(my_conn, my_dataset, writeHost);
        const WriteVerdict verdict = checkWriteStatement(my_sql, ctx, writeSite);
        if (!verdict.allowed()) return verdict.refusal;
        const bool call = verdict.verb == WriteVerb::ProcedureCall;
        const std::string line =
            writeStatementLine(verdict, temp->connection().protocol, st.Pro_Exe_Name, employeeCode());

        auto execute = [&]() -> std::string {
            my_dataset.close();
            my_dataset.clearSql();
            my_dataset.addSql(line);
            my_dataset.execSql();
            if (call) return "1";
            std::string answer = std::to_string(my_dataset.rowsAffected());
            if (verdict.verb == WriteVerb::Insert && listHas(s.idTables, verdict.tableName)) {
                try {
                    my_dataset.close();
                    my_dataset.clearSql();
                    my_dataset.addSql("Select LAST_INSERT_ID()");
                    my_dataset.open();
                    answer = my_dataset.field(0).asString();
                } catch (const std::exception&) {
                    // The row count stays the answer.
                }
            }
            return answer;
        };
        auto failed = [&](const std::exception& e) { return answers::failure(call ? 2414 : 2645, withoutLogins(e.what())); };

        // A write is sent once; it is sent again only when it certainly never reached the server.
        bool connected = false;
        try {
            temp->connection().connect();
            connected = true;
        } catch (const std::exception&) {
        }
        if (connected) {
            try {
                return temp->written(execute());
            } catch (const db::Error& e) {
                if (outcomeUnknown(e)) {
                    writeOutcomeUnknown();   // the "list again to check" must not meet a replica
                    return call ? failed(e) : unknownOutcome(e);
                }
                // The server refused it, so nothing was written: the same line may run again.
            } catch (const std::exception&) {
            }
        }
        temp->reconnect(writeHost);
        try {
            return temp->written(execute());
        } catch (const db::Error& e) {
            if (outcomeUnknown(e)) {
                writeOutcomeUnknown();
                if (!call) return unknownOutcome(e);
            }
            return failed(e);
        } catch (const std::exception& e) {
            return failed(e);
        }
    } catch (const std::exception& e) {
        return answers::failure(2654, "\r\n(" + withoutLogins(e.what()) + ")");
    }
}

}  // namespace vela_sql_deviv
