// deviv-admin without a server: permission tokens, stored columns as the gateway reads them,
// days, grant texts and the admin file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "admin/accounts.h"
#include "admin/admin_error.h"
#include "admin/admin_file.h"
#include "admin/permissions.h"
#include "site/cipher.h"
#include "gateway/initiate_parts.h"
#include "site/site.h"
#include "platform/settings.h"
#include "tests/support/support.h"

using namespace deviv_admin;
using vela_sql_deviv::Encrypt;
using vela_sql_deviv::PermissionKey;
using vela_sql_deviv::sub_siud_tbl_list;

namespace {

// Fixture for the tests that build or read enciphered column elements; the table, day, grant and
// file tests below use plain TEST and need no secrets.
class AdminPermissions : public ::testing::Test {
protected:
    // Fresh secrets are installed before each test, so elements built with element() and those
    // parsed by PermissionColumn use the same PermissionKey within one test.
    void SetUp() override { platform::setSiteSettings(vela_sql_deviv::generateSecrets()); }
    // Builds one stored element as the column holds it: a comma followed by the enciphered token
    // text; tests compare these byte for byte with col.text(), so Encrypt must give the same
    // output for the same input and key.
    static std::string element(const std::string& clear) { return "," + Encrypt(clear, PermissionKey()); }
};

// The table part is lowercased while the kind and database are kept exactly as given:
// "HR_Position" becomes "hr_position", but "ZEVIDI" stays uppercase, and a dot inside a table name
// passes through unchanged.
TEST_F(AdminPermissions, TokenLowersTheTableAndKeepsTheDatabase) {
    EXPECT_EQ(permissionToken("sel", "zevidi", "HR_Position"), "[sel(zevidi-hr_position)]");
    EXPECT_EQ(permissionToken("upd", "ZEVIDI", "log20180101"), "[upd(ZEVIDI-log20180101)]");
    EXPECT_EQ(permissionToken("ins", "zevidi", "other.tbl"), "[ins(zevidi-other.tbl)]");
}

// Each case breaks one rule: an empty database or table, a hyphen in the database (the split
// between database and table would blur), brackets, parentheses, spaces, quotes, backticks, commas
// or non-ASCII letters, or a verb outside the accepted ones; every case must throw AdminError
// instead of yielding a token.
TEST_F(AdminPermissions, NamesThatCannotStandInATokenAreRefused) {
    struct Case {
        const char* kind;
        const char* db;
        const char* table;
    };
    const Case cases[] = {
        {"sel", "", "t"},          {"sel", "zevidi", ""},      {"sel", "a-b", "t"},     {"sel", "zevidi", "t)]"},
        {"sel", "zevidi", "a b"},  {"sel", "zev[idi", "t"},    {"sel", "zevidi", "t'"}, {"sel", "zevidi", "직급"},
        {"get", "zevidi", "t"},    {"sel", "zevidi", "t,u"},   {"sel", "db`", "t"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(permissionToken(c.kind, c.db, c.table), AdminError) << c.kind << " " << c.db << " " << c.table;
}

// Two distinct tokens are accepted and a repeat is refused with false; the text starts with a
// comma, and the gateway's sub_siud_tbl_list recovers the tokens concatenated in the order they
// were added.
TEST_F(AdminPermissions, AddedElementsReadBackThroughTheGateway) {
    PermissionColumn col = PermissionColumn::parse("");
    EXPECT_TRUE(col.add("[sel(zevidi-hr_position)]"));
    EXPECT_TRUE(col.add("[sel(zevidi-hr_duty)]"));
    EXPECT_FALSE(col.add("[sel(zevidi-hr_position)]"));
    EXPECT_EQ(col.text().front(), ',');
    EXPECT_EQ(sub_siud_tbl_list(col.text()), "[sel(zevidi-hr_position)][sel(zevidi-hr_duty)]");
    // Reparsing the produced text gives the same token list, so what add() writes reads back
    // unchanged.
    EXPECT_EQ(PermissionColumn::parse(col.text()).tokens(), col.tokens());
}

// Two elements hold three tokens; removing b re-enciphers only the first element and leaves the
// second's stored text untouched, and removing a, the last token of its element, drops that
// element altogether.
TEST_F(AdminPermissions, RemovingATokenRewritesOnlyItsElement) {
    const std::string first = element("[sel(zevidi-a)][sel(zevidi-b)]");
    const std::string second = element("[sel(zevidi-c)]");
    PermissionColumn col = PermissionColumn::parse(first + second);
    EXPECT_TRUE(col.remove("[sel(zevidi-b)]"));
    // A second removal of the same token reports false and changes nothing.
    EXPECT_FALSE(col.remove("[sel(zevidi-b)]"));
    EXPECT_EQ(col.text(), element("[sel(zevidi-a)]") + second);
    EXPECT_TRUE(col.remove("[sel(zevidi-a)]"));
    EXPECT_EQ(col.text(), second);
    EXPECT_EQ(sub_siud_tbl_list(col.text()), "[sel(zevidi-c)]");
}

// Parsing keeps what it cannot read: "x" before the first comma becomes the prefix, and the three
// bad elements are counted as unreadable while the text still reproduces the input exactly.
TEST_F(AdminPermissions, ElementsThatDoNotDecipherAreKeptInPlace) {
    // Not hexadecimal, odd length, hexadecimal garbage, and text before the first comma.
    const std::string stored = "x" + std::string(",ZZ") + element("[sel(zevidi-a)]") + ",ABC" + ",00FF";
    PermissionColumn col = PermissionColumn::parse(stored);
    EXPECT_EQ(col.text(), stored);
    EXPECT_EQ(col.prefix(), "x");
    EXPECT_EQ(col.unreadableCount(), 3);
    EXPECT_EQ(col.tokens(), std::vector<std::string>{"[sel(zevidi-a)]"});

    // A new token goes into a new element at the end, not into the element holding a; removing a
    // then drops that element, while the prefix and the unreadable elements keep their places.
    col.add("[sel(zevidi-b)]");
    col.remove("[sel(zevidi-a)]");
    EXPECT_EQ(col.text(), "x,ZZ,ABC,00FF" + element("[sel(zevidi-b)]"));
}

// parseDay accepts only real calendar days in zero-padded year-month-day form: a leap day parses,
// and adding 86400 seconds rolls it into March. Refused: the same day in a common year, month 13
// or 0, an unpadded month, trailing text, a word and the empty string.
TEST(AdminDays, CalendarDaysOnly) {
    const auto d = parseDay("2028-02-29");
    EXPECT_EQ(dayText(d), "2028-02-29");
    EXPECT_EQ(dayText(d.plusSeconds(86400)), "2028-03-01");
    for (const char* bad : {"2027-02-29", "2027-13-01", "2027-00-10", "2027-1-01", "2027-01-01x", "tomorrow", ""})
        EXPECT_THROW(parseDay(bad), AdminError) << bad;
}

TEST(AdminGrants, DailyLoginsGetTheUnionOfTheProgramsRightsPerTableAndVerb) {
    const std::map<std::string, std::vector<std::string>> server{
        {"zevidi", {"hr_position", "hr_duty", "hr_members", "hr_salary", "pay_20180426", "pay_20180501",
                    "pay_201805", "Pay_20180601", "hr_Duty"}},
        {"scm_pda", {"stock"}},
        {"pointsdb", {"deviv_db_list"}},
        {"accesslog", {"gateway_events"}},
    };
    // Answers table listings from the map above; an unknown database yields an empty list, so its
    // tokens are reported as uncovered.
    const TableLister tables = [&](const std::string& d) {
        const auto it = server.find(d);
        return it == server.end() ? std::vector<std::string>{} : it->second;
    };
    // Each case gives the tokens, the grants expected beyond the three fixed ones, and the tokens
    // expected to be reported as uncovered. For example, upd, sel, del, ins and sel again on
    // hr_position merge into one "SELECT, INSERT, UPDATE" grant in that fixed verb order, with the
    // duplicate sel dropped. The zero suffix pay_00000000 covers both tables with an eight-digit
    // suffix but not Pay_ with a capital P, and pay_000000 covers only the six-digit one.
    const struct {
        const char* what;
        std::vector<std::string> tokens;
        std::vector<std::string> grants;   // besides the gateway's start
        std::vector<std::string> uncovered;
    } cases[] = {
        {"no program rights", {}, {}, {}},
        {"two programs' verbs on one table merge, in the server's order",
         {"[upd(zevidi-hr_position)]", "[sel(zevidi-hr_position)]", "[del(zevidi-hr_duty)]", "[ins(zevidi-hr_position)]",
          "[sel(zevidi-hr_position)]"},
         {"DELETE ON `zevidi`.`hr_duty`", "SELECT, INSERT, UPDATE ON `zevidi`.`hr_position`"},
         {}},
        {"a table is named as the server names it: hr_Duty is another table",
         {"[sel(zevidi-hr_duty)]"}, {"SELECT ON `zevidi`.`hr_duty`"}, {}},
        {"the date suffix covers every existing table it stands for, in its letter case",
         {"[sel(zevidi-pay_00000000)]", "[ins(zevidi-pay_000000)]"},
         {"SELECT ON `zevidi`.`pay_20180426`", "SELECT ON `zevidi`.`pay_20180501`",
          "INSERT ON `zevidi`.`pay_201805`"},
         {}},
        {"a table that does not exist is granted nothing and reported",
         {"[sel(zevidi-hr_bonus)]", "[sel(archive-hr_position)]", "[del(scm_pda-stock)]"},
         {"DELETE ON `scm_pda`.`stock`"},
         {"[sel(zevidi-hr_bonus)]", "[sel(archive-hr_position)]"}},
        {"a program's right on a control table joins the gateway's own",
         {"[del(pointsdb-deviv_db_list)]"}, {}, {}},
        {"what is not a token is passed over", {"[sel(zevidi)]", "[all(zevidi-hr_position)]", "sel"}, {}, {}},
        {"no program's right reaches the access records beyond adding one",
         {"[sel(accesslog-gateway_events)]", "[upd(accesslog-gateway_events)]", "[del(accesslog-gateway_events)]",
          "[sel(accesslog-gateway_0000)]"},
         {},
         {"[sel(accesslog-gateway_0000)]"}},
    };
    // Sorting both sides makes the comparison ignore the order in which grants come out.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    for (const auto& c : cases) {
        const GrantPlan plan = dailyGrants(c.tokens, tables);
        // These three grants appear in every plan; the deviv_db_list grant widens to "SELECT,
        // DELETE" only for the case whose single token is del on that table, so a program's right
        // there merges into the fixed grant instead of forming its own.
        std::vector<std::string> expected{"SELECT, UPDATE (`deviv_ver_real`) ON `velabase`.`update_engine`",
                                          std::string(c.tokens.size() == 1 && c.tokens[0] == "[del(pointsdb-deviv_db_list)]"
                                                          ? "SELECT, DELETE"
                                                          : "SELECT") +
                                              " ON `pointsdb`.`deviv_db_list`",
                                          "INSERT ON `accesslog`.`gateway_events`"};
        expected.insert(expected.end(), c.grants.begin(), c.grants.end());
        EXPECT_EQ(sorted(plan.grants), sorted(expected)) << c.what;
        EXPECT_EQ(plan.uncovered, c.uncovered) << c.what;
        // Whatever the case, each grant must name a specific table, never a whole database, and
        // contain none of the listed privilege words.
        for (const auto& g : plan.grants) {
            EXPECT_EQ(g.find(".*"), std::string::npos) << "no database-wide grant: " << g;
            for (const char* never : {"ALL", "FILE", "PROCESS", "SUPER", "EXECUTE", "CREATE", "DROP", "GRANT"})
                EXPECT_EQ(g.find(never), std::string::npos) << g;
        }
    }
}

// The database ends at the first hyphen, so "zevidi-hr-position" gives table "hr-position".
// Refused with a false result: the empty string, a missing database or table, an unknown verb and
// missing brackets.
TEST(AdminGrants, TokensSplitIntoKindDatabaseAndTable) {
    const auto r = parseToken("[upd(zevidi-hr-position)]");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, "upd");
    EXPECT_EQ(r->database, "zevidi");
    EXPECT_EQ(r->table, "hr-position");
    for (const char* bad : {"", "[sel()]", "[sel(zevidi-)]", "[sel(-hr)]", "[xyz(zevidi-hr)]", "sel(zevidi-hr)"})
        EXPECT_FALSE(parseToken(bad)) << bad;
}

// Only the [client] section counts: the user under [mysqld] is ignored. Quotes around the password
// are stripped while its inner space is kept, and the port is read as an unsigned number; the file
// is set to 0600 first so the permission check passes.
TEST(AdminFile, ReadsTheClientSectionOfAnOwnersFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("admin.cnf");
    std::ofstream(path) << "[mysqld]\nuser = server\n[client]\nuser = root\npassword = 'p w'\nport = 3307\n"
                           "host = 127.0.0.1\n";
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const AdminLogin login = readAdminFile(path);
    EXPECT_EQ(login.user, "root");
    EXPECT_EQ(login.password, "p w");
    EXPECT_EQ(login.host, "127.0.0.1");
    EXPECT_EQ(login.port, 3307u);
}

// Each file that is refused must give an AdminError naming its path: a missing file carries the
// system's error text, a directory is refused outright, a 0640 file gets a group warning ending in
// the chmod hint, and a file without a user says so.
TEST(AdminFile, RefusalsNameTheFileAndTheFix) {
    testsupport::TempDir dir;
    const std::string loose = dir.file("loose.cnf"), noUser = dir.file("nouser.cnf");
    const std::string missing = dir.file("absent.cnf"), folder = dir.path().string();
    std::ofstream(loose) << "[client]\nuser = root\npassword = secret\n";
    ASSERT_EQ(chmod(loose.c_str(), 0640), 0);
    std::ofstream(noUser) << "[client]\npassword = secret\n";
    ASSERT_EQ(chmod(noUser.c_str(), 0600), 0);
    const struct {
        std::string path, message;
    } cases[] = {
        {missing, "admin file " + missing + " cannot be read: No such file or directory"},
        {folder, "admin file " + folder + " is not a regular file"},
        // Group-readable and root's, but not of the service's group codekeep-admin.
        {loose, "chmod 600 " + loose},
        {noUser, "admin file " + noUser + " names no user in its [client] section"},
    };
    for (const auto& c : cases) {
        try {
            readAdminFile(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const AdminError& e) {
            // The group named in this message comes from the file's owner group on the machine
            // running the test, so only the start and the chmod hint are checked.
            if (c.path == loose) {
                EXPECT_EQ(std::string(e.what()).rfind("admin file " + loose + " can be read by group ", 0), 0u)
                    << e.what();
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            } else {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            // No message may repeat the password written in the files.
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
        }
    }
}

}  // namespace
