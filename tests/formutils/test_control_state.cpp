// Enabled state, read-only state and colour that setObjEnable gives each class group for
// every mode and input kind.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <functional>
#include <map>

#include "formutils/WNumEdit.h"
#include "formutils/zevidi_utils.h"
#include "tests/support/qt_env.h"

using namespace zevidi_utils;

namespace {

// Expected effect, three letters: enabled (E/D), colour (W white, Y pale yellow, G light grey),
// memo read-only (R read-only, W writable); '-' means left as it was.
using Effect = const char*;

// Effects per group, in the order: modes 0 and 3 (any kind); mode 1 kinds 0, 1, 2;
// mode 2 kinds 0, 1, 2, 3.
struct GroupRules {
    // edit3 is read only for kind 3 in mode 2; in mode 1, kind 3 falls to reg2.
    Effect view, reg0, reg1, reg2, edit0, edit1, edit2, edit3;
};

// Keys are the group names used in kControls. The all-dash "none" row means setObjEnable must
// leave those widgets exactly as they were. For example, text in mode 2 kind 2 is "DG-": disabled
// and light grey.
const std::map<std::string, GroupRules> kRules = {
    {"text", {"DG-", "EW-", "EY-", "EY-", "EW-", "EY-", "DG-", "---"}},
    {"list", {"DG-", "EW-", "EY-", "EY-", "EW-", "EY-", "DG-", "---"}},
    {"choice", {"D--", "E--", "E--", "E--", "E--", "E--", "D--", "E--"}},
    {"memo", {"DGR", "EWW", "EYW", "EYW", "EWW", "EYW", "EYW", "EYW"}},
    {"lookup", {"DG-", "EW-", "EY-", "EY-", "EW-", "EY-", "DG-", "---"}},
    {"other_cx", {"D--", "E--", "E--", "E--", "E--", "E--", "D--", "---"}},
    {"group_children", {"D--", "E--", "E--", "E--", "E--", "E--", "E--", "E--"}},
    {"none", {"---", "---", "---", "---", "---", "---", "---", "---"}},
};

// Modes 0 and 3 ignore kind. Mode 1 treats kinds 2 and 3 alike. Mode 2 uses all four kinds. Any
// other mode, such as -1 or 4, expects no change. Example: expected("memo", 1, 3) takes reg2,
// "EYW".
Effect expected(const std::string& group, int mode, int kind) {
    const GroupRules& r = kRules.at(group);
    switch (mode) {
    case 0:
    case 3: return r.view;
    case 1: return kind == 0 ? r.reg0 : kind == 1 ? r.reg1 : r.reg2;
    case 2: return kind == 0 ? r.edit0 : kind == 1 ? r.edit1 : kind == 2 ? r.edit2 : r.edit3;
    default: return "---";
    }
}

struct Control {
    const char* name;
    const char* group;
    // A factory, so every case can build a fresh widget.
    std::function<QWidget*()> make;
};

const Control kControls[] = {
    {"line_edit", "text", [] { return new QLineEdit; }},
    {"cx_currency_edit", "text", [] { return new CxCurrencyEdit; }},
    {"combo_box", "list", [] { return new QComboBox; }},
    {"check_list", "list", [] { return new QListWidget; }},
    {"cx_combo_box", "list", [] { return new CxComboBox; }},
    {"cx_check_list", "list", [] { return new CxCheckListBox; }},
    {"check_box", "choice", [] { return new QCheckBox; }},
    {"radio_button", "choice", [] { return new QRadioButton; }},
    {"push_button", "choice", [] { return new QPushButton; }},
    {"tool_button", "choice", [] { return new QToolButton; }},
    {"cx_radio_group", "choice", [] { return new CxRadioGroup; }},
    {"plain_text_edit", "memo", [] { return new QPlainTextEdit; }},
    {"text_edit", "memo", [] { return new QTextEdit; }},
    {"cx_lookup", "lookup", [] { return new CxLookupComboBox; }},
    {"cx_text_edit", "other_cx", [] { return new CxTextEdit; }},
    {"numeric_edit", "none", [] { return new WNumEdit; }},
    {"label", "none", [] { return new QLabel; }},
};

// The colour a group's rule paints: the style colour of a lookup list, else the background.
QColor paintedColor(QWidget* w) {
    // A lookup list carries its colour as a style colour rather than as a background, so it is
    // read and painted through that colour.
    if (auto* l = qobject_cast<CxLookupComboBox*>(w)) return l->styleColor();
    return backgroundColor(w);
}

void paint(QWidget* w, const QColor& c) {
    if (auto* l = qobject_cast<CxLookupComboBox*>(w)) l->setStyleColor(c);
    else setBackgroundColor(w, c);
}

bool readOnly(QWidget* w) {
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->isReadOnly();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->isReadOnly();
    // Only the two memo classes have a read-only state here; every other widget reports false.
    return false;
}

void setReadOnly(QWidget* w, bool ro) {
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setReadOnly(ro);
    // Both casts are tried because QPlainTextEdit and QTextEdit are unrelated classes, so at most
    // one applies.
    if (auto* t = qobject_cast<QTextEdit*>(w)) t->setReadOnly(ro);
}

// Two distinct starting states, so that "left as it was" shows against either.
struct Start {
    bool enabled;
    QColor colour;
    bool readOnly;
};
// The two starts differ in every property, so a change the rules mark '-' shows up against at
// least one of them.
const Start kStarts[] = {{true, Qt::red, false}, {false, Qt::blue, true}};

// W, Y and G map to the palette constants; '-' or any other code expects the starting colour.
QColor colourOf(char code, const Start& start) {
    switch (code) {
    case 'W': return fromTColor(clWhite);
    case 'Y': return fromTColor(clRequired);
    case 'G': return fromTColor(clInactive);
    default: return start.colour;
    }
}

// Lets gtest print the parameter by its control name.
void PrintTo(const Control& c, std::ostream* os) { *os << c.name; }

class SetObjEnable : public ::testing::TestWithParam<Control> {};

TEST_P(SetObjEnable, FollowsModeAndKindRules) {
    const Control& c = GetParam();
    // Modes -1 and 4 lie outside the rules and must change nothing.
    for (int mode : {-1, 0, 1, 2, 3, 4}) {
        for (int kind : {0, 1, 2, 3}) {
            for (const Start& start : kStarts) {
                // A new widget for every case, so earlier calls leave no state behind.
                std::unique_ptr<QWidget> w(c.make());
                w->setEnabled(start.enabled);
                paint(w.get(), start.colour);
                setReadOnly(w.get(), start.readOnly);

                setObjEnable(w.get(), mode, kind);

                const std::string effect = expected(c.group, mode, kind);
                SCOPED_TRACE(testing::Message() << "mode " << mode << " kind " << kind << " expect " << effect
                                                << " start enabled " << start.enabled);
                EXPECT_EQ(w->isEnabled(), effect[0] == '-' ? start.enabled : effect[0] == 'E');
                EXPECT_EQ(paintedColor(w.get()), colourOf(effect[1], start));
                // Read-only is checked only for memos, since readOnly() reports false for every
                // other widget.
                if (std::string(c.group) == "memo") {
                    EXPECT_EQ(readOnly(w.get()), effect[2] == '-' ? start.readOnly : effect[2] == 'R');
                }
            }
        }
    }
}

// Each instance is named after its control, for example
// Controls/SetObjEnable.FollowsModeAndKindRules/line_edit.
INSTANTIATE_TEST_SUITE_P(Controls, SetObjEnable, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

// A group box passes the state to its direct children only; it keeps its own state and the
// children keep their colours.
TEST(SetObjEnableGroupBox, SetsDirectChildrenOnly) {
    for (int mode : {-1, 0, 1, 2, 3, 4}) {
        for (int kind : {0, 1, 2, 3}) {
            for (bool startEnabled : {true, false}) {
                QGroupBox box;
                auto* inner = new QWidget(&box);
                auto* edit = new QLineEdit(&box);
                auto* check = new QCheckBox(&box);
                // grandChild sits under inner, not directly under the box, so it is one level
                // below the children that get set.
                auto* grandChild = new QLineEdit(inner);
                for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(check),
                                   static_cast<QWidget*>(grandChild)}) {
                    w->setEnabled(startEnabled);
                    setBackgroundColor(w, Qt::red);
                }
                // inner starts enabled, so its final state shows only what setObjEnable did to it.
                inner->setEnabled(true);

                setObjEnable(&box, mode, kind);

                const std::string effect = expected("group_children", mode, kind);
                SCOPED_TRACE(testing::Message() << "mode " << mode << " kind " << kind << " start " << startEnabled);
                const bool childEnabled = effect[0] == '-' ? startEnabled : effect[0] == 'E';
                EXPECT_EQ(edit->isEnabled(), childEnabled);
                EXPECT_EQ(check->isEnabled(), childEnabled);
                EXPECT_EQ(inner->isEnabled(), effect[0] == '-' || effect[0] == 'E');
                // The box itself stays enabled in every mode, including disabling ones.
                EXPECT_TRUE(box.isEnabled());
                // The children keep the red they started with.
                EXPECT_EQ(backgroundColor(edit), QColor(Qt::red));
                // The grandchild follows its parent's state as Qt does, but is not set itself.
                EXPECT_EQ(grandChild->testAttribute(Qt::WA_ForceDisabled), !startEnabled);
            }
        }
    }
}

