// Modes, keys, the wheel and the inputs of the code window started through the launcher
// record against the real servers.
#include <QSignalSpy>
#include <QWheelEvent>

#include "window_fixture.h"

namespace {

using apptest::WindowTest;
using zevidi_utils::backgroundColor;
using zevidi_utils::fromTColor;

// The TColor constants are converted once, so the mode checks compare QColor with QColor.
const QColor kWhite = fromTColor(zevidi_utils::clWhite);
const QColor kYellow = fromTColor(zevidi_utils::clRequired);
const QColor kGrey = fromTColor(zevidi_utils::clInactive);

// The expected enabled state and background colour of one edit.
struct EditState {
    bool enabled;
    QColor colour;
};

// The expected look of one mode: the state of the three edits, whether the check boxes are
// enabled, the edit that takes the focus, and the enabled state of the insert, update, save,
// cancel and delete buttons.
struct ModeCase {
    int mode;
    EditState code, name, english;
    bool checks;
    int focus;   // 0 none, 1 code edit, 2 name edit
    bool insert, update, save, init, del;
};

// What each mode looks like, on either page.
const std::vector<ModeCase> kModes = {
    {0, {false, kGrey}, {false, kGrey}, {false, kGrey}, false, 0, true, true, false, false, true},
    {1, {true, kYellow}, {true, kYellow}, {true, kWhite}, true, 1, false, false, true, true, false},
    {2, {false, kGrey}, {true, kYellow}, {true, kWhite}, true, 2, false, false, true, true, false},
    {3, {false, kGrey}, {false, kGrey}, {false, kGrey}, false, 0, false, false, true, true, false},
};

// The parameter is the page index, 0 for positions and 1 for duties.
class Modes : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(Modes, EachModeSetsTheInputsAndButtonsOfTheActivePage) {
    // Sample codes give each list a current row, so every mode except register finds a code to
    // show.
    apptest::insertSampleCodes();
    startWindow();
    const int page = GetParam();
    // Page 0 is already current at start, so only the duty page has to be chosen.
    if (page == 1) choosePage(1);
    struct Page {
        QLineEdit *code, *name, *english;
        std::vector<QCheckBox*> checks;
    };
    const Page p = page == 0 ? Page{form->edtClsfCd, form->edtClsfNm, form->edtEngClsfNm, {form->chkPoUseYn}}
                             : Page{form->edtRspofcCd, form->edtRspofcNm, form->edtEngRspofcNm,
                                    {form->chkDuUseYN, form->chkDuAb}};
    for (const ModeCase& m : kModes) {
        SCOPED_TRACE("mode " + std::to_string(m.mode));
        // The condition combo is moved off index 0 before every mode change, so the check after
        // setMode proves that each mode sets it back to 0.
        form->cbCondUseYn->setCurrentIndex(2);
        form->setMode(m.mode);
        EXPECT_EQ(modeInt, m.mode);
        EXPECT_EQ(form->cbCondUseYn->currentIndex(), 0);
        for (auto [edit, state, what] : {std::tuple{p.code, m.code, "code"}, std::tuple{p.name, m.name, "name"},
                                         std::tuple{p.english, m.english, "english"}}) {
            EXPECT_EQ(edit->isEnabled(), state.enabled) << what;
            EXPECT_EQ(backgroundColor(edit), state.colour) << what;
        }
        for (QCheckBox* c : p.checks) EXPECT_EQ(c->isEnabled(), m.checks) << c->objectName().toStdString();
        // A focus value of 0 means no focus expectation, so nothing is checked.
        QWidget* wanted = m.focus == 1 ? p.code : m.focus == 2 ? p.name : nullptr;
        if (wanted) {
            EXPECT_EQ(focused(), wanted);
        }
        // The months edit takes typing in register and edit mode only, like the other inputs.
        if (page == 0) {
            // Only the position page has the months edit.
            const bool live = m.mode == 1 || m.mode == 2;
            EXPECT_EQ(form->edtNextPoMonth->isEnabled(), live);
            EXPECT_EQ(backgroundColor(form->edtNextPoMonth), live ? kWhite : kGrey);
        }
        EXPECT_EQ(form->btnInsert->isEnabled(), m.insert);
        EXPECT_EQ(form->btnUpdate->isEnabled(), m.update);
        EXPECT_EQ(form->btnSave->isEnabled(), m.save);
        EXPECT_EQ(form->btnInit->isEnabled(), m.init);
        EXPECT_EQ(form->btnDelete->isEnabled(), m.del);
        // Inquiry and close stay enabled in all four modes.
        EXPECT_TRUE(form->btnInquiry->isEnabled());
        EXPECT_TRUE(form->btnClose->isEnabled());
        // Register mode starts empty; the others show the current row.
        EXPECT_EQ(p.code->text().isEmpty(), m.mode == 1);
    }
    // No mode shows a message box; shownText adds what was shown to the failure output.
    EXPECT_EQ(boxes.shown, std::vector<std::string>{}) << shownText();
}

INSTANTIATE_TEST_SUITE_P(BothPages, Modes, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Position" : "Duty"; });

// setMode(0) reads insertYn and editYn. Insert follows insertYn, and across these three cases
// update is off only when both are "N". Delete stays enabled in all three.
TEST_F(WindowTest, ViewModeButtonsFollowTheRights) {
    startWindow();
    struct Rights {
        const char *insert, *edit;
        bool insertOn, updateOn;
    };
    for (const Rights& r : {Rights{"Y", "N", true, true}, Rights{"N", "Y", false, true}, Rights{"N", "N", false, false}}) {
        insertYn = r.insert;
        editYn = r.edit;
        form->setMode(0);
        EXPECT_EQ(form->btnInsert->isEnabled(), r.insertOn) << r.insert << r.edit;
        EXPECT_EQ(form->btnUpdate->isEnabled(), r.updateOn) << r.insert << r.edit;
        EXPECT_TRUE(form->btnDelete->isEnabled());
    }
    // A mode outside 0..3 changes no button.
    form->setMode(1);
    form->setMode(7);
    EXPECT_EQ(modeInt, 7);
    EXPECT_TRUE(form->btnSave->isEnabled());
    EXPECT_FALSE(form->btnInsert->isEnabled());
}

// One key case: the key and modifiers pressed in a given mode, the button expected to be clicked,
// and the mode expected afterwards.
struct KeyCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    int modeBefore;
    const char* button;   // the button whose click the key makes; nullptr: none
    int modeAfter;   // -1: up to the save and delete handlers
};

// Lets googletest print a failing case by its name rather than by the raw bytes of the struct.
void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.what; }

