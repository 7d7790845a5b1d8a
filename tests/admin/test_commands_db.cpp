// deviv-admin against the test servers: registrations, permissions, admitted databases and the
// daily accounts, run in-process as the site's admin would run them.
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>

#include "db/error.h"
#include "admin/commands.h"
#include "gateway/initiate_parts.h"
#include "signin/signin.h"
#include "tests/admin/admin_fixture.h"

using namespace vela_sql_deviv;
using namespace testsupport;
using admintest::AdminDb;
using admintest::Outcome;

namespace {

// The exit code and each command name are checked separately; the exact wording and layout of the
// help text are left free.
TEST_F(AdminDb, HelpListsTheCommands) {
    const Outcome r = admin({"--help"});
    EXPECT_EQ(r.rc, 0);
    for (const char* c : {"register", "grant", "revoke", "show", "admit-db", "set-version", "accounts"})
        EXPECT_NE(r.out.find(c), std::string::npos) << c;
}

TEST_F(AdminDb, RegisterWritesTheRowKeyedByTheLowerCaseExeName) {
    // Each argument is reduced to its file name, lower-cased, with ".exe" added when missing. The
    // first two therefore name one row, so the second registration updates it rather than adding
    // another.
    const std::pair<const char*, const char*> cases[] = {
        {"codekeep", "codekeep.exe"},
        {"/opt/apps/CodeKeep.EXE", "codekeep.exe"},
        {"hr_pay_calc.exe", "hr_pay_calc.exe"}};
    for (const auto& [arg, key] : cases) {
        const Outcome r = admin({"register", arg, "--manager", kDemoManagerCode});
        ASSERT_EQ(r.rc, 0) << arg << ": " << r.err;
        // chk_svr holds exactly one character: the site's check letter for the reduced key, not
        // for the argument as typed.
        EXPECT_EQ(column("chk_svr", key), std::string(1, site().checkLetter(key).value())) << arg;
        EXPECT_EQ(column("mngm_code", key), kDemoManagerCode);
        // CONCAT yields NULL when any operand is NULL, so "|||" proves that all four table columns
        // are empty strings rather than NULL.
        EXPECT_EQ(column("CONCAT(ins_tbl, '|', upd_tbl, '|', del_tbl, '|', sel_tbl)", key), "|||") << "'' not NULL";
        EXPECT_EQ(column("svr_id", key), "0");
        EXPECT_EQ(column("deviv_ver", key), "20180426a");
    }
    // Two rows from three registrations: codekeep.exe and hr_pay_calc.exe, because the path and
    // case variant fell onto the existing key.
    EXPECT_EQ(adminScalar("SELECT COUNT(*) FROM velabase.update_engine"), "2");

    // A Hangul name: its letter is at its length in characters, not in bytes.
    const Outcome hangul = admin({"register", "직급관리", "--manager", kDemoManagerCode});
    ASSERT_EQ(hangul.rc, 0) << hangul.err;
    // The name is four Hangul characters but twelve bytes in UTF-8. The expected letter is
    // checkAlphabet[3], so counting bytes would pick a different entry.
    EXPECT_EQ(column("chk_svr", "직급관리.exe"), std::string(1, site().checkAlphabet[3]));

    // A second registration changes what it names and keeps the permissions.
    ASSERT_EQ(admin({"grant", "codekeep", "sel", "zevidi", "hr_position"}).rc, 0);
    // The default row is codekeep.exe. Its sel_tbl is captured after the grant to show below that
    // re-registering leaves it byte-for-byte the same.
    const std::string sel = column("sel_tbl");
    // Only the fields passed change. deviv_ver keeps its default even though --deviv-ver is not
    // given again.
    const Outcome r = admin({"register", "codekeep", "--manager", "2011000105", "--svr-id", "7"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("updated codekeep.exe"), std::string::npos) << r.out;
    EXPECT_EQ(column("mngm_code"), "2011000105");
    EXPECT_EQ(column("svr_id"), "7");
    EXPECT_EQ(column("deviv_ver"), "20180426a");
    EXPECT_EQ(column("sel_tbl"), sel);
}

TEST_F(AdminDb, RegisterRefusesWhatTheGatewayCouldNotMatch) {
    // Each case is refused before anything is written: a 27-character name has no check letter,
    // ".exe" leaves an empty name, a bracketed manager is not a plain code, and an over-long
    // version does not fit.
    const std::vector<std::vector<std::string>> cases = {
        {"register", "abcdefghijklmnopqrstuvwxyz1", "--manager", kDemoManagerCode},   // no check letter
        {"register", ".exe", "--manager", kDemoManagerCode},                          // empty name
        {"register", "codekeep", "--manager", "[2018000001]"},                        // not a code
        {"register", "codekeep", "--manager", kDemoManagerCode, "--deviv-ver", "a very long version text"},
    };
    for (const auto& args : cases) {
        const Outcome r = admin(args);
        EXPECT_EQ(r.rc, 1) << args[1];
        EXPECT_NE(r.err.find("deviv-admin: "), std::string::npos) << r.err;
    }
    // The table starts empty in this fixture, so a count of zero proves that no refused case left
    // a row behind.
    EXPECT_EQ(adminScalar("SELECT COUNT(*) FROM velabase.update_engine"), "0");
}

TEST_F(AdminDb, GrantRevokeAndShowRoundTrip) {
    ASSERT_EQ(admin({"register", "codekeep", "--manager", kDemoManagerCode}).rc, 0);
    // Tables are stored lower-cased: "HR_Duty" comes back as hr_duty. Elements keep the order in
    // which they were named.
    Outcome r = admin({"grant", "codekeep", "sel", "zevidi", "hr_position", "HR_Duty"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The stored column is compared through sub_siud_tbl_list, which yields the bracketed form;
    // the raw column text is not asserted here.
    EXPECT_EQ(sub_siud_tbl_list(column("sel_tbl")), "[sel(zevidi-hr_position)][sel(zevidi-hr_duty)]");

    const std::string before = column("sel_tbl");
    // Granting again succeeds with rc 0, reports "already granted", and leaves the stored column
    // exactly as it was, with no duplicate element.
    r = admin({"grant", "codekeep", "sel", "zevidi", "hr_position"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("already granted"), std::string::npos);
    EXPECT_EQ(column("sel_tbl"), before);

    // Each operation has its own column: an upd grant lands in upd_tbl and leaves sel_tbl
    // untouched.
    ASSERT_EQ(admin({"grant", "codekeep", "upd", "zevidi", "hr_position"}).rc, 0);
    EXPECT_EQ(sub_siud_tbl_list(column("upd_tbl")), "[upd(zevidi-hr_position)]");
    r = admin({"show", "codekeep"});
    EXPECT_EQ(r.rc, 0);
    // show pads each label to a fixed width and separates elements with a space. An empty column
    // prints "(none)".
    EXPECT_NE(r.out.find("sel_tbl        [sel(zevidi-hr_position)] [sel(zevidi-hr_duty)]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("upd_tbl        [upd(zevidi-hr_position)]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ins_tbl        (none)"), std::string::npos) << r.out;
    // The trailing newline pins the check-letter line to a single character after the label.
    EXPECT_NE(r.out.find(std::string("check letter   ") + site().checkLetter("codekeep.exe").value() + "\n"),
              std::string::npos)
        << r.out;

    r = admin({"revoke", "codekeep", "sel", "zevidi", "hr_duty"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(sub_siud_tbl_list(column("sel_tbl")), "[sel(zevidi-hr_position)]");
    // Revoking what is already gone only reports "was not granted"; its exit code is not checked
    // here.
    r = admin({"revoke", "codekeep", "sel", "zevidi", "hr_duty"});
    EXPECT_NE(r.out.find("was not granted"), std::string::npos);

    // An element that does not decipher stays as it is, and is reported.
    adminExecute("UPDATE velabase.update_engine SET sel_tbl = CONCAT(sel_tbl, ',ZZ') WHERE exe_name = 'codekeep.exe'");
    // The ",ZZ" appended above is an element that does not decipher. Granting still succeeds and
    // warns on stderr.
    r = admin({"grant", "codekeep", "sel", "zevidi", "hr_members"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.err.find("do not decipher"), std::string::npos) << r.err;
    // ",ZZ," shows that the foreign element stayed where it was and that the new element was
    // appended after it.
    EXPECT_NE(column("sel_tbl").find(",ZZ,"), std::string::npos);
    r = admin({"show", "codekeep"});
    EXPECT_NE(r.out.find("1 element(s) that do not decipher"), std::string::npos) << r.out;
}

TEST_F(AdminDb, PermissionRequestsThatCannotBeMetChangeNothing) {
    ASSERT_EQ(admin({"register", "codekeep", "--manager", kDemoManagerCode}).rc, 0);
    Outcome r = admin({"grant", "other", "sel", "zevidi", "hr_position"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("not registered"), std::string::npos) << r.err;
    // One bad name refuses the whole request.
    r = admin({"grant", "codekeep", "sel", "zevidi", "hr_position", "bad)]name"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("table name 'bad)]name'"), std::string::npos) << r.err;
    // An unknown operation such as "all" must fail, but only a nonzero code is required, not
    // exactly 1.
    r = admin({"grant", "codekeep", "all", "zevidi", "hr_position"});
    EXPECT_NE(r.rc, 0);
    // sel_tbl is still empty after all three attempts. The bad table name refused the valid
    // hr_position that came with it in the same request.
    EXPECT_EQ(column("sel_tbl"), "");
}

TEST_F(AdminDb, AdmittedDatabasesAndTheVersionLiveInOneRow) {
    Outcome r = admin({"admit-db", "zevidi"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // admit-db writes the single row of pointsdb.deviv_db_list. The version column takes its
    // default, 20180426a, on first use.
    EXPECT_EQ(adminScalar("SELECT CONCAT(db_list, '|', chk_vers) FROM pointsdb.deviv_db_list"), "[zevidi]|20180426a");
    // zevidi is admitted again without a duplicate. scm_pda is admitted even though it does not
    // exist; only a warning on stderr reports it.
    r = admin({"admit-db", "zevidi", "scm_pda"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.err.find("scm_pda does not exist"), std::string::npos) << r.err;
    // set-version changes chk_vers in the same row, so the count stays at 1.
    ASSERT_EQ(admin({"set-version", "20190101a"}).rc, 0);
    EXPECT_EQ(adminScalar("SELECT CONCAT(COUNT(*), '|', MAX(db_list), '|', MAX(chk_vers)) FROM pointsdb.deviv_db_list"),
              "1|[zevidi][scm_pda]|20190101a");

    // Two rows: the gateway would read either; the tool refuses to pick one.
    adminExecute("INSERT INTO pointsdb.deviv_db_list (db_list, chk_vers) VALUES ('[mrp]', '20180426a')");
    // With two rows the tool refuses both commands before writing. The LIKE '%hr%' count below
    // checks that admit-db hr did not reach either row.
    const std::vector<std::vector<std::string>> refused = {{"admit-db", "hr"}, {"set-version", "x"}};
    for (const auto& args : refused) {
        r = admin(args);
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find("holds 2 rows"), std::string::npos) << r.err;
    }
    EXPECT_EQ(adminScalar("SELECT COUNT(*) FROM pointsdb.deviv_db_list WHERE db_list LIKE '%hr%'"), "0");
}

TEST_F(AdminDb, DailyLoginIsAnOrdinaryAccountOnPrimaryAndReplicas) {
    // The binary log file and position are taken before setUpSite, so the events read below are
    // exactly those written while the site was set up.
    const db::RowSet binlog = adminConnection()->select("SHOW MASTER STATUS");
    setUpSite();
    // What replicates stays in the binary logs: the passwords go there as hashes only.
    std::string logged;
    const db::RowSet events = adminConnection()->select("SHOW BINLOG EVENTS IN '" + std::string(binlog.cell(0, 0)) +
                                                        "' FROM " + std::string(binlog.cell(0, 1)));
    // Column 5 of SHOW BINLOG EVENTS is Info, the statement text. The passwords for day 0 and day
    // 1 are then searched for in that text.
    for (std::size_t i = 0; i < events.rowCount(); ++i) logged += std::string(events.cell(i, 5)) + "\n";
    EXPECT_NE(logged.find("CREATE USER"), std::string::npos);
    for (long long day : {0, 1})
        EXPECT_EQ(logged.find(dailyLoginPair("", 1, clock_.now().plusSeconds(day * 86400)).pass), std::string::npos);
    adminExecute("INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name) VALUES ('101', '사원')");
    // The daily login is checked on the replicas too, so the inserted row must have replicated
    // first.
    waitForReplicas();

    for (const auto& host : {kPrimary, kReplica1, kReplica2}) {
        auto c = daily(host, 0, "zevidi");
        EXPECT_EQ(scalar(*c, "SELECT hr_po_name FROM zevidi.hr_position"), "사원") << host;
        EXPECT_EQ(scalar(*c, "SELECT db_list FROM pointsdb.deviv_db_list"), "[zevidi]") << host;
    }
    auto c = daily();
    // execute returns the number of affected rows. The daily account may write deviv_ver_real on
    // the primary.
    EXPECT_EQ(c->execute("UPDATE velabase.update_engine SET deviv_ver_real = '20180426a' "
                         "WHERE exe_name = 'codekeep.exe'"),
              1u);

    // Only what the registered program may do: reading the two code tables.
    struct Refusal {
        std::string host, sql;
        unsigned code;
    };
    // The expected codes are standard server errors. 1290 means read-only: the update is allowed
    // but the replica refuses it. 1142 is a table privilege denied, 1143 a column privilege
    // denied, and 1227 a privilege the account lacks.
    const Refusal refusals[] = {
        {kReplica1, "UPDATE velabase.update_engine SET deviv_ver_real = 'x'", 1290},
        {kReplica2, "UPDATE velabase.update_engine SET deviv_ver_real = 'x'", 1290},
        {kPrimary, "INSERT INTO zevidi.hr_duty (hr_du_code, hr_du_name) VALUES ('201', '팀장')", 1142},
        {kPrimary, "DELETE FROM zevidi.hr_position", 1142},
        {kPrimary, "SELECT COUNT(*) FROM zevidi.hr_members", 1142},
        {kPrimary, "UPDATE velabase.update_engine SET mngm_code = 'x'", 1143},
        {kPrimary, "SELECT COUNT(*) FROM mysql.global_priv", 1142},
        {kPrimary, "DELETE FROM pointsdb.deviv_db_list", 1142},
        {kPrimary, "DROP TABLE zevidi.hr_duty", 1142},
        {kPrimary, "CREATE TABLE zevidi.intruder (a INT)", 1142},
        {kPrimary, "SET GLOBAL max_connections = 60", 1227},
        {kPrimary, "CREATE USER 'intruder'@'127.%'", 1227},
        {kPrimary, "GRANT SELECT ON zevidi.hr_position TO 'intruder'@'127.%'", 1142},
        {kReplica1, "SET GLOBAL read_only = OFF", 1227},
    };
    // Each statement gets its own connection, so an earlier refusal cannot affect a later one.
    for (const auto& f : refusals) {
        auto conn = daily(f.host);
        EXPECT_EQ(errorOf(*conn, f.sql), f.code) << f.host << ": " << f.sql;
    }
    // The listed workstation only (this machine's default), no global privilege.
    const auto login = dailyLoginPair("", 1, clock_.now());
    EXPECT_EQ(adminScalar("SELECT CONCAT(Host, '|', JSON_VALUE(Priv, '$.access')) FROM mysql.global_priv "
                          "WHERE User = '" + db::Connection::escape(login.user) + "'"),
              "127.0.0.1|0");
    // Tomorrow's login is there already; the day after is not.
    EXPECT_NO_THROW(daily(kReplica2, 1));
    // Accounts exist for today and tomorrow only. Connecting with the day-2 login fails with
    // db::Error.
    EXPECT_THROW(daily(kPrimary, 2), db::Error);
}

TEST_F(AdminDb, TheGatewayStartsWithWhatTheToolSetUp) {
    // setUpSite prepares the registration, the admitted database and the daily accounts that
    // start() reads.
    setUpSite();
    // The gateway's lists come from the rows the tool wrote. host_.messages stays empty because
    // start() shows nothing to the user.
    EXPECT_EQ(start(), kSuccess);
    EXPECT_EQ(state().Tbl_SelDeViv_list, "[sel(zevidi-hr_position)][sel(zevidi-hr_duty)]");
    EXPECT_EQ(state().deviv_AccessDBStr, "[zevidi]");
    EXPECT_TRUE(host_.messages.empty());
    // deviv_ver_real is filled in by the gateway during start(), with the daily account's
    // column-only update right.
    EXPECT_EQ(column("deviv_ver_real"), "20180426a");

    // A session running over midnight: the next statement rebuilds the logins and runs with the
    // account the tool made for the next day.
    clock_.set({2026, 12, 13, 23, 59, 59});
    // The clock is at 23:59:59, so the first statement runs on day 2026-12-13. Advancing two
    // seconds puts the second statement at 00:00:01 on the next day.
    db::MemTable table("vtPosition");
    EXPECT_EQ(MySQL_Assign(conn_, query_, "SELECT hr_po_code FROM hr_position", table), "0");
    clock_.advance(2);
    EXPECT_EQ(MySQL_Assign(conn_, query_, "SELECT hr_po_code FROM hr_position", table), "0");
    // The day change is noticed on the statement itself. Private_Local_User switches to the login
    // for 2026-12-14, which setUpSite had already made.
    EXPECT_EQ(state().deviv_NowDayStr, "20261214");
    EXPECT_EQ(state().Private_Local_User, dailyLoginPair("", 1, clock_.now()).user);
    EXPECT_TRUE(host_.messages.empty());
}

TEST_F(AdminDb, ExpiredLoginsAreDroppedAndYesterdaysKept) {
    // admit-db runs first so that the accounts run has a database to grant on.
    ASSERT_EQ(admin({"admit-db", "zevidi"}).rc, 0);
    createAccount("clerk", "clerk-pw", {"SELECT ON zevidi.*"});
    // --days 0 makes only the current day's login, so each later run creates exactly one new day.
    ASSERT_EQ(admin({"accounts", "--days", "0"}).rc, 0);
    // This session is opened with the day-0 login and kept until the end, after that login has
    // been dropped.
    auto session = daily();   // a session of day 0 running over midnight

    clock_.advance(86400);
    Outcome r = admin({"accounts", "--days", "0"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // One day later the new day's login is created and nothing is dropped: yesterday's login is
    // kept for sessions that run over midnight.
    EXPECT_NE(r.out.find("1 created, 0 refreshed, 0 repaired, 0 dropped"), std::string::npos) << r.out;
    EXPECT_NO_THROW(daily(kPrimary, -1));

    // Two days on, the day-0 login is two days old and is the one login dropped.
    clock_.advance(86400);
    r = admin({"accounts", "--days", "0"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("1 created, 0 refreshed, 0 repaired, 1 dropped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("127.0.0.2, 127.0.0.3"), std::string::npos) << r.out;
    for (const auto& host : {kPrimary, kReplica1, kReplica2}) {
        EXPECT_THROW(daily(host, -2), db::Error) << host;
        EXPECT_NO_THROW(daily(host, -1)) << host;
        EXPECT_NO_THROW(daily(host, 0)) << host;
    }
    // clerk was made by createAccount, outside the daily scheme, and no run drops it.
    EXPECT_NO_THROW(connectAs("clerk", "clerk-pw"));
    // The session opened under the dropped day-0 login still answers a query.
    EXPECT_TRUE(scalar(*session, "SELECT 1")) << "a dropped account keeps its open sessions";
}

// Two workstations (loopback addresses bound as their source) and an unlisted third: wrong
// passwords from one block only its own entry; the unlisted one matches no account at all; the
// daily run unblocks, follows the list and drops what it no longer names.
TEST_F(AdminDb, DailyAccountsArePerWorkstationSoOneCannotBlockAnother) {
    // All three addresses are loopback addresses; they are bound as the client source through the
    // "bind=" connect option.
    const std::string ws1 = "127.0.5.10", ws2 = "127.0.5.11", unlisted = "127.0.6.1";
    // The workstation list goes into both the settings file and this process's settings, so
    // setUpSite makes one entry per workstation.
    auto settings = platform::siteSettings();
    settings.set("site.workstations", "[" + ws1 + "][" + ws2 + "]");
    writeSettings(settings, settingsFile_);
    platform::setSiteSettings(settings);
    setUpSite();
    const auto login = dailyLoginPair("", 1, clock_.now());
    // from() returns 0 on success, or the server's error code, so each attempt can be compared
    // with a single expected number.
    auto from = [&](const std::string& address, const std::string& password, const std::string& host = kPrimary) {
        try {
            connectAs(login.user, password, host, "velabase", {"bind=" + address});
            return 0u;
        } catch (const db::Error& e) {
            return e.code();
        }
    };
    // A login that matches no entry is checked against a stand-in the server picks among all
    // its accounts, so it may be told "blocked" when the pick is a blocked entry: either way
    // it is refused and counts against no real entry.
    auto refused = [](unsigned code) { return code == 1045u || code == 4150u; };
    EXPECT_EQ(adminScalar("SELECT GROUP_CONCAT(Host ORDER BY Host) FROM mysql.user WHERE User = " +
                          db::literal(login.user)),
              "127.0.0.1," + ws1 + "," + ws2)
        << "the workstations and the test gateway";
    for (const auto& host : {kPrimary, kReplica1}) {
        EXPECT_EQ(from(ws1, login.pass, host), 0u) << host;
        EXPECT_EQ(from(ws2, login.pass, host), 0u) << host;
        EXPECT_PRED1(refused, from(unlisted, login.pass, host)) << "no account for an unlisted address: " << host;
    }

    // The server's max_password_errors sets how many wrong passwords block an entry. It is read,
    // not assumed.
    const auto limit = std::stoi(*adminScalar("SELECT @@global.max_password_errors"));
    for (int i = 0; i < limit; ++i) EXPECT_EQ(from(ws1, "wrong", kPrimary), 1045u);
    // Wrong passwords from the unlisted address go two past the limit, yet ws2 still connects
    // afterwards, so no real entry was counted.
    for (int i = 0; i < limit + 2; ++i) EXPECT_PRED1(refused, from(unlisted, "wrong", kPrimary)) << "blocks nothing";
    // 4150 is the server's "blocked" error. ws1 now gets it even with the right password.
    EXPECT_EQ(from(ws1, login.pass, kPrimary), 4150u) << "its own entry is blocked";
    EXPECT_EQ(from(ws2, login.pass, kPrimary), 0u) << "the other workstation works on";
    EXPECT_PRED1(refused, from(unlisted, login.pass, kPrimary));

    // The daily run lifts the block and follows the list: ws2 gone, the entry dropped.
    settings.set("site.workstations", "[" + ws1 + "]");
    // Only the settings file is rewritten here. The accounts run that follows picks up the shorter
    // list from it.
    writeSettings(settings, settingsFile_);
    const Outcome r = admin({"accounts", "--days", "1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("for the workstations " + ws1 + ", 127.0.0.1"), std::string::npos) << r.out;
    // --days 1 covers two days, and ws2 had an entry for each, which gives 2 dropped. ws1's
    // entries are rewritten, which lifts the block.
    EXPECT_NE(r.out.find("2 dropped"), std::string::npos) << r.out;
    EXPECT_EQ(from(ws1, login.pass, kPrimary), 0u);
    EXPECT_PRED1(refused, from(ws2, login.pass, kPrimary));
}

TEST_F(AdminDb, RefreshTakesBackWhatALoginShouldNotHold) {
    setUpSite();
    const auto login = dailyLoginPair("", 1, clock_.now());
    // The grants below go to today's login at the gateway host, the only entry setUpSite made for
    // it.
    const std::string acct = "'" + db::Connection::escape(login.user) + "'@'127.0.0.1'";
    // Each grant is a right the login must not hold: a database-wide DROP, a global PROCESS with
    // GRANT OPTION, DELETE on a code table, and read, change or delete on the access records.
    adminExecute("GRANT DROP ON zevidi.* TO " + acct);
    adminExecute("GRANT PROCESS ON *.* TO " + acct + " WITH GRANT OPTION");
    adminExecute("GRANT DELETE ON zevidi.hr_position TO " + acct);
    adminExecute("GRANT SELECT, UPDATE, DELETE ON accesslog.gateway_events TO " + acct);
    adminExecute("GRANT SELECT ON accesslog.* TO " + acct);

    const Outcome r = admin({"accounts", "--days", "1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // There are two accounts, today's and tomorrow's. Only today's drifted, so it counts as
    // repaired and not as refreshed.
    EXPECT_NE(r.out.find("0 created, 1 refreshed, 1 repaired"), std::string::npos) << r.out;
    // "SELECT, DELETE" is taken back together: the drifted grant is removed as a whole, and the
    // permitted SELECT is granted again, as checked below.
    for (const char* drift : {"repaired: took back GRANT DROP ON `zevidi`.*",
                              "repaired: took back GRANT PROCESS ON *.*",
                              "repaired: took back GRANT SELECT, DELETE ON `zevidi`.`hr_position`"})
        EXPECT_NE(r.out.find(drift), std::string::npos) << drift << "\n" << r.out;
    // SHOW GRANTS shows the account's rights after the repair. Each check below looks for a right
    // by its text.
    const db::RowSet grants = adminConnection()->select("SHOW GRANTS FOR " + acct);
    std::string all;
    for (std::size_t i = 0; i < grants.rowCount(); ++i) all += std::string(grants.cell(i, 0)) + "\n";
    EXPECT_EQ(all.find("DROP"), std::string::npos) << all;
    EXPECT_EQ(all.find("PROCESS"), std::string::npos) << all;
    EXPECT_EQ(all.find("GRANT OPTION"), std::string::npos) << all;
    EXPECT_EQ(all.find("`zevidi`.*"), std::string::npos) << all;
    EXPECT_EQ(all.find("DELETE"), std::string::npos) << all;
    EXPECT_NE(all.find("GRANT SELECT ON `zevidi`.`hr_position`"), std::string::npos) << all;
    // The access records: add only.
    EXPECT_NE(all.find("GRANT INSERT ON `accesslog`.`gateway_events`"), std::string::npos) << all;
    EXPECT_EQ(all.find("`accesslog`.*"), std::string::npos) << all;
    EXPECT_EQ(all.find("UPDATE ON `accesslog`"), std::string::npos) << all;

    // Nothing to repair the next time.
    const Outcome again = admin({"accounts", "--days", "1"});
    // A second run finds no drift, so both accounts count as refreshed and none as repaired.
    EXPECT_NE(again.out.find("0 created, 2 refreshed, 0 repaired"), std::string::npos) << again.out;
}

TEST_F(AdminDb, RightsChangesReachTheDailyAccountsAtOnce) {
    setUpSite();
    // Success is judged by errorOf returning 0 for a read of hr_members, which setUpSite did not
    // grant.
    auto readsMembers = [&](const std::string& host) {
        return errorOf(*daily(host, 0, "zevidi"), "SELECT COUNT(*) FROM zevidi.hr_members") == 0;
    };
    EXPECT_FALSE(readsMembers(kPrimary));

    Outcome r = admin({"grant", "codekeep", "sel", "zevidi", "hr_members"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // grant updates the daily accounts at once: two accounts are checked and both changed, today's
    // and tomorrow's.
    EXPECT_NE(r.out.find("daily accounts in step: 2 checked, 2 changed"), std::string::npos) << r.out;
    waitForReplicas();
    EXPECT_TRUE(readsMembers(kPrimary));
    EXPECT_TRUE(readsMembers(kReplica2));
    // The day-1 login gains the right too. The "1" counts one row: the test inserted no hr_members
    // rows, so the single row seen is the writer's.
    EXPECT_TRUE(scalar(*daily(kPrimary, 1, "zevidi"), "SELECT COUNT(*) FROM zevidi.hr_members")) << "tomorrow's too";

    r = admin({"revoke", "codekeep", "sel", "zevidi", "hr_members"});
    ASSERT_EQ(r.rc, 0) << r.err;
    waitForReplicas();
    EXPECT_FALSE(readsMembers(kPrimary));
    EXPECT_FALSE(readsMembers(kReplica1));
    // The other grant stays after the revoke. "0" is the count of hr_position rows, and the read
    // itself succeeding is what the test checks.
    EXPECT_EQ(scalar(*daily(kPrimary, 0, "zevidi"), "SELECT COUNT(*) FROM zevidi.hr_position"), "0") << "kept";

    // A table that does not exist is granted to the program, and said.
    r = admin({"grant", "codekeep", "sel", "zevidi", "hr_bonus"});
    // The grant is still stored, and the warning names the primary's address.
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.err.find("warning: table zevidi.hr_bonus does not exist on 127.0.0.1"), std::string::npos) << r.err;
    // A later grant for a different table does not repeat the hr_bonus warning.
    r = admin({"grant", "codekeep", "sel", "zevidi", "hr_position"});
    EXPECT_EQ(r.err.find("hr_bonus"), std::string::npos) << "only the tables named are warned about: " << r.err;

    // The date suffix: every month's table that exists is covered; a new one with the daily run.
    struct DropMonths {
        // The tables are dropped both on construction and on destruction, so a table left from an
        // earlier run cannot leak in, and a failed check here cannot leave one behind.
        DropMonths() { drop(); }
        ~DropMonths() { drop(); }
        static void drop() { adminExecute("DROP TABLE IF EXISTS zevidi.pay_202612, zevidi.pay_202701"); }
    } months;
    adminExecute("CREATE TABLE zevidi.pay_202612 (a INT)");
    // The suffix 000000 stands for every month. The grant covers pay_202612, which exists now.
    ASSERT_EQ(admin({"grant", "codekeep", "sel", "zevidi", "pay_000000"}).rc, 0);
    EXPECT_EQ(errorOf(*daily(kPrimary, 0, "zevidi"), "SELECT a FROM zevidi.pay_202612"), 0u);
    adminExecute("CREATE TABLE zevidi.pay_202701 (a INT)");
    // A month table created after the grant is not covered yet (1142) until the next accounts run.
    EXPECT_EQ(errorOf(*daily(kPrimary, 0, "zevidi"), "SELECT a FROM zevidi.pay_202701"), 1142u);
    r = admin({"accounts", "--days", "1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Both day accounts gain pay_202701, so 2 repaired. The report also notes that hr_bonus still
    // has no table.
    EXPECT_NE(r.out.find("0 created, 0 refreshed, 2 repaired"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no table exists for [sel(zevidi-hr_bonus)]"), std::string::npos) << r.out;
    EXPECT_EQ(errorOf(*daily(kPrimary, 0, "zevidi"), "SELECT a FROM zevidi.pay_202701"), 0u);
}

class AdminSignIn : public AdminDb {
protected:
    // Two employees are inserted, so a set-password for one can be checked against the other's
    // row.
    void SetUp() override {
        AdminDb::SetUp();
        adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('E1001', '홍길동'), "
                     "('E1002', '김철수')");
    }
    Outcome setPassword(const std::string& code, const std::string& password) {
        // std::cin is pointed at an in-memory stream for the duration of the command.
        // --password-stdin then reads the password without a terminal, and the old buffer is put
        // back afterwards.
        std::istringstream in(password + "\n");
        std::streambuf* old = std::cin.rdbuf(in.rdbuf());
        Outcome r = admin({"set-password", code, "--password-stdin"});
        std::cin.rdbuf(old);
        // Both stdout and stderr are searched, so the password may appear in neither.
        EXPECT_EQ((r.out + r.err).find(password), std::string::npos) << "the password was printed";
        return r;
    }
    // A sign-in address for the given host, on the test port and database zevidi.
    static vela::ServerAddress at(const std::string& host) { return {host, dbPort(), "zevidi"}; }
};

TEST_F(AdminSignIn, SetPasswordEnrolsAnAccountThatReadsOnlyItsOwnName) {
    // The binary log position is taken before enrolment, so the search below sees only the events
    // the enrolment wrote.
    const db::RowSet binlog = adminConnection()->select("SHOW MASTER STATUS");
    // After replication, the enrolled employee signs in on all three servers, and the sign-in
    // returns the employee's name.
    const Outcome r = setPassword("E1001", "Pw-first-1");
    ASSERT_EQ(r.rc, 0) << r.err;
    waitForReplicas();
    for (const auto& host : {kPrimary, kReplica1, kReplica2})
        EXPECT_EQ(vela::signIn(at(host), "E1001", "Pw-first-1"), std::optional<std::string>("홍길동")) << host;

    // The server account is named emp_ followed by the code, and it takes the password that was
    // just set.
    auto self = connectAs("emp_E1001", "Pw-first-1", kPrimary, "zevidi");
    // hr_member_self returns one row, the account's own, even though hr_members holds two
    // employees.
    const db::RowSet rows = self->select("SELECT hr_m_code, hr_m_name FROM zevidi.hr_member_self");
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(rows.cell(0, 0), "E1001");
    // Each of these must fail: the base tables, the server's account tables, another employee's
    // password and creating accounts.
    for (const char* sql : {"SELECT * FROM zevidi.hr_members", "SELECT * FROM zevidi.hr_position",
                            "SELECT * FROM mysql.global_priv", "SELECT * FROM velabase.update_engine",
                            "SET PASSWORD FOR 'emp_E1002'@'127.%' = PASSWORD('x')",
                            "CREATE USER 'emp_X'@'127.%'"})
        EXPECT_NE(errorOf(*self, sql), 0u) << sql;

    // Only the hash travels: neither binary log holds the password.
    std::string logged;
    const db::RowSet events = adminConnection()->select("SHOW BINLOG EVENTS IN '" + std::string(binlog.cell(0, 0)) +
                                                        "' FROM " + std::string(binlog.cell(0, 1)));
    for (std::size_t i = 0; i < events.rowCount(); ++i) logged += std::string(events.cell(i, 5)) + "\n";
    // The binary log carries the ed25519 plugin name with the hash, but never the clear password.
    EXPECT_NE(logged.find("ed25519"), std::string::npos);
    EXPECT_EQ(logged.find("Pw-first-1"), std::string::npos) << logged;
}

TEST_F(AdminSignIn, ABlockedAccountIsToldSoAndSetPasswordLiftsTheBlock) {
    ASSERT_EQ(setPassword("E1001", "Pw-right-1").rc, 0);
    waitForReplicas();
    // The limit is read on kReplica1, where the wrong attempts are made.
    const auto limit = std::stoi(*scalar(*adminConnection(kReplica1), "SELECT @@global.max_password_errors"));
    // A wrong password returns nullopt, not an exception. Only a blocked account throws.
    for (int i = 0; i < limit; ++i) EXPECT_EQ(vela::signIn(at(kReplica1), "E1001", "pw-wrong"), std::nullopt);
    EXPECT_THROW(vela::signIn(at(kReplica1), "E1001", "Pw-right-1"), vela::SignInError);
    // The attempt is repeated inside try so the exception's message can be compared with
    // kMsgBlocked.
    try {
        vela::signIn(at(kReplica1), "E1001", "Pw-right-1");
    } catch (const vela::SignInError& e) {
        EXPECT_STREQ(e.what(), vela::kMsgBlocked);
    }
    // The count is the server's: the others still take the right password.
    EXPECT_EQ(vela::signIn(at(kReplica2), "E1001", "Pw-right-1"), std::optional<std::string>("홍길동"));

    // Setting the password again replicates and lifts the block on kReplica1. The old password
    // then fails there.
    ASSERT_EQ(setPassword("E1001", "Pw-reset-1").rc, 0);
    waitForReplicas();
    EXPECT_EQ(vela::signIn(at(kReplica1), "E1001", "Pw-reset-1"), std::optional<std::string>("홍길동"));
    EXPECT_EQ(vela::signIn(at(kReplica1), "E1001", "Pw-right-1"), std::nullopt);
}

TEST_F(AdminSignIn, RefusesCodesThatCannotBeAccountsAndServersThatCannotLimitGuesses) {
    // Each code is refused with rc 1 before any account is made: a trailing space, a quote, 22
    // characters, and a code absent from hr_members.
    const struct {
        const char* code;
        const char* says;
    } refused[] = {
        {"E1001 ", "cannot be a server account name"},
        {"E1'01", "cannot be a server account name"},
        {"E100123456789012345678", "longer than 20 characters"},
        {"E9999", "is not in zevidi.hr_members"},
    };
    for (const auto& c : refused) {
        const Outcome r = setPassword(c.code, "Pw-x-12345");
        EXPECT_EQ(r.rc, 1) << c.code;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.code << ": " << r.err;
    }
    // "emp\\_%" reaches the server as emp\_%, escaping LIKE's underscore wildcard, so only names
    // starting with emp_ are counted.
    EXPECT_EQ(adminScalar("SELECT COUNT(*) FROM mysql.user WHERE User LIKE 'emp\\_%'"), "0");

    // A replica without the plugin, one that sets no limit: nothing is enrolled, and the error
    // names what is missing. (Neither statement goes to a binary log.)
    struct Restore {
        // The member initializer saves the replica's limit. The destructor puts it back and
        // reinstalls the plugin if it is missing, so later tests find the replica as it was.
        std::string old = *scalar(*adminConnection(kReplica2), "SELECT @@global.max_password_errors");
        ~Restore() {
            auto c = adminConnection(kReplica2);
            c->execute("SET GLOBAL max_password_errors = " + old);
            if (scalar(*c, "SELECT COUNT(*) FROM information_schema.PLUGINS WHERE PLUGIN_NAME = 'ed25519'") == "0")
                c->execute("INSTALL SONAME 'auth_ed25519'");
        }
    } restore;
    const struct {
        const char* change;
        const char* says;
    } servers[] = {
        {"UNINSTALL SONAME 'auth_ed25519'",
         "server 127.0.0.3 does not load the ed25519 authentication plugin (start it with "
         "--plugin-load-add=auth_ed25519)"},
        {"SET GLOBAL max_password_errors = 4294967295", "server 127.0.0.3 has max_password_errors unset"},
    };
    // Each change is made on kReplica2 only, yet set-password fails with an error naming
    // 127.0.0.3.
    for (const auto& c : servers) {
        adminConnection(kReplica2)->execute(c.change);
        const Outcome r = setPassword("E1001", "Pw-x-12345");
        EXPECT_EQ(r.rc, 1) << c.change;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // No account appears on the primary either: the servers are checked before any account is
        // created.
        EXPECT_EQ(adminScalar("SELECT COUNT(*) FROM mysql.user WHERE User = 'emp_E1001'"), "0");
    }
}

TEST_F(AdminDb, OtherSelectorsAndDaysOnRequest) {
    ASSERT_EQ(admin({"admit-db", "zevidi"}).rc, 0);
    // --from 2027-02-28 with --days 1 covers two days. 2027 is not a leap year, so the second day
    // is 2027-03-01.
    const Outcome r = admin({"accounts", "--from", "2027-02-28", "--days", "1", "--mrp"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("for 2027-02-28 .. 2027-03-01"), std::string::npos) << r.out;
    // The count is one general rule plus four mrp rules, times two days: 5 × 2 = 10.
    EXPECT_NE(r.out.find("10 created"), std::string::npos) << r.out;   // general and four mrp rules, two days
    for (const auto& [sel, rule] : {std::pair<const char*, int>{"", 1}, {"mrp", 4}}) {
        const auto login = dailyLoginPair(sel, rule, {2027, 3, 1, 0, 0, 0});
        EXPECT_NO_THROW(connectAs(login.user, login.pass, kReplica1)) << sel;
    }
    // 2027-02-29 is not a date, so the run is refused.
    EXPECT_NE(admin({"accounts", "--from", "2027-02-29"}).rc, 0);
}

TEST_F(AdminDb, RefusesLooseSecretFilesAndReplicas) {
    // Site settings and admin file readable by others.
    chmod(settingsFile_.c_str(), 0644);
    Outcome r = admin({"register", "codekeep", "--manager", kDemoManagerCode});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("chmod 600 " + settingsFile_), std::string::npos) << r.err;
    // Mode 600 is restored before the next case, so only the admin file is loose there.
    chmod(settingsFile_.c_str(), 0600);

    const std::string loose = tmp_.file("admin.cnf");
    std::filesystem::copy_file(dbDir() + "/admin.cnf", loose);
    // 0640 is group-readable, and that alone is enough for the tool to ask for chmod 600.
    chmod(loose.c_str(), 0640);
    r = admin({"--admin-file", loose, "register", "codekeep", "--manager", kDemoManagerCode});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("chmod 600 " + loose), std::string::npos) << r.err;

    // An admin write on a replica would break replication.
    r = admin({"register", "codekeep", "--manager", kDemoManagerCode, "--host", kReplica1});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    // The replica refusal wrote nothing on the primary. waitForReplicas(10) then confirms that
    // replication is still running.
    EXPECT_EQ(adminScalar("SELECT COUNT(*) FROM velabase.update_engine"), "0");
    EXPECT_NO_THROW(waitForReplicas(10));
}

}  // namespace
