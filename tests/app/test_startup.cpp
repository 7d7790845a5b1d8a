// The window's creation and close against the launcher record: refused starts, the developer
// prompt, what is taken from the record, the title, and the slot given back at close.
#include <fcntl.h>
#include <sys/stat.h>

#include <QLocale>
#include <cstdlib>
#include <ctime>

#include "app_fixture.h"
#include "gateway/deviv.h"
#include "tests/support/support.h"

namespace {

using apptest::LauncherRecord;
using apptest::StartupTest;

// One refused start: the launcher record fields written before CreateForm (Main_Handle, menuclick,
// SvrConn), the single box expected, and what the record must hold after the close handler has
// run.
struct Refusal {
    const char* what;
    int mainHandle, menuclick, svrConn;
    const char* message;
    int menuclickAfter;   // what the record holds afterwards
    int slotCleared;      // slot given back by the close handler, 0 = none touched
};

class RefusedStart : public StartupTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedStart, ShowsItsMessageRunsTheCloseHandlerOnceAndEnds) {
    const Refusal& c = GetParam();
    LauncherRecord launcher(0);
    TVelaDllData& rec = launcher.rec;
    // Every slot held by some program, so that a touched slot shows.
    for (int s = 1; s <= 3; ++s) {
        *vela::slotHandle(rec, s) = 100 + s;
        setText(*vela::slotProgram(rec, s), "other.exe");
    }
    // These overwrite what LauncherRecord(0) put in the record. ProgramCount 3 matches the three
    // filled slots, so a second decrement would show as 1 rather than 2.
    rec.Main_Handle = c.mainHandle;
    rec.menuclick = c.menuclick;
    rec.SvrConn = c.svrConn;
    rec.ProgramCount = 3;

    CreateForm();

    // Exactly one box: the refusal message is the only text shown, with nothing asked before it.
    ASSERT_EQ(boxes.shown, std::vector<std::string>{c.message});
    EXPECT_TRUE(Application::Terminated());
    ASSERT_NE(Form1, nullptr);
    EXPECT_TRUE(Form1->closeHandled());
    EXPECT_EQ(rec.menuclick, c.menuclickAfter);
    EXPECT_EQ(rec.ProgramCount, 2) << "lowered exactly once";
    for (int s = 1; s <= 3; ++s) {
        const bool cleared = s == c.slotCleared;
        EXPECT_EQ(*vela::slotHandle(rec, s), cleared ? 0 : 100 + s) << "slot " << s;
        EXPECT_EQ(toText(*vela::slotProgram(rec, s)), cleared ? "" : "other.exe") << "slot " << s;
    }
    // Nothing of the record was taken over.
    EXPECT_EQ(mpst_code, "");
    EXPECT_EQ(svrconn, 0);

    Form1->Close();   // asking again does not run the close handler again
    EXPECT_EQ(rec.ProgramCount, 2);
}

// Read across the table. With Main_Handle 0, menuclick keeps its value (2 stays 2) and that slot
// is given back. With a handle present, menuclick ends as 0. Only an in-range reserved slot is
// cleared (1 in "no server"), while 0, 4 and -1 leave all three slots alone.
INSTANTIATE_TEST_SUITE_P(
    FailureTable, RefusedStart,
    ::testing::Values(Refusal{"no launcher, slot 2 reserved", 0, 2, 1, kMsgNoLauncher, 2, 2},
                      Refusal{"no reservation", 1, 0, 1, kMsgNoReservation, 0, 0},
                      Refusal{"no server", 1, 1, 0, kMsgNoServer, 0, 1},
                      Refusal{"slot 4", 1, 4, 1, kMsgTryLater, 0, 0},
                      Refusal{"negative slot", 1, -1, 1, kMsgTryLater, 0, 0}),
    [](const auto& info) {
        std::string n = info.param.what;
        // Parameter names may hold only letters, digits and underscores, so "no launcher, slot 2
        // reserved" becomes "no_launcher__slot_2_reserved". The cast keeps isalnum off negative
        // char values.
        for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// With the variable unset there is no record at all. VelaData stays null, yet the close handler
// still runs.
TEST_F(StartupTest, StartedByHandWithoutAnyRecordIsRefused) {
    unsetenv(kVelaRecordEnv);
    CreateForm();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kMsgNoLauncher});
    EXPECT_TRUE(Application::Terminated());
    EXPECT_TRUE(Form1->closeHandled());
    EXPECT_EQ(Form1->VelaData, nullptr);
}

