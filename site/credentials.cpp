/*
 * Derives the gateway's daily database logins and keeps them in the shared run-time state. A base
 * login from the settings is enciphered under the day key, its hexadecimal text is interleaved
 * with fillers, and the marker is put in front; UnpackLogin undoes these steps in reverse order.
 * Get_Encrypt_UserPass picks a base-login rule from the connection's addresses, builds the pair
 * and writes it into the state slots that runtimeLoginFor reads back. The scramble rule and the
 * secrets are read from the site settings again on every call.
 */
#include "site/credentials.h"

#include "site/cipher.h"
#include "site/state.h"
#include "platform/settings.h"

namespace vela_sql_deviv {

namespace {

constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// baseLogin compares the whole marker-plus-scrambled length with this limit, not the base length.
constexpr std::size_t kMaxUserName = 128;   // the server's limit for user names

[[noreturn]] void badKey(const std::string& key, const std::string& what) {
    throw platform::SettingsError("site settings: key '" + key + "' " + what);
}

// Only lower-case ASCII letters, digits and "_" pass, so each character is one byte and one UTF-16
// code unit; the length estimate in baseLogin relies on that.
std::string requireBase(const std::string& key) {
    const std::string v = platform::siteSettings().require(key);
    for (char c : v)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            badKey(key, "may hold only lower-case letters, digits and \"_\"");
    return v;
}

// The filler of position j: a letter in even periods, a digit in odd ones.
char fillerAt(std::size_t j, const ScrambleRule& rule) {
    // Example with period 4: positions 0..3 form group 0, giving ReturnABC(6), "G"; positions 4..7
    // form group 1, giving '0' + 4 = '4'. (group * 7 + 6) % 26 always lies in 0..25, so ReturnABC
    // never returns empty and [0] is valid.
    const std::size_t group = j / static_cast<std::size_t>(rule.period);
    if (group % 2 == 0) return ReturnABC(static_cast<int>((group * 7 + 6) % 26))[0];
    return static_cast<char>('0' + (group * 3 + 1) % 10);
}

bool isFiller(std::size_t j, const ScrambleRule& rule) {
    // Because offset is kept in 0..period-1, exactly one position in each period is a filler.
    return j % static_cast<std::size_t>(rule.period) == static_cast<std::size_t>(rule.offset);
}

}  // namespace

std::string ReturnABC(int p) {
    if (p < 0 || p >= 26) return {};
    return std::string(1, kAlphabet[p]);
}

int ReturnItemIndex(const std::string& s) {
    if (s.empty()) return -1;
    // A search in the whole alphabet, so a multi-letter s such as "BC" gives 1, while "CB" gives
    // -1.
    const auto pos = std::string(kAlphabet).find(s);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

std::string Scramble(const std::string& S, const ScrambleRule& rule) {
    std::string out;
    // period is at least 2, so the divisor is at least 1.
    out.reserve(S.size() + S.size() / static_cast<std::size_t>(rule.period - 1) + 1);
    std::size_t next = 0;
    // The loop stops as soon as the last character of S is placed, so the result never ends on a
    // filler, and an empty S gives "". Example with period 3 and offset 1, S "ABC": j=0 'A', j=1
    // filler 'G', j=2 'B', j=3 'C', giving "AGBC".
    for (std::size_t j = 0; next < S.size(); ++j) out += isFiller(j, rule) ? fillerAt(j, rule) : S[next++];
    return out;
}

std::string Scramble(const std::string& S) { return Scramble(S, scrambleRule()); }

std::string Unscramble(const std::string& T, const ScrambleRule& rule) {
    std::string out;
    out.reserve(T.size());
    for (std::size_t j = 0; j < T.size(); ++j)
        if (!isFiller(j, rule) || j + 1 == T.size()) out += T[j];
    return out;
}

std::string Unscramble(const std::string& T) { return Unscramble(T, scrambleRule()); }

std::string UnpackLogin(const std::string& entry, std::uint16_t dayKey) {
    const ScrambleRule rule = scrambleRule();
    std::string text = entry;
    // When the marker occurs, the first five characters are dropped (the length scrambleRule
    // enforces for the marker) before the fillers are removed. An entry without the marker is
    // deciphered as it stands.
    if (entry.find(rule.marker) != std::string::npos) text = Unscramble(entry.substr(5), rule);
    return Decrypt(text, dayKey);
}

std::string DailyLogin(const std::string& base, std::uint16_t dayKey) {
    const ScrambleRule rule = scrambleRule();
    // Encrypt first yields hexadecimal text; Scramble then interleaves the fillers, and the marker
    // stays outside the scrambled part so that UnpackLogin can find it.
    return rule.marker + Scramble(Encrypt(base, dayKey), rule);
}

BaseLogin baseLogin(const std::string& selector, int rule) {
    std::string userKey, passKey;
    if (selector.empty()) {
        userKey = "logins.general_user";
        passKey = "logins.general_pass";
    } else {
        // Example: selector "mrp" with rule 2 reads "logins.mrp_user_2" and "logins.mrp_pass_2".
        // The general selector ignores rule.
        const std::string n = std::to_string(rule);
        userKey = "logins." + selector + "_user_" + n;
        passKey = "logins." + selector + "_pass_" + n;
    }
    BaseLogin b{requireBase(userKey), requireBase(passKey)};
    // The finished user name must stay within the server's limit.
    const ScrambleRule sr = scrambleRule();
    // Encrypt's hexadecimal form has two characters per byte of this ASCII base, and Scramble's
    // length depends only on the input length and the rule, so zeros of that length give the final
    // size. Example: a 10-letter user with period 4 and offset 0 gives 20 digits plus 7 fillers
    // (positions 0, 4, …, 24), which is 27, plus the 5-character marker, which is 32.
    const std::size_t length = sr.marker.size() + Scramble(std::string(b.user.size() * 2, '0'), sr).size();
    if (length > kMaxUserName) badKey(userKey, "is too long for a database user name");
    return b;
}

BaseLogin dailyLoginPair(const std::string& selector, int rule, const platform::LocalTime& day) {
    const BaseLogin b = baseLogin(selector, rule);
    // The key comes from the day passed in, not from the clock, so the pair belongs to that day.
    const std::uint16_t key = DayKey(day);
    return {DailyLogin(b.user, key), DailyLogin(b.pass, key)};
}

void Get_Encrypt_UserPass(const std::string& /*pf_user*/, const std::string& /*pf_pass*/, const std::string& pf_db,
                          const std::string& pf_svr) {
    const bool mrp = pf_db == "mrp";
    const bool scm = pf_db == "scm_pda";
    // Any database other than "", "mrp" and "scm_pda" leaves the state untouched.
    if (!pf_db.empty() && !mrp && !scm) return;

    // One reading of the clock, so that the key and the recorded day always agree.
    const platform::LocalTime today = platform::clock().now();
    DevivState& st = state();

    // Each later test overrides the earlier ones. Example for "mrp" from a host whose LocalAddr
    // lists both server addresses: connecting to the private address goes 2 then 4, and connecting
    // to the public one gives 3. For "scm_pda", either address from the server ends at 4.
    int rule = 1;
    if (mrp || scm) {
        const ServerPair& srv = mrp ? site().mrpServer : site().scmPdaServer;
        const bool onServer = listHas(st.LocalAddr, srv.privateAddr) && listHas(st.LocalAddr, srv.publicAddr);
        if (onServer) rule = 2;
        if (pf_svr == srv.publicAddr) rule = 3;
        const bool toServer = mrp ? pf_svr == srv.privateAddr
                                  : (pf_svr == srv.privateAddr || pf_svr == srv.publicAddr);
        if (toServer && onServer) rule = 4;
    }
    const BaseLogin daily = dailyLoginPair(pf_db, rule, today);

    // The general slots serve the empty selector; the other two selectors have their own.
    std::string& user = mrp ? st.MRP_Local_User : scm ? st.SCMPDA_Local_User : st.Private_Local_User;
    std::string& pass = mrp ? st.MRP_Local_Pass : scm ? st.SCMPDA_Local_Pass : st.Private_Local_Pass;
    user = daily.user;
    pass = daily.pass;
    // The day is recorded from the same clock reading that produced the key.
    st.deviv_NowDayStr = today.yyyymmdd();
}

BaseLogin runtimeLoginFor(const std::string& database) {
    const DevivState& st = state();
    // Returns whatever Get_Encrypt_UserPass last stored for that database's slots.
    if (database == "mrp") return {st.MRP_Local_User, st.MRP_Local_Pass};
    if (database == "scm_pda") return {st.SCMPDA_Local_User, st.SCMPDA_Local_Pass};
    return {st.Private_Local_User, st.Private_Local_Pass};
}

}  // namespace vela_sql_deviv
