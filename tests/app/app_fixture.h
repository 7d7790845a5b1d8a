#pragma once
// Shared pieces of the program's GUI tests: one QApplication for the test run, a launcher
// record made with the real record library, and a fresh run of the window unit per test.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "tests/support/recording_dialogs.h"
#include "app/Program.h"
#include "app/Unit1.h"
#include "record/vela_record.h"
#include "platform/settings.h"
#include "tests/support/qt_env.h"

namespace apptest {

inline constexpr const char* kDeveloper = "D20180001";
inline constexpr const char* kMarker = "D";

// A launcher's record as the launcher fills it before it starts the program in `slot`.
struct LauncherRecord {
    vela::RecordOwner owner;
    TVelaDllData& rec = owner.data();

    explicit LauncherRecord(int slot = 1, int server = 1) {   // slot 0: none reserved
        rec.Main_Handle = 4242;
        rec.SvrConn = server;
        const char* hosts[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
        ShortText* host[] = {&rec.DBHost_1st, &rec.DBHost_2nd, &rec.DBHost_3rd};
        ShortText* name[] = {&rec.DBName_1st, &rec.DBName_2nd, &rec.DBName_3rd};
        ShortText* login[] = {&rec.DBLogin_1st, &rec.DBLogin_2nd, &rec.DBLogin_3rd};
        ShortText* pass[] = {&rec.DBPassword_1st, &rec.DBPassword_2nd, &rec.DBPassword_3rd};
        for (int i = 0; i < 3; ++i) {
            setText(*host[i], hosts[i]);
            setText(*name[i], "zevidi" + std::to_string(i + 1));
            setText(*login[i], "login" + std::to_string(i + 1));
            setText(*pass[i], "secret" + std::to_string(i + 1));
        }
        setText(rec.mpst_code, "E1001");
        setText(rec.mpst_name, "홍길동");
        setText(rec.prompt_ab, "");
        // Reserved as the launcher does: the program's name in the slot, the slot in menuclick.
        if (slot != 0) {
            if (ShortText* name = vela::slotProgram(rec, slot)) setText(*name, "codekeep.exe");
            rec.menuclick = slot;
            rec.ProgramCount += 1;
        }
        setenv(kVelaRecordEnv, owner.name().c_str(), 1);
    }
    ~LauncherRecord() { unsetenv(kVelaRecordEnv); }
};

// Each test is a fresh run of the program in this process.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = std::filesystem::temp_directory_path() / ("codekeep-app-" + std::to_string(getpid()));
        std::filesystem::create_directories(tmp_);
        setenv("CODEKEEP_REGISTRY", (tmp_ / "registry").c_str(), 1);
        platform::setSiteSettings(platform::SiteSettings::parse(std::string("developer.code = ") + kDeveloper +
                                                                "\ndeveloper.prompt = " + kMarker + "\n"));
        resetUnit1State();
        Application::Reset();
        setDialogs(&boxes);
        InstallGatewayHost();
    }
    void TearDown() override {
        DestroyForm();
        setDialogs(nullptr);
        Application::Reset();
        std::filesystem::remove_all(tmp_);
    }
    // Creates the window as the main program flow does; when the start went through, the
    // window is closed again as the user would.
    void startAndClose() {
        CreateForm();
        if (Form1 && !Application::Terminated()) Form1->Close();
    }

    RecordingDialogs boxes;
    std::filesystem::path tmp_;
};

}  // namespace apptest
