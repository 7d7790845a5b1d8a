#pragma once
// The code window started for real: test servers with the day's account, the gateway's
// secrets, this executable registered with read rights and handed over by the launcher, and
// a launcher record made with the real record library. The window is created as the program
// creates it, shown and activated, which runs its first inquiry.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <optional>
#include <string>
#include <vector>

#include "app/CodeGrid.h"
#include "app/MemTableModel.h"
#include "app_fixture.h"
#include "formutils/WNumEdit.h"
#include "formutils/zevidi_utils.h"
#include "site/cipher.h"
#include "site/credentials.h"
#include "site/site.h"
#include "site/state.h"
#include "platform/addresses.h"
#include "platform/clock.h"
#include "tests/support/fixed_clock.h"
#include "platform/registry.h"
#include "tests/support/support.h"

namespace apptest {

inline const char* const kHandOverKey = "\\\xE2\x93\x94vela\\Handle";
inline const std::string kAllTables = "[sel(zevidi-hr_position)][sel(zevidi-hr_duty)][sel(zevidi-hr_members)]";

// Everything the gateway needs on this machine for the program to start and read. Not a
// test fixture, so that benchmarks can use it too.
class WindowSite {
public:
    explicit WindowSite(const std::string& readRights = kAllTables)
        : registryEnv_("CODEKEEP_REGISTRY", tmp_.file("registry")) {
        testsupport::resetDatabase();
        auto settings = vela_sql_deviv::generateSecrets();
        settings.set("servers.port", std::to_string(testsupport::dbPort()));
        settings.set("developer.code", kDeveloper);
        settings.set("developer.prompt", kMarker);
        testsupport::addDemoManager(settings);
        platform::setSiteSettings(settings);
        platform::setClock(&clock_);
        platform::setAddressSource(&addresses_);
        vela_sql_deviv::state().reset();

        const auto login = vela_sql_deviv::dailyLoginPair("", 1, clock_.now());
        testsupport::createAccount(login.user, login.pass,
                                   {"SELECT, INSERT, UPDATE, DELETE ON zevidi.*",
                                    "SELECT, UPDATE ON velabase.update_engine", "SELECT ON pointsdb.deviv_db_list",
                                    "INSERT ON accesslog.gateway_events"});
        testsupport::adminExecute(
            "INSERT INTO pointsdb.deviv_db_list (db_list, chk_vers) VALUES ('[zevidi]', '20180426a')");
        registerProgram(readRights);
        platform::Registry().writeString(kHandOverKey, programName(), "[127.0.0.1][127.0.0.2][127.0.0.3]");
    }
    ~WindowSite() {
        platform::setClock(nullptr);
        platform::setAddressSource(nullptr);
        vela_sql_deviv::state().reset();
    }
    WindowSite(const WindowSite&) = delete;
    WindowSite& operator=(const WindowSite&) = delete;

    // The name under which the gateway knows this executable.
    static std::string programName() { return vela_sql_deviv::ProExeNameOf(Application::ExeName()); }

    static void registerProgram(const std::string& readRights) {
        const std::string exe = programName();
        const std::string letter(1, vela_sql_deviv::site().checkLetter(exe).value());
        const std::string sel = readRights.empty()
                                    ? std::string()
                                    : "," + vela_sql_deviv::Encrypt(readRights, vela_sql_deviv::PermissionKey());
        auto q = [](const std::string& s) { return db::literal(s); };
        testsupport::adminExecute(
            "REPLACE INTO velabase.update_engine (exe_name, mngm_code, ins_tbl, upd_tbl, del_tbl, sel_tbl, chk_svr, "
            "svr_id, deviv_ver, deviv_ver_real) VALUES (" +
            q(exe) + "," + q(vela_sql_deviv::kDemoManagerCode) + ",'','',''," + q(sel) + "," + q(letter) +
            ",'0','20180426a','')");
        testsupport::waitForReplicas();
    }

