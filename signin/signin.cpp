#include "signin/signin.h"

#include <sodium.h>

#include <chrono>
#include <memory>
#include <thread>

#include "db/connection.h"
#include "db/error.h"

namespace vela {

namespace {

constexpr unsigned kAccessDenied = 1045, kDatabaseDenied = 1044, kBlocked = 4150, kPolicyRefused = 1819;
// The server lets an account whose password has expired in, for SET PASSWORD only.
constexpr unsigned kMustChangePassword = 1820;
// Every refused sign-in answers after this long, so that the time tells an unknown code from
// a wrong password no more than the text does.
constexpr std::chrono::milliseconds kRefusalTime{250};
// max_password_errors when nobody set it: no limit.
constexpr const char* kNoLimit = "4294967295";

void initSodium() {
    if (sodium_init() < 0) throw std::runtime_error("the password library cannot start");
}

using db::literal;

// Database names come from the site settings; still, only a plain name is put into SQL.
std::string checkedName(const std::string& name) {
    if (name.empty()) throw std::invalid_argument("empty database name");
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) throw std::invalid_argument("database name \"" + name + "\" is not a plain name");
    }
    return name;
}

std::string account(const std::string& user) { return literal(user) + "@" + literal(kEmployeeHost); }

// The connection as the employee; null when the server refuses the code or the password.
std::unique_ptr<db::Connection> connectAsEmployee(const ServerAddress& server, const std::string& code,
                                                                 std::string_view password) {
    const auto user = accountUser(code);
    auto conn = std::make_unique<db::Connection>("vela_signin");
    conn->hostName = server.host;
    conn->port = server.port;
    conn->database = checkedName(server.hrDatabase);
    // A code that cannot be an account still asks the server, as an unknown one does.
    conn->user = user ? *user : std::string(kEmployeePrefix) + ".";
    conn->password = std::string(password);
    conn->properties = {"codepage=utf8", "connect_timeout=10"};
    try {
        conn->connect();
    } catch (const db::Error& e) {
        sodium_memzero(conn->password.data(), conn->password.size());
        if (e.code() == kBlocked) throw SignInError(kMsgBlocked);
        if (e.code() == kAccessDenied || e.code() == kDatabaseDenied) return nullptr;
        throw;
    }
    sodium_memzero(conn->password.data(), conn->password.size());
    if (!user) return nullptr;
    return conn;
}

std::optional<std::string> ownName(db::Connection& conn, const std::string& hrDatabase, const std::string& code) {
    const db::RowSet rows =
        conn.select("SELECT hr_m_code, hr_m_name FROM " + checkedName(hrDatabase) + "." + kSelfView);
    if (rows.rowCount() != 1 || rows.cell(0, 0) != code) return std::nullopt;
    return std::string(rows.cell(0, 1));
}

// Runs a sign-in step; a refusal (nothing, or a SignInError) is answered at the fixed time.
template <class Step>
auto atRefusalTime(Step step) -> decltype(step()) {
    const auto until = std::chrono::steady_clock::now() + kRefusalTime;
    try {
        auto answer = step();
        if (!answer) std::this_thread::sleep_until(until);
        return answer;
    } catch (const SignInError&) {
        std::this_thread::sleep_until(until);
        throw;
    }
}

}  // namespace

Secret::~Secret() { sodium_memzero(text.data(), text.size()); }

std::string accountNameProblem(std::string_view code) {
    if (code.empty()) return "the employee code is empty";
    if (code.size() > kMaxCodeLength)
        return "employee code '" + std::string(code) + "' is longer than " + std::to_string(kMaxCodeLength) +
               " characters and cannot be a server account name";
    for (unsigned char c : code) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok)
            return "employee code '" + std::string(code) +
                   "' cannot be a server account name: use only letters, digits, \"_\" and \"-\"";
    }
    return {};
}

std::optional<std::string> accountUser(std::string_view code) {
    if (!accountNameProblem(code).empty()) return std::nullopt;
    return std::string(kEmployeePrefix) + std::string(code);
}

