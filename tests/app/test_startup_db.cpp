// Ends of a run that started for real (gateway started, window shown): the gateway's stop
// after the start, and the user's own ways of closing the window.
#include <QTest>
#include <QToolButton>

#include "gateway/deviv.h"
#include "window_fixture.h"

namespace {

using apptest::LauncherRecord;
using apptest::WindowTest;

TEST_F(WindowTest, GatewayStopAfterStartClosesTheWindow) {
    startWindow();
    ASSERT_TRUE(form->isVisible());
    ASSERT_FALSE(form->closeHandled());
    vela_sql_deviv::host().requestTerminate();
    EXPECT_TRUE(Application::Terminated());
    EXPECT_TRUE(form->closeHandled());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(launcher_->rec.ProgramCount, 0);
    EXPECT_TRUE(vela::slotFree(launcher_->rec, 1));
}

// Esc, the close button and the window's own close: each gives the slot back and lowers the
// count once, without ending the run on its own (the last window closed does that).
TEST_F(WindowTest, NormalCloseGivesTheSlotBackAndLowersTheCount) {
    const std::function<void(TForm1*)> closes[] = {
        [](TForm1* f) { QTest::keyClick(f, Qt::Key_Escape); },
        [](TForm1* f) { f->btnClose->click(); },
        [](TForm1* f) { f->close(); },
    };
    for (int slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        launcher_.reset();
        launcher_.emplace(0);
        setText(launcher_->rec.DBName_1st, "zevidi");
        TVelaDllData& rec = launcher_->rec;
        for (int s = 1; s < slot; ++s) ASSERT_EQ(vela::reserveSlot(rec, "other.exe"), s);
        rec.menuclick = 0;
        ASSERT_EQ(vela::reserveSlot(rec, "codekeep.exe"), slot);
        platform::Registry().writeString(apptest::kHandOverKey, apptest::WindowSite::programName(),
                                         "[127.0.0.1][127.0.0.2][127.0.0.3]");
        vela_sql_deviv::state().reset();
        const int before = rec.ProgramCount;

        startWindow();
        ASSERT_EQ(form->ThisHandleNum, slot);
        ASSERT_NE(*vela::slotHandle(rec, slot), 0);
        closes[slot - 1](form);
        EXPECT_TRUE(form->closeHandled());
        EXPECT_FALSE(Application::Terminated()) << "a user's close is not the gateway's stop";
        EXPECT_EQ(*vela::slotHandle(rec, slot), 0);
        EXPECT_EQ(vela::slotProgram(rec, slot)->len, 0);
        EXPECT_EQ(rec.ProgramCount, before - 1);
        for (int s = 1; s < slot; ++s) EXPECT_FALSE(vela::slotFree(rec, s)) << "other slot " << s;
        EXPECT_TRUE(boxes.shown.empty()) << shownText();
        DestroyForm();
        resetUnit1State();
        Application::Reset();
    }
}

}  // namespace
