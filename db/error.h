#pragma once
// One exception type for every database failure.
#include <stdexcept>
#include <string>

namespace db {

class Error : public std::runtime_error {
public:
    Error(std::string message, unsigned code = 0, std::string sqlstate = {}, std::string statement = {})
        : std::runtime_error(std::move(message)), code_(code), sqlstate_(std::move(sqlstate)),
          statement_(std::move(statement)) {}

    // Server or client error number (0 for errors of this layer).
    unsigned code() const noexcept { return code_; }
    const std::string& sqlstate() const noexcept { return sqlstate_; }
    // The statement that failed, when there was one.
    const std::string& statement() const noexcept { return statement_; }

private:
    unsigned code_;
    std::string sqlstate_;
    std::string statement_;
};

}  // namespace db