std::string ed25519Hash(std::string_view password) {
    initSodium();
    // The plugin's key: the public point of the clamped first half of SHA-512(password).
    unsigned char digest[crypto_hash_sha512_BYTES], point[crypto_scalarmult_ed25519_BYTES];
    crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(password.data()), password.size());
    const int rc = crypto_scalarmult_ed25519_base(point, digest);
    sodium_memzero(digest, sizeof digest);
    if (rc != 0) throw std::runtime_error("the password key cannot be made");
    char text[sodium_base64_ENCODED_LEN(crypto_scalarmult_ed25519_BYTES, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, point, sizeof point, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    return text;
}

std::optional<std::string> signIn(const ServerAddress& server, const std::string& code, std::string_view password) {
    return atRefusalTime([&]() -> std::optional<std::string> {
        auto conn = connectAsEmployee(server, code, password);
        if (!conn) return std::nullopt;
        try {
            return ownName(*conn, server.hrDatabase, code);
        } catch (const db::Error& e) {
            if (e.code() == kMustChangePassword) throw SignInError(kMsgExpired);
            throw;
        }
    });
}

std::unique_ptr<db::Connection> openOwnAccount(const ServerAddress& server, const std::string& code,
                                               std::string_view current) {
    return atRefusalTime([&] { return connectAsEmployee(server, code, current); });
}

void setOwnPassword(db::Connection& conn, std::string_view fresh) {
    // PASSWORD('…') lets the policy plugins judge the password; SET PASSWORD without FOR changes
    // nobody's but the caller's.
    std::string statement = "SET PASSWORD = PASSWORD(" + literal(fresh) + ")";
    const auto wipe = [&] { sodium_memzero(statement.data(), statement.size()); };
    try {
        conn.execute(statement);
    } catch (const db::Error& e) {
        wipe();
        // The error carries the statement, and with it the password: only its number goes on.
        if (e.code() == kPolicyRefused)
            throw WeakPasswordError("새 비밀번호가 비밀번호 규칙에 맞지 않아 바꾸지 않았습니다. " + passwordRules(conn));
        throw SignInError("비밀번호를 바꾸지 못했습니다 (서버 오류 " + std::to_string(e.code()) + ").");
    }
    wipe();
}

std::string passwordRules(db::Connection& conn) {
    std::string rules;
    try {
        const db::RowSet r = conn.select(
            "SELECT @@global.simple_password_check_minimal_length, @@global.simple_password_check_digits, "
            "@@global.simple_password_check_letters_same_case, @@global.simple_password_check_other_characters");
        if (r.rowCount() == 1)
            rules = std::string(r.cell(0, 0)) + "자 이상으로, 숫자를 " + std::string(r.cell(0, 1)) +
                    "자 이상, 영문 대문자와 소문자를 각각 " + std::string(r.cell(0, 2)) + "자 이상, 특수문자를 " +
                    std::string(r.cell(0, 3)) + "자 이상 넣으십시요.";
    } catch (const db::Error&) {
    }
    if (rules.empty()) rules = "더 길고 여러 종류의 문자를 섞은 비밀번호를 쓰십시요.";
    try {
        if (conn.select("SELECT @@global.password_reuse_check_interval").rowCount() == 1)
            rules += " 전에 쓴 비밀번호는 다시 쓸 수 없습니다.";
    } catch (const db::Error&) {
    }
    return "비밀번호 규칙: " + rules;
}

std::vector<std::string> missingSignInSupport(db::Connection& conn) {
    std::vector<std::string> missing;
    const db::RowSet plugin = conn.select(
        "SELECT PLUGIN_STATUS FROM information_schema.PLUGINS WHERE PLUGIN_NAME = 'ed25519'");
    if (plugin.rowCount() != 1 || plugin.cell(0, 0) != "ACTIVE")
        missing.push_back("server " + conn.hostName +
                          " does not load the ed25519 authentication plugin (start it with "
                          "--plugin-load-add=auth_ed25519)");
    const db::RowSet limit = conn.select("SELECT @@global.max_password_errors");
    if (limit.rowCount() != 1 || limit.cell(0, 0) == kNoLimit || limit.cell(0, 0) == "0")
        missing.push_back("server " + conn.hostName +
                          " has max_password_errors unset, so wrong passwords are never limited (start it "
                          "with --max-password-errors=N)");
    return missing;
}

std::optional<std::string> memberName(db::Connection& admin, const std::string& hrDatabase, const std::string& code) {
    const db::RowSet rows = admin.select("SELECT hr_m_code, hr_m_name FROM " + checkedName(hrDatabase) +
                                         ".hr_members WHERE hr_m_code = " + literal(code));
    if (rows.rowCount() != 1 || rows.cell(0, 0) != code) return std::nullopt;
    return std::string(rows.cell(0, 1));
}

void enrol(db::Connection& admin, const std::vector<std::string>& hrDatabases, const std::string& code,
           std::string_view password) {
    const auto user = accountUser(code);
    if (!user) throw SignInError(accountNameProblem(code));
    const std::string acct = account(*user);
    const std::string hash = literal(ed25519Hash(password));
    admin.execute("CREATE USER IF NOT EXISTS " + acct + " IDENTIFIED VIA ed25519 USING " + hash);
    // A reset: the new password, which also lifts a block.
    admin.execute("ALTER USER " + acct + " IDENTIFIED VIA ed25519 USING " + hash);
    admin.execute("REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + acct);
    const std::string prefixLength = std::to_string(std::string_view(kEmployeePrefix).size() + 1);
    for (const auto& d : hrDatabases) {
        const std::string db = checkedName(d);
        // USER() is the name the caller signed in with: this account's, since the server has
        // no anonymous accounts. (CURRENT_USER() in a definer view is the definer.)
        admin.execute("CREATE OR REPLACE SQL SECURITY DEFINER VIEW " + db + "." + kSelfView +
                      " AS SELECT hr_m_code, hr_m_name FROM " + db +
                      ".hr_members WHERE BINARY hr_m_code = SUBSTRING(SUBSTRING_INDEX(USER(), '@', 1), " +
                      prefixLength + ")");
        admin.execute("GRANT SELECT ON " + db + "." + kSelfView + " TO " + acct);
    }
}

}  // namespace vela