// The second LauncherRecord argument comes out as svrconn: 2 selects database "zevidi2". "Z" is
// not the developer marker, so no confirmation is asked and PromptStr keeps it as written.
TEST_F(StartupTest, TakesTheSignedInEmployeeAndServerFromTheRecord) {
    LauncherRecord launcher(2, 2);
    setText(launcher.rec.prompt_ab, "Z");
    CreateForm();
    EXPECT_EQ(launcher.rec.menuclick, 0);
    EXPECT_EQ(mpst_code, "E1001");
    EXPECT_EQ(mpst_name, "홍길동");
    EXPECT_EQ(svrconn, 2);
    EXPECT_EQ(PromptStr, "Z");
    EXPECT_EQ(insertYn, "Y");
    EXPECT_EQ(editYn, "Y");
    EXPECT_EQ(modeInt, 0);
    EXPECT_EQ(Form1->ThisHandleNum, 2);
    EXPECT_EQ(Form1->db_zevidi.database, "zevidi2");
    EXPECT_EQ(Form1->db_zevidi.protocol, "mysql-5");
    EXPECT_FALSE(Form1->db_zevidi.connected());
    EXPECT_TRUE(boxes.confirmations.empty());
}

// Server 5 is stored in svrconn as given but selects no connection settings, so every field keeps
// its design value, for example database "zevidi" and port 0.
TEST_F(StartupTest, ServerOutsideOneToThreeKeepsTheDesignValues) {
    LauncherRecord launcher(1, 5);
    CreateForm();
    EXPECT_EQ(svrconn, 5);
    const db::Connection& c = Form1->db_zevidi;
    EXPECT_EQ(c.name(), "db_zevidi");
    EXPECT_EQ(c.hostName, "");
    EXPECT_EQ(c.database, "zevidi");
    EXPECT_EQ(c.user, "");
    EXPECT_EQ(c.password, "");
    EXPECT_EQ(c.port, 0u);
    EXPECT_EQ(c.protocol, "mysql-5");
    EXPECT_EQ(c.properties, std::vector<std::string>{"codepage=utf8"});
}

// One developer-prompt case: the employee code and prompt_ab written to the record, the answers
// queued for the confirmation box, whether the box must come up, and PromptStr afterwards.
struct Prompt {
    const char* code;
    const char* marker;
    std::deque<bool> answers;
    bool asked;
    const char* promptAfter;
};

class DeveloperPrompt : public StartupTest, public ::testing::WithParamInterface<Prompt> {};

TEST_P(DeveloperPrompt, OnlyTheDeveloperWithTheMarkerIsAsked) {
    const Prompt& p = GetParam();
    LauncherRecord launcher(1);
    setText(launcher.rec.mpst_code, p.code);
    setText(launcher.rec.prompt_ab, p.marker);
    boxes.answers = p.answers;
    CreateForm();
    if (p.asked) {
        ASSERT_FALSE(boxes.shown.empty());
        EXPECT_EQ(boxes.shown.front(), kMsgDebugPrompt) << "asked before anything else is shown";
        EXPECT_EQ(boxes.confirmations, std::vector<std::string>{kMsgDebugPrompt});
    } else {
        EXPECT_TRUE(boxes.confirmations.empty());
    }
    EXPECT_EQ(PromptStr, p.promptAfter);
}

// Only kDeveloper with kMarker is asked: No clears PromptStr and Yes gives "D". Another employee
// with the marker gets "D" without a question, and any other marker is kept as written.
INSTANTIATE_TEST_SUITE_P(Cases, DeveloperPrompt,
                         ::testing::Values(Prompt{apptest::kDeveloper, apptest::kMarker, {false}, true, ""},
                                           Prompt{apptest::kDeveloper, apptest::kMarker, {true}, true, "D"},
                                           Prompt{"E1001", apptest::kMarker, {}, false, "D"},
                                           Prompt{apptest::kDeveloper, "X", {}, false, "X"},
                                           Prompt{apptest::kDeveloper, "", {}, false, ""}));

