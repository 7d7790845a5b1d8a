#pragma once
// The connection component: a named, configurable connection to a MariaDB/MySQL server.
// The client library stays behind a pimpl.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/rowset.h"

namespace db {

class Query;

class Connection {
public:
    explicit Connection(std::string name = {});
    ~Connection();
    // Queries and owned connections point at it: it stays where it was made.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& name() const noexcept { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // A connection owned by this one: freed with it, unless freed before with freeOwned.
    Connection& createOwned(std::string name = {});
    // Frees a connection this one owns now; nothing for any other.
    void freeOwned(Connection& owned) noexcept;
    bool owns(const Connection& c) const noexcept;
    Connection* owner() const noexcept { return owner_; }

    // Settings; a change takes effect at the next connect.
    std::string hostName, database, user, password;
    unsigned port = 0;                       // 0: the site's default port
    std::string protocol = "mysql-5";
    // "key=value" lines: codepage, bind, connect_timeout, read_timeout, write_timeout (seconds),
    // restricted_auth, lock_wait_timeout (seconds the server waits for a row or table lock, kept
    // below read_timeout)
    std::vector<std::string> properties;

    void connect();                          // no-op when already connected
    void disconnect() noexcept;              // harmless when not connected
    bool connected() const noexcept;

    // Runs a statement that returns no rows; answers the affected-row count.
    std::uint64_t execute(std::string_view sql);
    // Runs a statement and fetches all its rows.
    RowSet select(std::string_view sql);
    std::uint64_t lastInsertId() const;
    // The server's id of this connection (CONNECTION_ID() there), known since the log-in.
    std::uint64_t serverConnectionId() const;
    // Escapes text for use inside a quoted literal on this connection's character set.
    static std::string escape(std::string_view text);
    // What a connection with a lock_wait_timeout runs as it logs in, and whether a statement a
    // server recorded is that.
    static std::string lockWaitCommand(unsigned seconds);
    static bool isLockWaitCommand(std::string_view statement);

    // Port used when `port` is 0 (initially $CODEKEEP_DB_PORT, else 3306).
    static void setDefaultPort(unsigned port);
    static unsigned defaultPort();

    // Statistic for leak checks: connections currently open in this process.
    static int openCount() noexcept;

private:
    friend class Query;
    void attach(Query* q);
    void detach(Query* q) noexcept;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string name_;
    Connection* owner_ = nullptr;   // set once by the owner's createOwned
    std::vector<std::unique_ptr<Connection>> owned_;
    std::vector<Query*> queries_;
};

// 'text' with everything escaped: a literal for a statement.
inline std::string literal(std::string_view text) { return "'" + Connection::escape(text) + "'"; }

// A connection that another one owns, taken for the length of a task: the handle frees it from
// its owner when it goes, unless leaveWithOwner() hands it back for the owner to free. The owner
// must outlive the handle.
class OwnedConnection {
public:
    OwnedConnection() = default;
    explicit OwnedConnection(Connection& owner, std::string name = {})
        : owner_(&owner), conn_(&owner.createOwned(std::move(name))) {}
    ~OwnedConnection() { reset(); }
    OwnedConnection(OwnedConnection&& o) noexcept
        : owner_(std::exchange(o.owner_, nullptr)), conn_(std::exchange(o.conn_, nullptr)) {}
    OwnedConnection& operator=(OwnedConnection&& o) noexcept {
        if (this != &o) {
            reset();
            owner_ = std::exchange(o.owner_, nullptr);
            conn_ = std::exchange(o.conn_, nullptr);
        }
        return *this;
    }
    OwnedConnection(const OwnedConnection&) = delete;
    OwnedConnection& operator=(const OwnedConnection&) = delete;

    Connection* get() const noexcept { return conn_; }
    Connection& operator*() const noexcept { return *conn_; }
    Connection* operator->() const noexcept { return conn_; }
    explicit operator bool() const noexcept { return conn_ != nullptr; }

    // Frees the connection now (harmless when there is none).
    void reset() noexcept {
        if (conn_) owner_->freeOwned(*conn_);
        owner_ = nullptr;
        conn_ = nullptr;
    }
    // Lets go of the connection without freeing it: its owner frees it.
    void leaveWithOwner() noexcept {
        owner_ = nullptr;
        conn_ = nullptr;
    }

private:
    Connection* owner_ = nullptr;
    Connection* conn_ = nullptr;
};

}  // namespace db