class Keys : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, FunctionKeysClickTheirButtonsWhenEnabled) {
    const KeyCase& k = GetParam();
    apptest::insertSampleCodes();
    startWindow();
    form->setMode(k.modeBefore);
    // Keys go to whatever has the focus; the window sees them first.
    QWidget* target = focused() ? focused() : form;
    // A spy on every toolbar button, keyed by object name, so a click on the wrong button is
    // caught as well as a missing one.
    std::map<std::string, std::unique_ptr<QSignalSpy>> clicks;
    for (auto* b : form->ToolBar1->findChildren<QToolButton*>())
        clicks[b->objectName().toStdString()] = std::make_unique<QSignalSpy>(b, &QToolButton::clicked);
    const int inquiries = form->inquiryCount();

    QTest::keyClick(target, static_cast<Qt::Key>(k.key), k.modifiers);

    for (const auto& [name, spy] : clicks)
        EXPECT_EQ(spy->count(), k.button && name == k.button ? 1 : 0) << name;
    // A value of -1 leaves the outcome to the save and delete handlers, which may show boxes, so
    // neither the mode nor the messages are checked.
    if (k.modeAfter >= 0) {
        EXPECT_EQ(modeInt, k.modeAfter);
        EXPECT_TRUE(boxes.shown.empty()) << shownText();
    }
    // Only a click on btnInquiry raises the inquiry count, and by exactly one.
    EXPECT_EQ(form->inquiryCount(), inquiries + (k.button && std::string(k.button) == "btnInquiry" ? 1 : 0));
}

