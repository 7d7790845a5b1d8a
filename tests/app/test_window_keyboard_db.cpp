// The window by keyboard alone: no typing lost on Esc or close without a question, the grid
// focused after a save, cancel or retire, the focus back with its frame after a message box,
// the page keys wherever the focus is, and every key named in the status line and tooltips.
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include "gateway/deviv.h"
#include "save_fixture.h"

namespace {

using apptest::SaveTest;

QString u(const char* s) { return QString::fromUtf8(s); }

struct LeaveCase {
    const char* what;
    int mode;            // 1 register, 2 edit, 0 view (where even the months edit takes no typing)
    bool typed;
    std::deque<bool> answers;
    bool byCloseButton;  // the window's own close instead of Esc
    bool asked;
    bool closed;
};

class LeaveWithTyping : public SaveTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveWithTyping, AsksOnlyWhenTypingWouldBeLost) {
    const LeaveCase& c = GetParam();
    apptest::insertSampleCodes();
    startWindow();
    if (c.mode == 1) QTest::keyClick(form, Qt::Key_F2);
    if (c.mode == 2) QTest::keyClick(form, Qt::Key_F3);
    ASSERT_EQ(modeInt, c.mode);
    if (c.typed) {
        if (c.mode == 0) type(form->edtNextPoMonth->lineEdit(), "7");
        else type(form->edtClsfNm, u("새이름"));
    }
    const QString name = form->edtClsfNm->text();
    const int before = launcher_->rec.ProgramCount;
    boxes.answers = c.answers;

    if (c.byCloseButton) form->close();
    else QTest::keyClick(form, Qt::Key_Escape);

    EXPECT_EQ(boxes.confirmations,
              c.asked ? std::vector<std::string>{kMsgAskLeaveUnsaved} : std::vector<std::string>{});
    EXPECT_EQ(form->closeHandled(), c.closed);
    EXPECT_EQ(launcher_->rec.ProgramCount, c.closed ? before - 1 : before);
    if (!c.closed) {
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(modeInt, c.mode);
        EXPECT_EQ(form->edtClsfNm->text(), name) << "the typing is kept";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaveWithTyping,
    ::testing::Values(LeaveCase{"RegisterNothingTyped", 1, false, {}, false, false, true},
                      LeaveCase{"RegisterTypedDefaultNo", 1, true, {}, false, true, false},
                      LeaveCase{"RegisterTypedYes", 1, true, {true}, false, true, true},
                      LeaveCase{"EditNothingTyped", 2, false, {}, false, false, true},
                      LeaveCase{"EditTypedNo", 2, true, {false}, false, true, false},
                      LeaveCase{"EditTypedYes", 2, true, {true}, false, true, true},
                      LeaveCase{"ViewMonthsTyped", 0, true, {}, false, false, true},
                      LeaveCase{"CloseButtonTypedDefaultNo", 1, true, {}, true, true, false},
                      LeaveCase{"CloseButtonTypedYes", 2, true, {true}, true, true, true}),
    [](const auto& info) { return std::string(info.param.what); });

// The gateway's stop and the launcher's end close at once; they cannot wait for an answer.
TEST_F(SaveTest, ProgramsOwnCloseDoesNotAsk) {
    apptest::insertSampleCodes();
    startWindow();
    QTest::keyClick(form, Qt::Key_F2);
    type(form->edtClsfNm, u("새이름"));
    vela_sql_deviv::host().requestTerminate();
    EXPECT_TRUE(boxes.confirmations.empty());
    EXPECT_TRUE(form->closeHandled());
}

// After the step the grid has the focus, and Down moves the list's row.
TEST_F(SaveTest, GridTakesTheFocusAfterSaveCancelAndRetire) {
    apptest::insertSampleCodes();
    startWindow();
    const struct {
        const char* what;
        std::function<void()> step;
    } steps[] = {
        {"save", [&] {
             QTest::keyClick(form, Qt::Key_F3);
             type(form->edtClsfNm, u("바뀐이름"));
             QTest::keyClick(form, Qt::Key_F4);
         }},
        {"cancel", [&] {
             QTest::keyClick(form, Qt::Key_F2);
             type(form->edtClsfCd, "Q1");
             QTest::keyClick(form, Qt::Key_F5);
         }},
        {"retire", [&] { QTest::keyClick(form, Qt::Key_F6); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        makeCurrent(true, "P01");
        s.step();
        ASSERT_TRUE(boxes.shown.empty() || boxes.shown.back() == "[P01 바뀐이름] 삭제하시겠습니까?") << shownText();
        EXPECT_EQ(modeInt, 0);
        EXPECT_EQ(focused(), form->grdClsf);
        const std::string before = currentCode(true);
        QTest::keyClick(focused(), Qt::Key_Down);
        EXPECT_NE(currentCode(true), before) << "Down moved the row";
        EXPECT_EQ(form->edtClsfCd->text().toStdString(), currentCode(true)) << "the inputs follow";
    }
}

// Real boxes, closed by the user's Enter as soon as they are up.
class EnteredBoxes : public QtDialogs {
public:
    void showMessage(const std::string& text) override {
        shown.push_back(text);
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Return);
        });
        QtDialogs::showMessage(text);
    }
    void showHelp(const std::string& title, const std::string& html) override {
        shown.push_back(title);
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Escape);
        });
        QtDialogs::showHelp(title, html);
    }
    std::vector<std::string> shown;
};

