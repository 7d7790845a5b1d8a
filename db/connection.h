#pragma once
// The connection component: a named, configurable connection to a MariaDB/MySQL server.
// The client library stays behind a pimpl.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/rowset.h"

namespace db {

class Query;

class Connection {
public:
    // A connection created with an owner is freed with the owner unless freed before.
    // Such a connection must be heap-allocated (new or std::unique_ptr).
    explicit Connection(std::string name = {}, Connection* owner = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& name() const noexcept { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    Connection* owner() const noexcept { return owner_; }

    // Settings; a change takes effect at the next connect.
    std::string hostName, database, user, password;
    unsigned port = 0;                       // 0: the site's default port
    std::string protocol = "mysql-5";
    std::vector<std::string> properties;     // "key=value" lines: codepage, bind, connect_timeout, read_timeout, write_timeout

    void connect();                          // no-op when already connected
    void disconnect() noexcept;              // harmless when not connected
    bool connected() const noexcept;

    // Runs a statement that returns no rows; answers the affected-row count.
    std::uint64_t execute(std::string_view sql);
    // Runs a statement and fetches all its rows.
    RowSet select(std::string_view sql);
    std::uint64_t lastInsertId() const;
    // Escapes text for use inside a quoted literal on this connection's character set.
    static std::string escape(std::string_view text);

    // Port used when `port` is 0 (initially $CODEKEEP_DB_PORT, else 3306).
    static void setDefaultPort(unsigned port);
    static unsigned defaultPort();

    // Statistic for leak checks: connections currently open in this process.
    static int openCount() noexcept;

private:
    friend class Query;
    void attach(Query* q);
    void detach(Query* q) noexcept;
    void adopt(Connection* child);
    void release(Connection* child) noexcept;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string name_;
    Connection* owner_ = nullptr;
    std::vector<Connection*> children_;
    std::vector<Query*> queries_;
};

}  // namespace db