// Shift and Ctrl+Shift still click, while Alt or Ctrl alone do not. A key whose button is disabled
// in the mode, such as F2 in register mode, F4 or F5 in view mode and F6 in edit mode, clicks
// nothing. F9 in register mode queries and leaves the mode at 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Keys,
    ::testing::Values(KeyCase{"F2", Qt::Key_F2, {}, 0, "btnInsert", 1},
                      KeyCase{"ShiftF2", Qt::Key_F2, Qt::ShiftModifier, 0, "btnInsert", 1},
                      KeyCase{"CtrlShiftF2", Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier, 0, "btnInsert", 1},
                      KeyCase{"AltF2", Qt::Key_F2, Qt::AltModifier, 0, nullptr, 0},
                      KeyCase{"CtrlF2", Qt::Key_F2, Qt::ControlModifier, 0, nullptr, 0},
                      KeyCase{"F2InRegister", Qt::Key_F2, {}, 1, nullptr, 1},
                      KeyCase{"F3", Qt::Key_F3, {}, 0, "btnUpdate", 2},
                      KeyCase{"F4InView", Qt::Key_F4, {}, 0, nullptr, 0},
                      KeyCase{"F4InRegister", Qt::Key_F4, {}, 1, "btnSave", -1},
                      KeyCase{"F5InEdit", Qt::Key_F5, {}, 2, "btnInit", 0},
                      KeyCase{"F5InView", Qt::Key_F5, {}, 0, nullptr, 0},
                      KeyCase{"F6", Qt::Key_F6, {}, 0, "btnDelete", -1},
                      KeyCase{"F6InEdit", Qt::Key_F6, {}, 2, nullptr, 2},
                      KeyCase{"F9", Qt::Key_F9, {}, 0, "btnInquiry", 0},
                      KeyCase{"F9InRegister", Qt::Key_F9, {}, 1, "btnInquiry", 1},
                      KeyCase{"AltF9", Qt::Key_F9, Qt::AltModifier, 0, nullptr, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// F1 records one box titled with the window name and one help page, and the page must mention each
// key, section and message listed. Esc then closes the window, lowers the launcher's program count
// by one and clears Handle1.
TEST_F(WindowTest, F1ShowsHelpAndEscClosesTheWindow) {
    startWindow();
    QTest::keyClick(form, Qt::Key_F1);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"HR인사코드정보 도움말"});
    ASSERT_EQ(boxes.helpPages.size(), 1u);
    // The keys, the ways through the window and the messages a clerk meets.
    const std::string& help = boxes.helpPages[0];
    for (const char* part : {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "Esc", "Ctrl+Tab", "Ctrl+PgUp",
                             "<h3>등록", "<h3>수정", "<h3>삭제", "<h3>변경이력", "<h3>엑셀", kMsgListFirst,
                             kMsgAskLeaveUnsaved, kMsgAskDelete, kMsgAlreadyRetired, "직급코드가 중복됩니다.",
                             "직책코드가 중복됩니다.", "항목은 필수값입니다.", "입력(수정) 실패하였습니다.",
                             "오류가 발생하였습니다.", "목록의 현재 행이 아닙니다", "파일을 저장하지 못했습니다.",
                             "정상적인 과정으로 사용을 하십시요"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    EXPECT_EQ(modeInt, 0);
    const int before = launcher_->rec.ProgramCount;
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(form->closeHandled());
    EXPECT_EQ(launcher_->rec.ProgramCount, before - 1);
    EXPECT_EQ(launcher_->rec.Handle1, 0);
}

// F2 enters register mode with the focus on the code edit. Right with the caret at position 0
// moves the focus to the next input without moving the caret, so the key is consumed. The rest of
// the order is walked alternately with Enter (i = 2, 4) and Return (i = 3).
TEST_F(WindowTest, EnterAndRightMoveTheFocusInTabOrderAndAreSwallowed) {
    startWindow();
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        if (page == 1) choosePage(1);
        QTest::keyClick(form, Qt::Key_F2);
        const std::vector<QWidget*> order =
            page == 0 ? std::vector<QWidget*>{form->edtClsfCd, form->edtClsfNm, form->edtEngClsfNm,
                                              form->edtNextPoMonth->lineEdit(), form->chkPoUseYn}
                      : std::vector<QWidget*>{form->edtRspofcCd, form->edtRspofcNm, form->edtEngRspofcNm,
                                              form->chkDuUseYN, form->chkDuAb};
        ASSERT_EQ(focused(), order[0]);
        auto* code = static_cast<QLineEdit*>(order[0]);
        QTest::keyClicks(code, "AB");
        code->setCursorPosition(0);
        QTest::keyClick(code, Qt::Key_Right);
        EXPECT_EQ(code->cursorPosition(), 0) << "the caret never moves";
        EXPECT_EQ(focused(), order[1]);
        for (std::size_t i = 2; i < order.size(); ++i) {
            QTest::keyClick(focused(), i % 2 ? Qt::Key_Return : Qt::Key_Enter);
            EXPECT_EQ(focused(), order[i]) << i;
        }
        // Alt or Ctrl with them is left to the control.
        form->setMode(1);
        QTest::keyClicks(code, "AB");
        QTest::keyClick(code, Qt::Key_Left);
        QTest::keyClick(code, Qt::Key_Right, Qt::ControlModifier);
        EXPECT_EQ(focused(), code);
        EXPECT_EQ(code->cursorPosition(), 2);
        // View mode before the loop's page change leaves no unsaved input to ask about.
        form->setMode(0);
    }
}

// With an empty position list, F3 shows the list-first message, stays in mode 0 and sets both
// saved row numbers to 0. On the duty page, with its one row current, F3 enters edit mode, saves
// row 1, focuses the name edit and fills the row, with "B" checking chkDuAb.
TEST_F(WindowTest, UpdateWithAnEmptyListAsksToListFirstAndSavesTheRowNumbers) {
    apptest::insertDuty({"D01", "대표이사", "CEO", "B"});
    testsupport::waitForReplicas();
    startWindow();   // the position list is empty
    // -5 is never a valid row, so reading 0 afterwards proves the assignment happened.
    rowsave1 = rowsave2 = -5;
    QTest::keyClick(form, Qt::Key_F3);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"조회 후 사용하세요."});
    EXPECT_EQ(modeInt, 0);
    EXPECT_EQ(rowsave1, 0);
    EXPECT_EQ(rowsave2, 0);

    boxes.shown.clear();
    choosePage(1);
    form->vtDuty.first();
    QTest::keyClick(form, Qt::Key_F3);
    EXPECT_TRUE(boxes.shown.empty()) << shownText();
    EXPECT_EQ(modeInt, 2);
    EXPECT_EQ(rowsave2, 1);
    EXPECT_EQ(focused(), form->edtRspofcNm);
    EXPECT_EQ(form->edtRspofcCd->text(), "D01");
    EXPECT_TRUE(form->chkDuAb->isChecked());
}