// The colours show on screen: the painted edit is pale yellow, the inactive one light grey.
TEST(SetObjEnableColour, ShowsWhenDrawn) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* live = new QLineEdit;
    auto* inactive = new QLineEdit;
    layout->addWidget(live);
    layout->addWidget(inactive);
    // The window must be shown and exposed so that grab renders the real styled drawing.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    setObjEnable(live, ModeRegister, KindKey);
    setObjEnable(inactive, ModeView, KindKey);

    const QImage a = live->grab().toImage();
    const QImage b = inactive->grab().toImage();
    // The centre pixel is sampled, away from the frame, where the painted background shows.
    EXPECT_EQ(a.pixelColor(a.width() / 2, a.height() / 2), fromTColor(clRequired));
    EXPECT_EQ(b.pixelColor(b.width() / 2, b.height() / 2), fromTColor(clInactive));
}

// The window's own case: the months edit stays enabled and white while the edits around it
// follow the mode.
TEST(SetObjEnableNumericEdit, NeverChanged) {
    WNumEdit months;
    months.setValue(24);
    for (int mode : {0, 1, 2, 3}) {
        for (int kind : {0, 1, 2}) {
            setObjEnable(&months, mode, kind);
            EXPECT_TRUE(months.isEnabled());
            EXPECT_TRUE(months.lineEdit()->isEnabled());
            // The inner line edit's background matches the outer widget's, so nothing painted it
            // separately.
            EXPECT_EQ(backgroundColor(months.lineEdit()), backgroundColor(&months));
        }
    }
    // Repeated calls leave the value untouched.
    EXPECT_EQ(months.value(), 24);
}

TEST(WNumEditTest, TypingAcceptsAtMostTwoDigits) {
    WNumEdit w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Letters, the minus and the dot are dropped, and the third digit is refused, so typing gives
    // "12".
    QTest::keyClicks(w.lineEdit(), "1a2-3.");
    EXPECT_EQ(w.text(), "12");
    EXPECT_EQ(w.value(), 12);
}

TEST(WNumEditTest, ValueRoundTrips) {
    const struct {
        double set;
        QString shown;
        double read;
    } cases[] = {{0, "0", 0}, {24, "24", 24}, {120, "120", 120}, {std::nan(""), "0", 0}};
    WNumEdit w;
    for (const auto& c : cases) {
        w.setValue(c.set);
        EXPECT_EQ(w.text(), c.shown);
        EXPECT_EQ(w.value(), c.read);
    }
    w.lineEdit()->clear();
    // Empty text reads as 0.
    EXPECT_EQ(w.value(), 0);
}

}  // namespace