// The executable's time is set to a known one for the test and put back afterwards (the
// build compares it with its inputs).
TEST_F(StartupTest, TitleCarriesTheBuildTimeOfTheExecutable) {
    const std::string exe = Application::ExeName();
    struct stat st {};
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    // The destructor puts back the original access and modification times even when an ASSERT
    // below returns from the test early.
    struct Restore {
        std::string path;
        timespec times[2];
        ~Restore() { utimensat(AT_FDCWD, path.c_str(), times, 0); }
    } restore{exe, {st.st_atim, st.st_mtim}};
    // The timestamp is 13 seconds past the minute, so the expected 12 in the title shows the
    // rounding down to an even second.
    const timespec fixed[2] = {{1525282813, 0}, {1525282813, 0}};   // 2018-05-02 17:40:13 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, exe.c_str(), fixed, 0), 0);
    {
        testsupport::ScopedEnv utc("TZ", "UTC");
        tzset();
        // German separators are "." for the date and ":" for the time, which gives 2018.05.02.
        // TZ=UTC with tzset pins the hour at 17.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        LauncherRecord launcher(1);
        CreateForm();
        QLocale::setDefault(QLocale::system());
    }
    // The ScopedEnv has put TZ back by here, and tzset makes the C library read it again so later
    // tests see the machine's zone.
    tzset();
    EXPECT_EQ(Form1->windowTitle().toStdString(), "HR인사코드정보 (Build: 2018.05.02 17:40:12)");
}

TEST(BuildTitle, FormatsWithTheUsersSeparatorsAndEvenSeconds) {
    {
        testsupport::ScopedEnv utc("TZ", "UTC");
        tzset();
        const std::time_t t = 1525282813;   // 2018-05-02 17:40:13 UTC
        // Seconds drop to the even value at or below them: 13 and 12 both show as 12, and
        // 946684799 (23:59:59 on the last day of 1999) shows 58. The separators appear exactly as
        // passed.
        EXPECT_EQ(buildTitle(kCaption, t, "-", ":"), "HR인사코드정보 (Build: 2018-05-02 17:40:12)");
        EXPECT_EQ(buildTitle(kCaption, t - 1, "/", "."), "HR인사코드정보 (Build: 2018/05/02 17.40.12)");
        EXPECT_EQ(buildTitle("X", 946684799, ".", ":"), "X (Build: 1999.12.31 23:59:58)");
    }
    tzset();
}

TEST(BuildTitle, SeparatorsFollowTheLocale) {
    struct Case {
        QLocale locale;
        const char* date;
        const char* time;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "/", ":"},
        {QLocale(QLocale::German, QLocale::Germany), ".", ":"},
        {QLocale(QLocale::Finnish, QLocale::Finland), ".", "."},
    };
    // QLocale::setDefault is process-wide, so each case sets it before asking. The reset after the
    // loop keeps later tests on the system locale.
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(userDateSeparator(), c.date) << c.locale.name().toStdString();
        EXPECT_EQ(userTimeSeparator(), c.time) << c.locale.name().toStdString();
    }
    QLocale::setDefault(QLocale::system());
}

}  // namespace

namespace {

TEST_F(StartupTest, GatewayStopDuringCreationClosesOnceAfterTheCreationHandler) {
    LauncherRecord launcher(3);
    setText(launcher.rec.mpst_code, apptest::kDeveloper);
    setText(launcher.rec.prompt_ab, apptest::kMarker);
    // The gateway's stop arrives while the creation handler is still running.
    bool closedTooEarly = false;
    // The hook runs while the debug prompt is up, that is, inside CreateForm. The stop is
    // requested there, and closeHandled is read at that moment; it must still be false then.
    boxes.whileOpen = [&](const std::string& text) {
        if (text != kMsgDebugPrompt) return;
        vela_sql_deviv::host().requestTerminate();
        closedTooEarly = Form1->closeHandled();
    };
    CreateForm();
    EXPECT_FALSE(closedTooEarly) << "there is no main window while it is being created";
    EXPECT_TRUE(Application::Terminated());
    EXPECT_TRUE(Form1->closeHandled());
    EXPECT_EQ(insertYn, "Y") << "the creation handler ran to its end";
    EXPECT_EQ(launcher.rec.ProgramCount, 0) << "lowered exactly once";
    EXPECT_TRUE(vela::slotFree(launcher.rec, 3));
}

TEST_F(StartupTest, RefusedRunEndsWithoutEnteringTheMessageLoop) {
    unsetenv(kVelaRecordEnv);
    // Were the loop entered, nothing would end it and the test would time out.
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{kMsgNoLauncher});
    EXPECT_EQ(Form1, nullptr);
}

}  // namespace