// A cell click in register mode drops the typed "NEW", returns to view mode and fills the inputs
// from row 2 of the grid.
TEST_F(WindowTest, CellClickInRegisterModeGoesBackToViewWithTheClickedRow) {
    apptest::insertSampleCodes();
    startWindow();
    QTest::keyClick(form, Qt::Key_F2);
    QTest::keyClicks(form->edtClsfCd, "NEW");
    clickCell(form->grdClsf, 2, 1);
    EXPECT_EQ(modeInt, 0);
    EXPECT_EQ(form->edtClsfCd->text().toStdString(), cell(form->grdClsf, 2, 0));
    EXPECT_EQ(form->edtClsfNm->text().toStdString(), cell(form->grdClsf, 2, 1));
    EXPECT_FALSE(form->btnSave->isEnabled());
}

// Register mode starts with empty inputs and 0 months. A move of the table's current row empties
// them again and keeps mode 1.
TEST_F(WindowTest, RegisterModeNeverFillsFromTheGridAndEmptiesOnARowMove) {
    apptest::insertSampleCodes();
    startWindow();
    QTest::keyClick(form, Qt::Key_F2);
    EXPECT_EQ(form->edtClsfCd->text(), "");
    EXPECT_EQ(form->edtNextPoMonth->value(), 0) << "a new code starts at 0 months";
    form->edtClsfNm->insert(QString::fromUtf8("신규"));
    form->vtPosition.next();
    EXPECT_EQ(form->edtClsfNm->text(), "") << "a row move clears the inputs again";
    EXPECT_EQ(modeInt, 1);
}

// Sends a vertical wheel event to the centre of the grid's viewport. The delta is in eighths of a
// degree, so 120 is one notch, and a negative delta turns towards later rows.
void wheel(CodeGrid* grid, int delta) {
    const QPointF at = grid->viewport()->rect().center();
    QWheelEvent e(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &e);
}

