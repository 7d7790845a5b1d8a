/*
 * Keeps launcher passwords as libsodium hash strings in velabase.launcher_users and signs an
 * employee in. signIn fetches the stored hash and verifies the password against it, or against a
 * decoy when none is stored. Only then does it look up the name in the HR members table. Values
 * enter SQL only through the connection's escape, and database names only as plain names; database
 * errors pass up to the caller.
 */
#include "launcher/signin.h"

#include <sodium.h>

#include <stdexcept>

#include "db/connection.h"

namespace vela {

namespace {

void initSodium() {
    // sodium_init answers 0 on first success and 1 when already started, so calling it before
    // every hash is harmless; only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("the password library cannot start");
}

std::string quoted(std::string_view text) { return "'" + db::Connection::escape(text) + "'"; }

// Database names come from the site settings; still, only a plain name is put into SQL.
std::string checkedName(const std::string& name) {
    if (name.empty()) throw std::invalid_argument("empty database name");
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) throw std::invalid_argument("database name \"" + name + "\" is not a plain name");
    }
    return name;
}

}  // namespace

Secret::~Secret() { sodium_memzero(text.data(), text.size()); }

std::string hashPassword(std::string_view password) {
    initSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("the password hash cannot be made (out of memory)");
    return out;
}

bool verifyPassword(std::string_view hash, std::string_view password) {
    initSodium();
    // A string of STRBYTES or more could not fit with its terminating zero, so it is answered as
    // no match rather than copied.
    if (hash.size() >= crypto_pwhash_STRBYTES) return false;
    char buf[crypto_pwhash_STRBYTES] = {};
    // buf was zero-filled, so the copy ends in the NUL that crypto_pwhash_str_verify expects.
    hash.copy(buf, hash.size());
    return crypto_pwhash_str_verify(buf, password.data(), password.size()) == 0;
}

std::optional<std::string> storedHash(db::Connection& conn, const std::string& code) {
    // The column compares without case and trailing blanks; the code handed on must be the
    // stored one byte for byte.
    const db::RowSet rows =
        conn.select("SELECT mpst_code, pw_hash FROM velabase.launcher_users WHERE mpst_code = " + quoted(code));
    // A NULL pw_hash means no password is set yet, and it is answered the same as a missing row.
    if (rows.rowCount() != 1 || rows.cell(0, 0) != code || rows.isNull(0, 1)) return std::nullopt;
    return std::string(rows.cell(0, 1));
}

void storeHash(db::Connection& conn, const std::string& code, const std::string& hash) {
    conn.execute("INSERT INTO velabase.launcher_users (mpst_code, pw_hash) VALUES (" + quoted(code) + ", " +
                 quoted(hash) + ") ON DUPLICATE KEY UPDATE pw_hash = VALUES(pw_hash)");
}

std::optional<std::string> memberName(db::Connection& conn, const std::string& hrDatabase, const std::string& code) {
    const db::RowSet rows = conn.select("SELECT hr_m_code, hr_m_name FROM " + checkedName(hrDatabase) +
                                        ".hr_members WHERE hr_m_code = " + quoted(code));
    if (rows.rowCount() != 1 || rows.cell(0, 0) != code) return std::nullopt;
    return std::string(rows.cell(0, 1));
}

std::optional<std::string> signIn(db::Connection& conn, const std::string& hrDatabase, const std::string& code,
                                  std::string_view password) {
    // An unknown code costs as much as a wrong password, so the answer's timing tells nothing.
    static const std::string decoy = hashPassword("decoy password");
    const std::optional<std::string> hash = code.empty() ? std::nullopt : storedHash(conn, code);
    // verifyPassword runs first even when there is no stored hash, so the decoy's cost is always
    // paid. The has_value test after it keeps a password that matches the decoy from signing
    // anyone in.
    const bool ok = verifyPassword(hash ? *hash : decoy, password) && hash.has_value();
    if (!ok) return std::nullopt;
    return memberName(conn, hrDatabase, code);
}

}  // namespace vela
