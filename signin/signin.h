#pragma once
// Sign-in by the database server's own authentication, shared by the launcher and deviv-admin.
//
// Every enrolled employee is a server account of his own ("emp_" + code @ '127.%'),
// authenticated by the server's ed25519 plugin. The account holds one right: reading the view
// hr_member_self of the HR database, which shows the row of hr_members whose code is the
// connected account's. The server limits wrong passwords (max_password_errors); an account
// blocked that way answers 4150 until the administrator resets its password.
//
// Signing in sends no password: the client answers the server's ed25519 challenge. An employee's
// new password goes to the server as PASSWORD('…'), so that the server's password policy judges
// it; the server logs it masked and writes only its key to the binary log and the replicas.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
inline constexpr const char* kMsgBlocked =
    "비밀번호를 여러 번 잘못 입력하여 로그인이 막혔습니다. 관리자에게 비밀번호 재설정을 요청하십시요.";

// The administrator asked for a new password at this sign-in (deviv-admin expire).
inline constexpr const char* kMsgExpired =
    "비밀번호를 바꾸어야 로그인할 수 있습니다. 터미널에서 vela passwd 사원코드 로 새 비밀번호를 정한 뒤 다시 "
    "로그인하십시오.";

inline constexpr const char* kEmployeePrefix = "emp_";
inline constexpr const char* kEmployeeHost = "127.%";
inline constexpr const char* kSelfView = "hr_member_self";
// The longest code an account is made for (the width of hr_members.hr_m_code).
inline constexpr std::size_t kMaxCodeLength = 20;

// A refusal fit to show as it is (blocked account, code that cannot be an account).
class SignInError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server account name of an employee code, or nullopt when the code cannot be one
// (empty, longer than kMaxCodeLength, anything but ASCII letters, digits, "_" and "-").
std::optional<std::string> accountUser(std::string_view code);
// Why a code cannot be an account name (for the administrator), or "" when it can.
std::string accountNameProblem(std::string_view code);

// The authentication string the ed25519 plugin stores for a password (43 characters of
// base64): computed here so that the password itself is never sent.
std::string ed25519Hash(std::string_view password);

struct ServerAddress {
    std::string host;
    unsigned port = 0;          // 0: the client's default
    std::string hrDatabase;     // where hr_members and the view live
};

// Signs in as the employee's own account: the employee's name when code and password are
// right and the employee is a member; nothing otherwise, without telling which part was
// wrong, and every refusal takes the same time. SignInError (kMsgBlocked) when the server
// has blocked the account, (kMsgExpired) when his password must be changed first;
// db::Error when the server cannot be reached.
std::optional<std::string> signIn(const ServerAddress& server, const std::string& code, std::string_view password);

// A new password the servers' password policy refused; the text names the rules.
class WeakPasswordError : public SignInError {
public:
    using SignInError::SignInError;
};

// Signs in with the current password before a change: the connection, or nullptr when code or
// password is wrong (the same answers and time as signIn).
std::unique_ptr<db::Connection> openOwnAccount(const ServerAddress& server, const std::string& code,
                                               std::string_view current);
// Sets the signed-in account's own password. WeakPasswordError (with the server's rules) when the
// server's password policy refuses it; SignInError for any other refusal, never naming the password.
void setOwnPassword(db::Connection& conn, std::string_view fresh);

// The server's password rules in Korean, as its policy plugins are set.
std::string passwordRules(db::Connection& conn);

// What a server lacks for the sign-in, each named ("" items are never returned): the ed25519
// plugin, a max_password_errors limit. Readable by any account.
std::vector<std::string> missingSignInSupport(db::Connection& conn);

// ---- The administrator's side (an admin connection to the primary) ----

// The employee's name in <hrDatabase>.hr_members, exact code, if the employee is there.
std::optional<std::string> memberName(db::Connection& admin, const std::string& hrDatabase, const std::string& code);
// Creates the account or resets its password (which also unblocks it), takes back anything
// else it holds and grants reading the view of every one of hrDatabases (made when missing).
// SignInError for a code that cannot be an account name.
void enrol(db::Connection& admin, const std::vector<std::string>& hrDatabases, const std::string& code,
           std::string_view password);

}  // namespace vela
