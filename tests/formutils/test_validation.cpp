// Required-input checks, their messages and focus; the small text and flag conversions.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <functional>

#include "formutils/WNumEdit.h"
#include "formutils/zevidi_utils.h"
#include "tests/support/qt_env.h"

using namespace zevidi_utils;

namespace {

// kValue answers typed values (edits and the currency edit), kChoice selections (combo boxes and
// check lists); both carry the label the tests pass.
const QString kValue = QStringLiteral("직급코드 항목은 필수값입니다.");
const QString kChoice = QStringLiteral("직급코드 항목은 필수선택값입니다.");

// Builds an unparented control; place adds it to the window's layout, which reparents it so the
// window deletes it.
QLineEdit* edit(const QString& text) {
    auto* e = new QLineEdit;
    e->setText(text);
    return e;
}

template <class Combo>
Combo* combo(const QStringList& items, int index) {
    auto* c = new Combo;
    c->addItems(items);
    c->setCurrentIndex(index);
    return c;
}

CxCurrencyEdit* currency(double v) {
    auto* c = new CxCurrencyEdit;
    // The range is set before the value so that -2.5 already lies inside it when set.
    c->setRange(-1000, 1000);
    c->setValue(v);
    return c;
}

template <class List>
List* checkList(std::initializer_list<Qt::CheckState> states) {
    auto* l = new List;
    int i = 0;
    for (Qt::CheckState s : states) {
        // Passing the list as parent adds each item to it and makes the list own it.
        auto* item = new QListWidgetItem(QStringLiteral("item %1").arg(i++), l);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(s);
    }
    return l;
}

// One control case: make builds a fresh control, filled is chkExtVal's expected result, and
// message and dropDown apply only when it fails.
struct CheckCase {
    const char* name;
    std::function<QWidget*()> make;
    bool filled;
    QString message;    // shown when not filled
    bool dropDown;      // drop-down opened after the message
};

// In these rows an edit passes if anything but blanks and control characters remains; a QComboBox
// fails only when a placeholder is the whole text of the chosen first item, not on 전체목록 nor with
// nothing chosen; a CxComboBox fails at index 0 or -1 whatever its text; the lookup combo fails at
// 0 without opening its list; the currency edit fails only at zero; a partly checked item is not
// checked.
const CheckCase kCheckCases[] = {
    {"edit_text", [] { return edit("A01"); }, true, {}, false},
    {"edit_padded_text", [] { return edit(" \t x \r\n"); }, true, {}, false},
    {"edit_empty", [] { return edit(""); }, false, kValue, false},
    {"edit_blanks_only", [] { return edit("   "); }, false, kValue, false},
    {"edit_controls_only", [] { return edit(QString::fromUtf8("\t\x01\x1f ")); }, false, kValue, false},
    {"combo_all_placeholder", [] { return combo<QComboBox>({"전체", "A"}, 0); }, false, kChoice, true},
    {"combo_choose_placeholder", [] { return combo<QComboBox>({"-선택하세요-", "A"}, 0); }, false, kChoice, true},
    {"combo_plain_first_item", [] { return combo<QComboBox>({"A", "B"}, 0); }, true, {}, false},
    {"combo_all_is_exact_match", [] { return combo<QComboBox>({"전체목록", "A"}, 0); }, true, {}, false},
    {"combo_second_item", [] { return combo<QComboBox>({"전체", "A"}, 1); }, true, {}, false},
    {"combo_nothing_selected", [] { return combo<QComboBox>({"전체", "A"}, -1); }, true, {}, false},
    {"cx_combo_first_item", [] { return combo<CxComboBox>({"A", "B"}, 0); }, false, kChoice, true},
    {"cx_combo_nothing_selected", [] { return combo<CxComboBox>({"A", "B"}, -1); }, false, kChoice, true},
    {"cx_combo_second_item", [] { return combo<CxComboBox>({"A", "B"}, 1); }, true, {}, false},
    {"lookup_first_item", [] { return combo<CxLookupComboBox>({"A", "B"}, 0); }, false, kChoice, false},
    {"lookup_second_item", [] { return combo<CxLookupComboBox>({"A", "B"}, 1); }, true, {}, false},
    {"currency_zero", [] { return currency(0); }, false, kValue, false},
    {"currency_negative", [] { return currency(-2.5); }, true, {}, false},
    {"currency_positive", [] { return currency(0.01); }, true, {}, false},
    {"check_list_none_checked", [] { return checkList<QListWidget>({Qt::Unchecked, Qt::PartiallyChecked}); },
     false, kChoice, false},
    {"check_list_empty", [] { return checkList<QListWidget>({}); }, false, kChoice, false},
    {"check_list_one_checked", [] { return checkList<QListWidget>({Qt::Unchecked, Qt::Checked}); }, true, {}, false},
    // Controls outside the checked classes always pass.
    {"cx_check_list_unchecked", [] { return checkList<CxCheckListBox>({Qt::Unchecked}); }, true, {}, false},
    {"cx_text_edit_empty", [] { return new CxTextEdit; }, true, {}, false},
    {"check_box_unchecked", [] { return new QCheckBox; }, true, {}, false},
    {"numeric_edit_empty", [] { return new WNumEdit; }, true, {}, false},
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink catches chkExtVal's message instead of a modal box; TearDown removes it so
        // ShowsModalBox meets the default.
        setMessageSink([this](const QString& m) { messages.push_back(m); });
        window.resize(300, 200);
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        layout->addWidget(other);
    }
    void TearDown() override { setMessageSink(nullptr); }