TEST_F(SaveTest, FocusComesBackWithItsFrameAfterAMessageBox) {
    apptest::insertSampleCodes();
    startWindow();
    EnteredBoxes real;
    setDialogs(&real);
    QTest::keyClick(form, Qt::Key_F3);
    ASSERT_EQ(focused(), form->edtClsfNm);
    form->setAttribute(Qt::WA_KeyboardFocusChange, false);
    QTest::keyClick(form->edtClsfNm, Qt::Key_F1);
    EXPECT_EQ(real.shown, std::vector<std::string>{std::string(kCaption) + " 도움말"}) << "F1's help page";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    EXPECT_EQ(focused(), form->edtClsfNm);
    EXPECT_TRUE(form->testAttribute(Qt::WA_KeyboardFocusChange)) << "the focus frame shows";
    setDialogs(&boxes);
}

struct PageKey {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    int from, to;
};

class PageKeys : public SaveTest, public ::testing::WithParamInterface<PageKey> {};

// From the condition list, an edit of the page or the grid, the key changes the page, lists it
// and leaves the condition as it was.
TEST_P(PageKeys, ChangeThePageWhereverTheFocusIs) {
    const PageKey& k = GetParam();
    apptest::insertSampleCodes();
    startWindow();
    const auto start = [&] {
        if (form->PageControl1->currentIndex() != k.from) choosePage(k.from);
        QTest::keyClick(form, Qt::Key_F5);
    };
    const auto page = [&](int index) { return index == 0 ? form->grdClsf : form->grdRspofc; };
    for (QWidget* where : std::initializer_list<QWidget*>{form->cbCondUseYn, nullptr, page(k.from)}) {
        start();
        if (!where) {   // an edit of the page, in edit mode
            QTest::keyClick(form, Qt::Key_F3);
            where = k.from == 0 ? form->edtClsfNm : form->edtRspofcNm;
        }
        where->setFocus();
        ASSERT_EQ(focused(), where);
        const int inquiries = form->inquiryCount();
        // As the keyboard sends it (QTest has no text for Backtab).
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
        QApplication::sendEvent(where, &press);
        EXPECT_EQ(form->PageControl1->currentIndex(), k.to) << where->objectName().toStdString();
        EXPECT_EQ(form->inquiryCount(), inquiries + 1);
        EXPECT_EQ(form->cbCondUseYn->currentIndex(), 0);
        EXPECT_EQ(modeInt, 0);
        EXPECT_EQ(focused(), page(k.to));
    }
    EXPECT_TRUE(boxes.shown.empty()) << shownText();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PageKeys,
    ::testing::Values(PageKey{"CtrlTab", Qt::Key_Tab, Qt::ControlModifier, 0, 1},
                      PageKey{"CtrlTabWraps", Qt::Key_Tab, Qt::ControlModifier, 1, 0},
                      PageKey{"CtrlPgDn", Qt::Key_PageDown, Qt::ControlModifier, 0, 1},
                      PageKey{"CtrlShiftTab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1, 0},
                      PageKey{"CtrlPgUp", Qt::Key_PageUp, Qt::ControlModifier, 1, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// The status line keeps its panel and names the other keys; each button's tooltip names its key.
TEST_F(SaveTest, StatusLineAndTooltipsNameEveryKey) {
    startWindow();
    EXPECT_EQ(form->StatusBar1Panel->text(), u("F1-도움말, F2-등록, F3-수정, F4-저장, F5-취소, F6-삭제, F9-조회"));
    ASSERT_NE(form->StatusBar1Keys, nullptr);
    EXPECT_TRUE(form->StatusBar1Keys->isVisible());
    for (const char* key : {"F7-", "F8-", "Ctrl+Tab", "Ctrl+Shift+Tab", "Ctrl+PgDn", "Ctrl+PgUp", "Esc-"})
        EXPECT_TRUE(form->StatusBar1Keys->text().contains(u(key))) << key;
    const std::pair<QToolButton*, const char*> buttons[] = {
        {form->btnInquiry, "F9"}, {form->btnInsert, "F2"}, {form->btnUpdate, "F3"},  {form->btnSave, "F4"},
        {form->btnInit, "F5"},    {form->btnDelete, "F6"}, {form->btnHistory, "F7"}, {form->btnExport, "F8"},
        {form->btnClose, "Esc"}};
    for (const auto& [button, key] : buttons)
        EXPECT_TRUE(button->toolTip().contains(u(key))) << button->objectName().toStdString();
}

}  // namespace