// The selected rows come back in no fixed order, so they are sorted before being compared.
std::vector<int> selectedRows(CodeGrid* grid) {
    std::vector<int> rows;
    for (const QModelIndex& i : grid->selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Each event moves at most one record. From row 0, -120 goes to row 1, and -480 (four notches)
// goes only to row 2. At row 2, -120 stays there. Then 120 goes to row 1, 360 goes to row 0, and
// 15 at row 0 leaves row 0. The table's recNo is the row plus one.
TEST_F(WindowTest, WheelMovesOneRecordPerTurnAndStopsAtTheEnds) {
    apptest::insertSampleCodes();
    startWindow();
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        if (page == 1) choosePage(1);
        CodeGrid* grid = page == 0 ? form->grdClsf : form->grdRspofc;
        db::MemTable& table = page == 0 ? form->vtPosition : form->vtDuty;
        QLineEdit* code = page == 0 ? form->edtClsfCd : form->edtRspofcCd;
        ASSERT_EQ(grid->focusedRow(), 0);
        struct Step {
            int delta, row;
        };
        for (const Step& s : {Step{-120, 1}, Step{-480, 2}, Step{-120, 2}, Step{120, 1}, Step{360, 0}, Step{15, 0}}) {
            wheel(grid, s.delta);
            EXPECT_EQ(grid->focusedRow(), s.row) << s.delta;
            EXPECT_EQ(table.recNo(), s.row + 1) << s.delta;
            EXPECT_EQ(selectedRows(grid), std::vector<int>{s.row}) << s.delta;
            EXPECT_EQ(code->text().toStdString(), cell(grid, s.row, 0)) << "the inputs follow";
        }
    }
    // On the duty grid other selected rows stay selected.
    form->grdRspofc->selectionModel()->select(form->dsDuty->index(2, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    wheel(form->grdRspofc, -120);
    EXPECT_EQ(selectedRows(form->grdRspofc), (std::vector<int>{1, 2}));
}

// After "a ", no message appears for the blank itself. The next key shows the blank message, and
// the name is left holding only that key's "b". F5 cancels register mode before the page change,
// and the position name then keeps "a b" with no message.
TEST_F(WindowTest, DutyNameRefusesABlankOnTheNextKey) {
    startWindow();
    choosePage(1);
    QTest::keyClick(form, Qt::Key_F2);
    form->edtRspofcNm->setFocus();
    QTest::keyClicks(form->edtRspofcNm, "a ");
    EXPECT_TRUE(boxes.shown.empty()) << "no message on the blank itself";
    QTest::keyClick(form->edtRspofcNm, Qt::Key_B);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"공백을 입력하셨습니다. 다시 입력해주세요"});
    EXPECT_EQ(form->edtRspofcNm->text(), "b");

    // The position name has no such check.
    boxes.shown.clear();
    QTest::keyClick(form, Qt::Key_F5);
    choosePage(0);
    QTest::keyClick(form, Qt::Key_F2);
    QTest::keyClicks(form->edtClsfNm, "a b");
    EXPECT_EQ(form->edtClsfNm->text(), "a b");
    EXPECT_TRUE(boxes.shown.empty()) << shownText();
}

// Like every other input, the months edit takes typing in register and edit mode only.
TEST_F(WindowTest, MonthsEditTakesTypingOnlyInRegisterAndEdit) {
    apptest::insertSampleCodes();
    startWindow();
    auto* months = form->edtNextPoMonth;
    const QColor grey = zevidi_utils::fromTColor(zevidi_utils::clInactive);
    // The sequence ends in mode 0 again, to show that the edit is disabled once more after mode 3.
    // Typing "7" over the selected text sets the value to 7 only when the edit is enabled.
    for (const int mode : {0, 1, 2, 3, 0}) {
        form->setMode(mode);
        const bool live = mode == 1 || mode == 2;
        EXPECT_EQ(months->isEnabled(), live) << mode;
        EXPECT_EQ(zevidi_utils::backgroundColor(months), live ? QColor(Qt::white) : grey) << mode;
        auto* edit = months->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "7");
        EXPECT_EQ(months->value() == 7, live) << mode;
    }
}

// Text of only spaces fails chkExtVal, which shows the label's required-input message. The focus
// moves to the edit when it is enabled in that mode. In mode 3 the duty code edit is disabled, so
// the focus stays on the condition combo.
TEST_F(WindowTest, RequiredInputMessagesMoveTheFocusToTheInput) {
    startWindow();
    struct Case {
        int page, mode;
        QLineEdit* edit;
        const char* label;
        bool focusMoves;
    };
    for (const Case& c : {Case{0, 1, form->edtClsfCd, "직급코드", true}, Case{0, 2, form->edtClsfNm, "직급명", true},
                          Case{1, 1, form->edtRspofcNm, "직책명", true},
                          Case{1, 3, form->edtRspofcCd, "직책코드", false}}) {
        SCOPED_TRACE(c.label);
        form->setMode(0);   // nothing typed is left to ask about on the page change
        if (form->PageControl1->currentIndex() != c.page) choosePage(c.page);
        form->setMode(c.mode);
        // Three spaces count as no input, so the check fails as it would on empty text.
        c.edit->setText("   ");
        form->cbCondUseYn->setFocus();
        boxes.shown.clear();
        EXPECT_FALSE(zevidi_utils::chkExtVal(c.edit, QString::fromUtf8(c.label)));
        EXPECT_EQ(boxes.shown, std::vector<std::string>{std::string(c.label) + " 항목은 필수값입니다."});
        EXPECT_EQ(focused(), c.focusMoves ? static_cast<QWidget*>(c.edit) : form->cbCondUseYn);
    }
}

}  // namespace
