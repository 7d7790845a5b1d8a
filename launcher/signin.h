#pragma once
// The launcher's sign-in: employee code and password, the password checked against a salted
// hash kept in the control database, the name taken from the HR members.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace db {
class Connection;
}

namespace vela {

// A password held for one sign-in; wiped when it goes.
struct Secret {
    std::string text;
    Secret() = default;
    explicit Secret(std::string t) : text(std::move(t)) {}
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret();
};

inline constexpr const char* kMsgSignInFailed = "사원코드 또는 비밀번호가 올바르지 않습니다.";

// A salted, memory-hard hash string (libsodium's crypto_pwhash_str); std::runtime_error when
// the hash cannot be made.
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view hash, std::string_view password);

// The stored hash of an employee in velabase.launcher_users, if any.
std::optional<std::string> storedHash(db::Connection& conn, const std::string& code);
// Sets or replaces the stored hash of an employee.
void storeHash(db::Connection& conn, const std::string& code, const std::string& hash);
// The employee's name in <hrDatabase>.hr_members, if the employee is there.
std::optional<std::string> memberName(db::Connection& conn, const std::string& hrDatabase, const std::string& code);

// The employee's name when code and password are right and the employee is a member;
// nothing otherwise, without telling which part was wrong. db::Error when the server fails.
std::optional<std::string> signIn(db::Connection& conn, const std::string& hrDatabase, const std::string& code,
                                  std::string_view password);

}  // namespace vela
