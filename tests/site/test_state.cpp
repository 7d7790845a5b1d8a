/*
 * Checks the process-wide DevivState returned by state(): it starts empty and reset() empties it
 * again, and its login cache is created only by the first loginCache() call and finds keys
 * regardless of case. Two helpers are checked on their own: ProExeNameOf derives a program name
 * from an executable path, and LocalAddrOf turns local addresses into a bracketed list. The first
 * test depends on state() still being untouched when it runs, and it calls reset() before it ends.
 */
#include <gtest/gtest.h>

#include "site/state.h"

using namespace vela_sql_deviv;

namespace {

// Passes only if every listed string field is empty, the version number is zero and the optional
// login cache is absent; this is exactly what reset() must restore.
void expectEmpty(const DevivState& s) {
    for (const std::string* v :
         {&s.Pro_Exe_Name, &s.deviv_reg_svr_list, &s.deviv_bundle_exe, &s.LocalAddr, &s.Private_Local_User,
          &s.Private_Local_Pass, &s.MRP_Local_User, &s.MRP_Local_Pass, &s.SCMPDA_Local_User, &s.SCMPDA_Local_Pass,
          &s.deviv_NowDayStr, &s.deviv_AccessDBStr, &s.deviv_chk_versions, &s.DeViv_mngm_code,
          &s.Tbl_SelDeViv_list, &s.DeViv_myconn_host})
        EXPECT_TRUE(v->empty());
    EXPECT_EQ(s.deviv_chk_version_24680, 0);
    EXPECT_FALSE(s.Deviv0521.has_value()) << "the login cache does not exist yet";
}

}  // namespace

TEST(GatewayState, StartsEmptyAndResetsToEmpty) {
    expectEmpty(state());
    auto& s = state();
    s.Pro_Exe_Name = "codekeep.exe";
    s.deviv_chk_version_24680 = 24680;
    s.DeViv_mngm_code = "ERRORRAID";
    s.DeViv_myconn_host = "[db_zevidi:127.0.0.1]";
    s.loginCache().append("db_zevidivelahr", "u", "p");
    // state() hands out the same object on every call, so writes made through s are visible
    // through state().
    EXPECT_EQ(&state(), &s) << "one instance for the run";
    EXPECT_EQ(state().Pro_Exe_Name, "codekeep.exe");
    // reset() must clear the fields set above and also drop the cache that loginCache() created,
    // or the check on Deviv0521 fails.
    s.reset();
    expectEmpty(state());
}

TEST(GatewayState, LoginCacheIsCreatedOnFirstNeedAndLooksUpKeysWithoutCase) {
    DevivState s;
    // Deviv0521 is an optional that stays empty until loginCache() first engages it.
    EXPECT_FALSE(s.Deviv0521);
    LoginCache& cache = s.loginCache();
    EXPECT_TRUE(s.Deviv0521);
    EXPECT_FALSE(cache.indexOf("db_zevidivelahr"));

    // append answers the index of the new entry, 0 and then 1, and the user and pass lists share
    // that index.
    EXPECT_EQ(cache.append("db_zevidiVelaHR", "user1", "pass1"), 0u);
    EXPECT_EQ(cache.append("db_othervelahr", "user2", "pass2"), 1u);   // a second component, same database
    EXPECT_EQ(&s.loginCache(), &cache) << "created once";
    // Exact and upper-case keys both match, but a prefix, a trailing space or an empty key matches
    // nothing: case is ignored and nothing else is.
    const std::pair<const char*, std::optional<std::size_t>> cases[] = {
        {"db_zevidivelahr", 0}, {"DB_ZEVIDIVELAHR", 0}, {"db_othervelahr", 1}, {"db_zevidi", std::nullopt},
        {"db_zevidivelahr ", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [key, index] : cases) EXPECT_EQ(cache.indexOf(key), index) << key;
    EXPECT_EQ(cache.Deviv0521_user_list[1], "user2");
    EXPECT_EQ(cache.Deviv0521_pass_list[0], "pass1");
}

TEST(GatewayState, ProgramNameFromTheExecutablePath) {
    // The name after the last '/' or '\\' is lower-cased; "my.prog" gains ".exe" but
    // "test_tool.exe.bak" is kept as it is, and a path ending in a separator leaves only ".exe".
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/local/bin/codekeep", "codekeep.exe"},
        {"/opt/app/CodeKeep.EXE", "codekeep.exe"},
        {"C:\\Apps\\Vela\\CodeKeep.Exe", "codekeep.exe"},
        {"codekeep.exe", "codekeep.exe"},
        {"/opt/Test_Tool.exe.bak", "test_tool.exe.bak"},
        {"/opt/my.prog", "my.prog.exe"},
        {"/opt/직급관리", "직급관리.exe"},
        {"/opt/dir/", ".exe"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(ProExeNameOf(path), name) << path;
}

TEST(GatewayState, LocalAddrSkipsTheUnspecifiedAndTheFirstLoopbackAddress) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, ""},
        {{"127.0.0.1", "0.0.0.0"}, ""},
        {{"127.0.0.1", "127.0.1.1", "0.0.0.0", "127.1.1.1"}, "[127.0.1.1][127.1.1.1]"},
        {{"127.0.0.2"}, "[127.0.0.2]"},
    };
    for (const auto& [addrs, expected] : cases) EXPECT_EQ(LocalAddrOf(addrs), expected);
}
