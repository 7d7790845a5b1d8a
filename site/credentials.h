#pragma once
// Run-time database logins, derived day by day: marker + scramble(Encrypt(base, day key)).
// The base logins and the scramble rule come from the site settings (see site/site.h).
#include <cstdint>
#include <string>

#include "site/site.h"
#include "platform/clock.h"

namespace vela_sql_deviv {

// Fills the run-time login of the selector ("" general, "mrp", "scm_pda") for a connection to
// pf_svr and sets deviv_NowDayStr. pf_user and pf_pass are not used. Another selector changes
// nothing. SettingsError when a secret is missing or malformed.
void Get_Encrypt_UserPass(const std::string& pf_user, const std::string& pf_pass, const std::string& pf_db,
                          const std::string& pf_svr);

// Letter at 0-based position p of "ABCDEFGHIJKLMNOPQRSTUVWXYZ"; empty when p is outside 0..25.
std::string ReturnABC(int p);
// 0-based position of the first occurrence of s in "ABCDEFGHIJKLMNOPQRSTUVWXYZ", else -1
// (case-sensitive; an empty s is not found).
int ReturnItemIndex(const std::string& s);

// Inserts a filler at every position j with j mod period == offset, so that the text always
// ends with a character of S; the fillers are letters and digits chosen by the position.
std::string Scramble(const std::string& S, const ScrambleRule& rule);
std::string Scramble(const std::string& S);
// Removes the characters at the filler positions, except the last character of the text.
std::string Unscramble(const std::string& T, const ScrambleRule& rule);
std::string Unscramble(const std::string& T);
// The launcher's scrambled form as the database admission reads it: when the entry contains
// the marker, its first five characters and then the fillers are removed; otherwise it is
// taken as it is. The rest is deciphered under the key (ConvertError when not hexadecimal).
std::string UnpackLogin(const std::string& entry, std::uint16_t dayKey);

// The login value of a base text for a day key: marker + Scramble(Encrypt(base, key)).
std::string DailyLogin(const std::string& base, std::uint16_t dayKey);

// The base login pair of a selector and rule (1..4; the general selector has only rule 1).
struct BaseLogin {
    std::string user, pass;
};
BaseLogin baseLogin(const std::string& selector, int rule);

// The run-time login the gateway uses for a database: "mrp" and "scm_pda" have their own, every
// other database the general one.
BaseLogin runtimeLoginFor(const std::string& database);

// The daily logins of one day for a selector and rule, as the database accounts must be
// made (for the tools that set up the servers).
BaseLogin dailyLoginPair(const std::string& selector, int rule, const platform::LocalTime& day);

}  // namespace vela_sql_deviv
