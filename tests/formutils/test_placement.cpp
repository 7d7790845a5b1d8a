// Placement of the main window: top of the screen and centred across, or centred on the
// screen when the window is wider than it.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "formutils/zevidi_utils.h"
#include "tests/support/qt_env.h"

using namespace zevidi_utils;

namespace {

// Worked rows: wide_screen gives x = (1920 − 1280) / 2 = 320 at the top; an odd rest rounds down,
// (1283 − 1280) / 2 = 1; the narrow screen centres both ways, (1024 − 1280) / 2 = −128 and (768 −
// 740) / 2 = 14; the second screen adds its origin, 1920 + 160 = 2080 and y 100.
TEST(SetMainPosition, TopCentredOrCentredWhenTooWide) {
    const struct {
        const char* name;
        QRect screen;
        QSize form;
        QPoint pos;
    } cases[] = {
        {"wide_screen", {0, 0, 1920, 1080}, {1280, 740}, {320, 0}},
        {"exact_fit", {0, 0, 1280, 1024}, {1280, 740}, {0, 0}},
        {"odd_rest_rounds_down", {0, 0, 1281, 1024}, {1280, 740}, {0, 0}},
        {"odd_rest_three", {0, 0, 1283, 1024}, {1280, 740}, {1, 0}},
        {"narrow_screen_centres", {0, 0, 1024, 768}, {1280, 740}, {-128, 14}},
        {"second_screen", {1920, 100, 1600, 900}, {1280, 740}, {2080, 100}},
    };
    for (const auto& c : cases) {
        QWidget form;
        form.resize(c.form);
        Set_MainPosition(&form, c.screen);
        EXPECT_EQ(form.pos(), c.pos) << c.name;
        EXPECT_EQ(form.size(), c.form) << c.name;
    }
}

TEST(SetMainPosition, UsesTheFormsScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget form;
    // The 101 spare pixels halve to 50 after rounding down, from the screen's own origin.
    form.resize(screen.width() - 101, 100);
    Set_MainPosition(&form);
    EXPECT_EQ(form.pos(), QPoint(screen.x() + 50, screen.y()));
}

TEST(SetMainPosition, NullFormIsIgnored) {
    // Passes by returning without a crash; there is nothing to check afterwards.
    Set_MainPosition(nullptr);
    Set_MainPosition(nullptr, QRect(0, 0, 100, 100));
}

}  // namespace