    testsupport::FixedClock clock_{{2026, 12, 13, 10, 0, 0}};

private:
    testsupport::TempDir tmp_;
    testsupport::ScopedEnv registryEnv_;
    platform::FixedAddresses addresses_{{"127.0.5.10"}};
};

// A code row as the tests write it; empty optionals are stored as NULL.
struct Code {
    std::string code, name, ename;
    std::string extra;   // months (position) or executive flag "A"/"B" (duty)
    std::string useYn = "Y";
    std::string changer = "2018000001";
    std::string changedAt = "2024-02-19 16:20:05";
};

inline std::string quoted(const std::string& s) { return db::literal(s); }

inline void insertPosition(const Code& c) {
    testsupport::adminExecute("INSERT INTO zevidi.hr_position (hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, "
                              "hr_use_yn, mpst_code, p_day) VALUES (" +
                              quoted(c.code) + "," + quoted(c.name) + "," + quoted(c.ename) + "," +
                              (c.extra.empty() ? "NULL" : c.extra) + "," + quoted(c.useYn) + "," + quoted(c.changer) +
                              "," + quoted(c.changedAt) + ")");
}

inline void insertDuty(const Code& c) {
    testsupport::adminExecute("INSERT INTO zevidi.hr_duty (hr_du_code, hr_du_name, hr_du_ename, hr_du_ab, hr_use_yn, "
                              "mpst_code, p_day) VALUES (" +
                              quoted(c.code) + "," + quoted(c.name) + "," + quoted(c.ename) + "," + quoted(c.extra) +
                              "," + quoted(c.useYn) + "," + quoted(c.changer) + "," + quoted(c.changedAt) + ")");
}

inline void insertMember(const std::string& code, const std::string& name) {
    testsupport::adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES (" + quoted(code) + "," +
                              quoted(name) + ")");
}

// A few codes of each table, in use and out of use, with the changers' names.
inline void insertSampleCodes() {
    insertMember("2018000001", "김민준");
    insertMember("2019000042", "이서연");
    insertPosition({"P01", "사장", "President", "0", "Y", "2018000001", "2018-05-02 09:00:00"});
    insertPosition({"P06", "부장", "General Manager", "48", "Y", "2019000042", "2022-01-10 14:30:00"});
    insertPosition({"P10", "주임", "Senior Staff", "24", "N", "2019000042", "2023-07-01 09:05:44"});
    insertDuty({"D01", "대표이사", "CEO", "B", "Y", "2018000001", "2018-05-02 09:00:00"});
    insertDuty({"D04", "팀장", "Team Leader", "A", "Y", "2019000042", "2021-03-02 10:20:00"});
    insertDuty({"D07", "공장장", "Plant Manager", "B", "N", "2018000001", "2023-07-01 09:10:00"});
    testsupport::waitForReplicas();
}

// Each test: a fresh site, a fresh run of the window unit and a launcher record for slot 1
// on server 1.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        site_.emplace(readRights());
        resetUnit1State();
        Application::Reset();
        setDialogs(&boxes);
        InstallGatewayHost();
        launcher_.emplace(1, 1);
        setText(launcher_->rec.DBName_1st, "zevidi");
    }
    void TearDown() override {
        DestroyForm();
        setDialogs(nullptr);
        Application::Reset();
        launcher_.reset();
        site_.reset();
    }
    virtual std::string readRights() const { return kAllTables; }

    // Creates the window as the program does, shows and activates it (which lists the codes).
    void startWindow() {
        CreateForm();
        ASSERT_NE(Form1, nullptr);
        ASSERT_FALSE(Application::Terminated()) << "start refused; shown: " << shownText();
        form = Form1;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        QApplication::processEvents();
    }

    std::string shownText() const {
        std::string all;
        for (const auto& s : boxes.shown) all += "[" + s + "]";
        return all;
    }

    // The user picks a page by clicking its tab.
    void choosePage(int index) {
        QTabBar* bar = form->PageControl1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_EQ(form->PageControl1->currentIndex(), index);
    }
    // The user picks a condition in the drop-down list.
    void chooseCondition(int index) {
        form->cbCondUseYn->setCurrentIndex(index);
        emit form->cbCondUseYn->activated(index);
    }
    // Text of a grid cell as the grid shows it.
    static std::string cell(CodeGrid* grid, int row, int column) {
        return grid->model()->index(row, column).data().toString().toStdString();
    }
    static std::vector<std::string> columnTexts(CodeGrid* grid, int column) {
        std::vector<std::string> out;
        for (int r = 0; r < grid->model()->rowCount(); ++r) out.push_back(cell(grid, r, column));
        return out;
    }
    // Clicks a grid cell.
    static void clickCell(CodeGrid* grid, int row, int column) {
        const QRect r = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    }
    QWidget* focused() const { return QApplication::focusWidget(); }

    std::optional<WindowSite> site_;
    std::optional<LauncherRecord> launcher_;
    RecordingDialogs boxes;
    TForm1* form = nullptr;
};

}  // namespace apptest
