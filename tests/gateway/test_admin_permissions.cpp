// deviv-admin without a server: permission tokens, stored columns as the gateway reads them,
// days, grant texts and the admin file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "gateway/admin/accounts.h"
#include "gateway/admin/admin_error.h"
#include "gateway/admin/admin_file.h"
#include "gateway/admin/permissions.h"
#include "gateway/cipher.h"
#include "gateway/initiate_parts.h"
#include "gateway/site.h"
#include "platform/settings.h"
#include "tests/support/support.h"

using namespace deviv_admin;
using vela_sql_deviv::Encrypt;
using vela_sql_deviv::PermissionKey;
using vela_sql_deviv::sub_siud_tbl_list;

namespace {

class AdminPermissions : public ::testing::Test {
protected:
    // Every test gets freshly generated site secrets, so PermissionKey is new each time, and
    // element() and the gateway decipher under the same key.
    void SetUp() override { platform::setSiteSettings(vela_sql_deviv::generateSecrets()); }
    // A stored element is a comma followed by the clear tokens enciphered under PermissionKey; a
    // stored column is a run of such elements.
    static std::string element(const std::string& clear) { return "," + Encrypt(clear, PermissionKey()); }
};

TEST_F(AdminPermissions, TokenLowersTheTableAndKeepsTheDatabase) {
    // The table name is lowered while the database is kept as given, so the upper-case database
    // below stays upper case and a dot in a table name passes through.
    EXPECT_EQ(permissionToken("sel", "zevidi", "HR_Position"), "[sel(zevidi-hr_position)]");
    EXPECT_EQ(permissionToken("upd", "ZEVIDI", "log20180101"), "[upd(ZEVIDI-log20180101)]");
    EXPECT_EQ(permissionToken("ins", "zevidi", "other.tbl"), "[ins(zevidi-other.tbl)]");
}

TEST_F(AdminPermissions, NamesThatCannotStandInATokenAreRefused) {
    struct Case {
        const char* kind;
        const char* db;
        const char* table;
    };
    // Each case breaks a token in one way: an empty part, the hyphen used as separator, closing
    // brackets, a space, a quote, a backtick, a comma, non-ASCII letters, or the unknown kind
    // "get".
    const Case cases[] = {
        {"sel", "", "t"},          {"sel", "zevidi", ""},      {"sel", "a-b", "t"},     {"sel", "zevidi", "t)]"},
        {"sel", "zevidi", "a b"},  {"sel", "zev[idi", "t"},    {"sel", "zevidi", "t'"}, {"sel", "zevidi", "직급"},
        {"get", "zevidi", "t"},    {"sel", "zevidi", "t,u"},   {"sel", "db`", "t"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(permissionToken(c.kind, c.db, c.table), AdminError) << c.kind << " " << c.db << " " << c.table;
}

TEST_F(AdminPermissions, AddedElementsReadBackThroughTheGateway) {
    PermissionColumn col = PermissionColumn::parse("");
    EXPECT_TRUE(col.add("[sel(zevidi-hr_position)]"));
    EXPECT_TRUE(col.add("[sel(zevidi-hr_duty)]"));
    // Adding a token that is already present returns false and changes nothing.
    EXPECT_FALSE(col.add("[sel(zevidi-hr_position)]"));
    EXPECT_EQ(col.text().front(), ',');
    // The text starts with a comma, so the gateway's own sub_siud_tbl_list deciphers it back to
    // the tokens in the order they were added.
    EXPECT_EQ(sub_siud_tbl_list(col.text()), "[sel(zevidi-hr_position)][sel(zevidi-hr_duty)]");
    EXPECT_EQ(PermissionColumn::parse(col.text()).tokens(), col.tokens());
}

TEST_F(AdminPermissions, RemovingATokenRewritesOnlyItsElement) {
    const std::string first = element("[sel(zevidi-a)][sel(zevidi-b)]");
    const std::string second = element("[sel(zevidi-c)]");
    PermissionColumn col = PermissionColumn::parse(first + second);
    EXPECT_TRUE(col.remove("[sel(zevidi-b)]"));
    EXPECT_FALSE(col.remove("[sel(zevidi-b)]"));
    // Removing b re-enciphers only the first element; the second element's stored text is left
    // exactly as it was.
    EXPECT_EQ(col.text(), element("[sel(zevidi-a)]") + second);
    EXPECT_TRUE(col.remove("[sel(zevidi-a)]"));
    // When an element's last token is removed, the whole element is dropped rather than left
    // empty.
    EXPECT_EQ(col.text(), second);
    EXPECT_EQ(sub_siud_tbl_list(col.text()), "[sel(zevidi-c)]");
}

TEST_F(AdminPermissions, ElementsThatDoNotDecipherAreKeptInPlace) {
    // Not hexadecimal, odd length, hexadecimal garbage, and text before the first comma.
    const std::string stored = "x" + std::string(",ZZ") + element("[sel(zevidi-a)]") + ",ABC" + ",00FF";
    PermissionColumn col = PermissionColumn::parse(stored);
    // Parsing alone leaves the text exactly as stored, including the prefix and the three elements
    // that cannot be deciphered.
    EXPECT_EQ(col.text(), stored);
    EXPECT_EQ(col.prefix(), "x");
    EXPECT_EQ(col.unreadableCount(), 3);
    EXPECT_EQ(col.tokens(), std::vector<std::string>{"[sel(zevidi-a)]"});

    col.add("[sel(zevidi-b)]");
    col.remove("[sel(zevidi-a)]");
    // After the edits, the unreadable parts keep their place and order, the emptied element is
    // gone, and the new token is appended as a fresh element at the end.
    EXPECT_EQ(col.text(), "x,ZZ,ABC,00FF" + element("[sel(zevidi-b)]"));
}

TEST(AdminDays, CalendarDaysOnly) {
    // Only real calendar days in strict four-digit-year, two-digit-month, two-digit-day form are
    // accepted; a leap day in a leap year parses, and adding 86400 seconds moves across the month
    // end.
    const auto d = parseDay("2028-02-29");
    EXPECT_EQ(dayText(d), "2028-02-29");
    EXPECT_EQ(dayText(d.plusSeconds(86400)), "2028-03-01");
    // Refused: a leap day in a non-leap year, month 13, month 0, a one-digit month, trailing text,
    // a word and the empty string.
    for (const char* bad : {"2027-02-29", "2027-13-01", "2027-00-10", "2027-1-01", "2027-01-01x", "tomorrow", ""})
        EXPECT_THROW(parseDay(bad), AdminError) << bad;
}

TEST(AdminGrants, DatabaseWildcardsAreTakenLiterally) {
    // In GRANT statements "_" and "%" in a database name are wildcards, so the underscore in
    // scm_pda is escaped to match that one database only.
    const auto g = dailyGrants({"zevidi", "scm_pda"}, {"zevidi"}, false);
    const std::vector<std::string> expected{
        "SELECT, INSERT, UPDATE, DELETE ON `zevidi`.*",
        "SELECT, INSERT, UPDATE, DELETE ON `scm\\_pda`.*",
        "SELECT, UPDATE (`deviv_ver_real`) ON `velabase`.`update_engine`",
        "SELECT ON `pointsdb`.`deviv_db_list`",
        "SELECT ON `velabase`.`launcher_users`",
        "SELECT ON `zevidi`.`hr_members`",
    };
    EXPECT_EQ(g, expected);
    // With both lists empty the third grant is the launcher_users one, and the true flag widens it
    // to SELECT, INSERT, UPDATE.
    EXPECT_EQ(dailyGrants({}, {}, true)[2], "SELECT, INSERT, UPDATE ON `velabase`.`launcher_users`");
}

TEST(AdminFile, ReadsTheClientSectionOfAnOwnersFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("admin.cnf");
    // The file also has a [mysqld] section with its own user; only the [client] values may be
    // taken, and the quotes around the password are removed while the inner space is kept.
    std::ofstream(path) << "[mysqld]\nuser = server\n[client]\nuser = root\npassword = 'p w'\nport = 3307\n"
                           "host = 127.0.0.1\n";
    // Owner-only permissions, without which readAdminFile refuses the file, as the next test
    // shows.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const AdminLogin login = readAdminFile(path);
    EXPECT_EQ(login.user, "root");
    EXPECT_EQ(login.password, "p w");
    EXPECT_EQ(login.host, "127.0.0.1");
    EXPECT_EQ(login.port, 3307u);
}

TEST(AdminFile, RefusalsNameTheFileAndTheFix) {
    testsupport::TempDir dir;
    const std::string loose = dir.file("loose.cnf"), noUser = dir.file("nouser.cnf");
    const std::string missing = dir.file("absent.cnf"), folder = dir.path().string();
    std::ofstream(loose) << "[client]\nuser = root\npassword = secret\n";
    ASSERT_EQ(chmod(loose.c_str(), 0640), 0);
    std::ofstream(noUser) << "[client]\npassword = secret\n";
    ASSERT_EQ(chmod(noUser.c_str(), 0600), 0);
    // Each refusal message names the file and the reason; mode 0640 lets the group read the file,
    // so it is refused with the chmod command that restricts it.
    const struct {
        std::string path, message;
    } cases[] = {
        {missing, "admin file " + missing + " cannot be read: No such file or directory"},
        {folder, "admin file " + folder + " is not a regular file"},
        {loose, "admin file " + loose + " can be read or written by group or others; restrict it with: chmod 600 " +
                    loose},
        {noUser, "admin file " + noUser + " names no user in its [client] section"},
    };
    for (const auto& c : cases) {
        try {
            readAdminFile(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const AdminError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            // No refusal message may contain the password written into the files.
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
        }
    }
}

}  // namespace