    // Shows the window with the control in it, the other edit focused.
    void place(QWidget* w) {
        window.layout()->addWidget(w);
        window.show();
        // Focus only moves inside an exposed, active window, so these waits come before any focus
        // check.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        // With the focus proven on other, a later move to the control can only come from
        // chkExtVal.
        ASSERT_EQ(window.focusWidget(), other);
    }

    static bool popupOpen(QWidget* w) {
        auto* c = qobject_cast<QComboBox*>(w);
        // Only a combo box has a drop-down; its view is visible while the list is open.
        return c && c->view()->isVisible();
    }

    QWidget window;
    QLineEdit* other = nullptr;
    QStringList messages;
};

class ChkExtVal : public CheckFixture, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ChkExtVal, AnswersShowsMessageAndMovesFocus) {
    const CheckCase& c = GetParam();
    QWidget* w = c.make();
    place(w);

    EXPECT_EQ(chkExtVal(w, QStringLiteral("직급코드")), c.filled);

    if (c.filled) {
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(window.focusWidget(), other);
    } else {
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.front(), c.message);
        QWidget* focused = window.focusWidget();
        // The focus may land on a child of the control, so any descendant counts.
        EXPECT_TRUE(focused == w || (focused && w->isAncestorOf(focused)));
    }
    EXPECT_EQ(popupOpen(w), c.dropDown);
    // The open list is a separate popup window, so it is closed before the fixture goes away.
    if (auto* cb = qobject_cast<QComboBox*>(w)) cb->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(Cases, ChkExtVal, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A control that cannot take the focus (disabled, as in delete mode) still fails with its
// message; the focus stays and no drop-down opens.
TEST_F(CheckFixture, DisabledControlFailsWithoutFocusOrDropDown) {
    // All three controls go into the same window in turn; messages is cleared each round so the
    // count is this control's own.
    for (QWidget* w : {static_cast<QWidget*>(edit("  ")), static_cast<QWidget*>(combo<QComboBox>({"전체"}, 0)),
                       static_cast<QWidget*>(combo<CxComboBox>({"A"}, 0))}) {
        messages.clear();
        place(w);
        // Disabled only after place has put the focus on other.
        w->setEnabled(false);
        EXPECT_FALSE(chkExtVal(w, QStringLiteral("직급코드")));
        EXPECT_EQ(messages.size(), 1);
        EXPECT_EQ(window.focusWidget(), other);
        EXPECT_FALSE(popupOpen(w));
    }
}

TEST_F(CheckFixture, HiddenControlFailsWithoutFocus) {
    QLineEdit* e = edit("");
    place(e);
    // Hidden after place, so the focus starts on other and has nowhere to move.
    e->hide();
    EXPECT_FALSE(chkExtVal(e, QStringLiteral("직급코드")));
    EXPECT_EQ(messages, QStringList{kValue});
    EXPECT_EQ(window.focusWidget(), other);
}

TEST_F(CheckFixture, NullControlPasses) {
    // A null control counts as filled and reports nothing.
    EXPECT_TRUE(chkExtVal(nullptr, QStringLiteral("x")));
    EXPECT_TRUE(messages.isEmpty());
}

// Without an installed sink the message is a modal box with the text.
TEST(ChkExtValDefaultSink, ShowsModalBox) {
    setMessageSink(nullptr);
    QLineEdit e;
    QString shown;
    // chkExtVal waits in the box's own event loop, so this zero-delay timer runs while the box is
    // open, reads its text and clicks OK so chkExtVal can return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_FALSE(chkExtVal(&e, QStringLiteral("직책명")));
    EXPECT_EQ(shown, QStringLiteral("직책명 항목은 필수값입니다."));
}

// isEmpty is true here when text remains after trimming blanks and control characters such as 0x01
// and 0x1f; DEL (0x7f) and Hangul count as text. Each row checks both overloads.
TEST(IsEmpty, TrueOnlyWhenSomethingRemainsAfterTrimming) {
    const struct {
        const char* text;
        bool filled;
    } cases[] = {
        {"", false},       {"   ", false},  {"\t\r\n", false}, {"\x01\x1f ", false}, {" x ", true},
        {"x", true},       {"a b", true},   {"\x7f", true},    {"직급", true},        {"  직  ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isEmpty(std::string_view(c.text)), c.filled) << '"' << c.text << '"';
        EXPECT_EQ(isEmpty(QString::fromUtf8(c.text)), c.filled) << '"' << c.text << '"';
    }
}

// Only the exact strings Y and 1 are true: no trimming, no lowercase y, no longer forms.
TEST(GetBool, OnlyExactYAndOne) {
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"Y", true}, {"1", true}, {"y", false}, {"N", false}, {"0", false},
                 {"", false}, {" Y", false}, {"Y ", false}, {"YES", false}, {"11", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(getBool(std::string_view(c.text)), c.value) << '"' << c.text << '"';
        EXPECT_EQ(getBool(QString::fromUtf8(c.text)), c.value) << '"' << c.text << '"';
    }
}

TEST(GetYn, YForTrueNForFalse) {
    EXPECT_EQ(getYn(true), "Y");
    EXPECT_EQ(getYn(false), "N");
    // getYn's output reads back through getBool as the same value.
    EXPECT_TRUE(getBool(getYn(true)));
    EXPECT_FALSE(getBool(getYn(false)));
}

TEST(GetCklChkCnt, CountsCheckedItemsOfCheckListsOnly) {
    // The unparented lists are owned by unique_ptr; the plain list holds two Checked items, one
    // Unchecked and one PartiallyChecked, and counts 2.
    std::unique_ptr<QWidget> plain(checkList<QListWidget>({Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked}));
    std::unique_ptr<QWidget> cx(checkList<CxCheckListBox>({Qt::Checked, Qt::Checked, Qt::Checked}));
    std::unique_ptr<QWidget> none(checkList<QListWidget>({}));
    QComboBox other;
    other.addItems({"A", "B"});
    EXPECT_EQ(getCklChkCnt(plain.get()), 2);
    EXPECT_EQ(getCklChkCnt(cx.get()), 3);
    EXPECT_EQ(getCklChkCnt(none.get()), 0);
    // A widget that is no check list, and null, both count 0.
    EXPECT_EQ(getCklChkCnt(&other), 0);
    EXPECT_EQ(getCklChkCnt(nullptr), 0);
}

// fromTColor reads the value as 0x00BBGGRR: the low byte is red, so 0x0000FF is red and 0xFF0000
// is blue.
TEST(FromTColor, ReadsBlueGreenRedFromHighToLow) {
    EXPECT_EQ(fromTColor(clRequired), QColor(0xFF, 0xFE, 0xD2));
    EXPECT_EQ(fromTColor(clInactive), QColor(0xFC, 0xFC, 0xFC));
    EXPECT_EQ(fromTColor(clWhite), QColor(Qt::white));
    EXPECT_EQ(fromTColor(0x0000FF), QColor(Qt::red));
    EXPECT_EQ(fromTColor(0xFF0000), QColor(Qt::blue));
}

}  // namespace
