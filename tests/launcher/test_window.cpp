// The launcher's window over real child programs: the slots as they fill and empty, the
// refused fourth start, and closing with programs still running.
#include <signal.h>
#include <unistd.h>

#include <QPushButton>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "launcher/launcher.h"
#include "launcher/window.h"
#include "tests/launcher/loopback_session.h"
#include "tests/support/qt_env.h"
#include "tests/support/support.h"

namespace {

using launchertest::loopbackSession;

// Each test gets a fresh registry file in its own temporary folder, and SetUp exports it before
// open() runs, so the launcher and every child it starts use that same file.
class LauncherWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry_ = tmp_.file("registry");
        setenv("CODEKEEP_REGISTRY", registry_.c_str(), 1);   // the children's registry too
        open(FAKE_CHILD);
    }
    // A launcher of program with its window, in place of the one before.
    void open(const std::string& program) {
        // The old window is destroyed before its launcher is replaced, because the window was
        // built over that launcher.
        window_.reset();
        launcher_ = std::make_unique<vela::Launcher>(loopbackSession(), program, log_);
        launcher_->registryPath = registry_;
        launcher_->handOverTimeout = std::chrono::seconds(5);
        window_ = std::make_unique<vela::LauncherWindow>(*launcher_, log_, QStringLiteral("홍길동[E1001]"));
        // The confirm hook is replaced so that each question is recorded in asked_ and answered
        // with answer_, which lets a test choose the reply and check what was asked.
        window_->confirm = [this](const QString& q) {
            asked_ << q;
            return answer_;
        };
        window_->show();
    }
    void TearDown() override {
        window_.reset();
        launcher_.reset();
        unsetenv("CODEKEEP_REGISTRY");
    }

    // Children start and die on their own schedule, so this polls for up to 10 seconds, calling
    // refresh() before each comparison, and returns what waitFor reports.
    bool settlesTo(const QStringList& want) {
        return testsupport::waitFor([&] {
            window_->refresh();
            return window_->slotTexts() == want;
        }, std::chrono::seconds(10));
    }
    // Builds the text of an occupied slot from the start order: taken(2, 1) with a second started
    // pid of 4321 gives "2: " plus the key plus " (4321)".
    QString taken(int slot, int index) const {
        return QStringLiteral("%1: %2 (%3)")
            .arg(slot)
            .arg(launchertest::kFakeChildKey)
            .arg(launcher_->startedPids().at(index));
    }
    QPushButton* startButton() { return window_->findChild<QPushButton*>("btnStart"); }

    testsupport::TempDir tmp_;
    std::string registry_;
    std::ostringstream log_;
    std::unique_ptr<vela::Launcher> launcher_;
    std::unique_ptr<vela::LauncherWindow> window_;
    QStringList asked_;
    bool answer_ = false;
};

// The button click is the first start and the two startProgram calls fill slots 2 and 3; once all
// three are taken the button is disabled.
TEST_F(LauncherWindowTest, SlotsFillAndTheFourthStartIsRefusedInTheWindow) {
    EXPECT_EQ(window_->slotTexts(), (QStringList{"1: 비어 있음", "2: 비어 있음", "3: 비어 있음"}));
    ASSERT_TRUE(startButton()->isEnabled());
    startButton()->click();
    ASSERT_TRUE(window_->startProgram());
    ASSERT_TRUE(window_->startProgram());
    EXPECT_TRUE(settlesTo({taken(1, 0), taken(2, 1), taken(3, 2)})) << window_->slotTexts().join('|').toStdString();
    EXPECT_FALSE(startButton()->isEnabled());

    // A fourth start returns false, shows the all-slots-taken message, and leaves three programs
    // running.
    EXPECT_FALSE(window_->startProgram());
    EXPECT_EQ(window_->message(), QString::fromUtf8(vela::kMsgAllSlotsTaken));
    EXPECT_EQ(launcher_->running(), 3);

    // A program that died: its slot is taken back and shown free, and can be started again.
    kill(launcher_->startedPids()[1], SIGKILL);
    EXPECT_TRUE(settlesTo({taken(1, 0), "2: 비어 있음", taken(3, 2)}));
    EXPECT_TRUE(startButton()->isEnabled());
    ASSERT_TRUE(window_->startProgram());
    EXPECT_TRUE(window_->message().isEmpty());
    // The fourth started pid, index 3, lands in the freed slot 2 while slots 1 and 3 keep their
    // programs, and the earlier refusal message is cleared.
    EXPECT_TRUE(settlesTo({taken(1, 0), taken(2, 3), taken(3, 2)}));
}

// Refusing the question keeps the window open and the program running, with exactly one question
// asked. Accepting it closes the window and stops the program.
TEST_F(LauncherWindowTest, ClosingAsksFirstWhileProgramsRun) {
    ASSERT_TRUE(window_->startProgram());
    ASSERT_TRUE(settlesTo({taken(1, 0), "2: 비어 있음", "3: 비어 있음"}));

    answer_ = false;
    EXPECT_FALSE(window_->close());
    EXPECT_EQ(asked_, QStringList{QString::fromUtf8(vela::kMsgQuitWithPrograms)});
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(launcher_->running(), 1);

    answer_ = true;
    EXPECT_TRUE(window_->close());
    EXPECT_EQ(launcher_->running(), 0);
    EXPECT_EQ(launcher_->record().ProgramCount, 0);   // the program gave its slot back itself
    EXPECT_TRUE(vela::slotFree(launcher_->record(), 1));
}

// With nothing running, close() succeeds without calling the confirm hook.
TEST_F(LauncherWindowTest, ClosesWithoutAskingWhenNothingRuns) {
    EXPECT_TRUE(window_->close());
    EXPECT_TRUE(asked_.isEmpty());
}

// A path inside the temporary folder that was never created cannot start: the message names it and
// all slots stay free.
TEST_F(LauncherWindowTest, ProgramThatCannotStartIsShown) {
    open(tmp_.file("no-such-program"));
    EXPECT_FALSE(window_->startProgram());
    EXPECT_TRUE(window_->message().contains("no-such-program")) << window_->message().toStdString();
    EXPECT_EQ(window_->slotTexts(), (QStringList{"1: 비어 있음", "2: 비어 있음", "3: 비어 있음"}));
}

}  // namespace
