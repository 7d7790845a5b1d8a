// Listing the codes through the gateway against the real servers: the statements, the filter,
// both pages, what the grids show, the inputs following the grid, refused reads, and when
// the window's activation lists again.
#include <QMessageBox>
#include <QTimer>

#include "window_fixture.h"

namespace {

using apptest::WindowTest;

// Expected position statement, compared character for character (including the double space after
// SELECT). The changer column is a subquery on hr_members aliased mpst_code, so grid column 5
// shows the member's name, not the code.
const std::string kPositionSql =
    "SELECT  hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, (SELECT hr_m_name FROM hr_members "
    "WHERE hr_m_code = hr_position.mpst_code) mpst_code, p_day FROM hr_position";
// Expected duty statement. hr_du_ab "B" comes back as the word 임원 and any other value as an empty
// string, which is what the duty test checks in column 3.
const std::string kDutySql =
    "SELECT  hr_du_code, hr_du_name, hr_du_ename, IF(hr_du_ab = \"B\", \"임원\", \"\") hr_du_ab, hr_use_yn, (SELECT "
    "hr_m_name FROM hr_members WHERE hr_m_code = hr_duty.mpst_code) mpst_code, p_day FROM hr_duty";

// One listing case. page 0 is positions and 1 is duties; condition is the index of cbCondUseYn (0
// all, 1 hr_use_yn "Y", 2 "N"); codes are expected in sorted order.
struct Listing {
    int page, condition;
    std::string sql;
    std::vector<std::string> codes;
};

// Lets gtest print a case as "page 1, condition 2" in failure messages instead of dumping its
// bytes.
void PrintTo(const Listing& l, std::ostream* os) { *os << "page " << l.page << ", condition " << l.condition; }

class Inquiry : public WindowTest, public ::testing::WithParamInterface<Listing> {};

TEST_P(Inquiry, ListsThePageWithTheChosenCondition) {
    const Listing& c = GetParam();
    apptest::insertSampleCodes();
    startWindow();
    // Activation has already listed page 0, so only the duty cases switch pages before choosing
    // the condition.
    if (c.page == 1) choosePage(1);
    chooseCondition(c.condition);

    EXPECT_EQ(form->workSql, c.sql);
    // After a successful read, resultStr holds the row count as text; after a refused one it holds
    // the gateway's answer.
    EXPECT_EQ(form->resultStr, std::to_string(c.codes.size()));
    CodeGrid* grid = c.page == 0 ? form->grdClsf : form->grdRspofc;
    std::vector<std::string> codes = columnTexts(grid, 0);
    std::sort(codes.begin(), codes.end());   // the server's order is not fixed
    EXPECT_EQ(codes, c.codes);
    // isScroll is set by a successful listing; RefusedRead shows it stays false when the read
    // fails.
    EXPECT_TRUE(isScroll);
    EXPECT_EQ(form->cbCondUseYn->currentIndex(), c.condition) << "listing keeps the chosen condition";
    EXPECT_TRUE(boxes.shown.empty()) << shownText();
}

// The sample codes have P01 and P06 in use and P10 out of use, D01 and D04 in use and D07 out of
// use. Each filtered count is the matching part of the full list.
INSTANTIATE_TEST_SUITE_P(
    PagesAndConditions, Inquiry,
    ::testing::Values(Listing{0, 0, kPositionSql, {"P01", "P06", "P10"}},
                      Listing{0, 1, kPositionSql + " WHERE hr_use_yn = \"Y\"", {"P01", "P06"}},
                      Listing{0, 2, kPositionSql + " WHERE hr_use_yn = \"N\"", {"P10"}},
                      Listing{1, 0, kDutySql, {"D01", "D04", "D07"}},
                      Listing{1, 1, kDutySql + " WHERE hr_use_yn = \"Y\"", {"D01", "D04"}},
                      Listing{1, 2, kDutySql + " WHERE hr_use_yn = \"N\"", {"D07"}}),
    [](const auto& info) {
        // Builds the case name from both fields, e.g. {1, 2, ...} becomes "DutyOutOfUse".
        return std::string(info.param.page == 0 ? "Position" : "Duty") +
               (info.param.condition == 0 ? "All" : info.param.condition == 1 ? "InUse" : "OutOfUse");
    });

TEST_F(WindowTest, FirstActivationListsThePositionsWithNamesAndShowsTheFirstRow) {
    apptest::insertSampleCodes();
    startWindow();
    // Only the activation has listed so far.
    EXPECT_EQ(form->inquiryCount(), 1);
    // ASSERT, so the row loops below never index past three rows.
    ASSERT_EQ(form->vtPosition.recordCount(), 3u);
    EXPECT_EQ(form->vtDuty.recordCount(), 0u) << "only the active page is listed";
    EXPECT_TRUE(isScroll);
    EXPECT_EQ(form->edtClsfCd->text().toStdString(), cell(form->grdClsf, 0, 0)) << "the current row in the inputs";
    EXPECT_EQ(modeInt, 0);

    CodeGrid* grid = form->grdClsf;
    // The row order is not fixed, so P06 is found by its code; -1 stays only if it is missing.
    int p06 = -1;
    for (int r = 0; r < 3; ++r)
        if (cell(grid, r, 0) == "P06") p06 = r;
    ASSERT_GE(p06, 0);
    // Column 3 is hr_next_po_month as text, column 5 the changer's name from the subquery, and
    // column 6 p_day.
    const std::vector<std::string> row = {"P06", "부장", "General Manager", "48", "Y", "이서연", "2022-01-10 14:30:00"};
    for (int col = 0; col < 7; ++col) EXPECT_EQ(cell(grid, p06, col), row[static_cast<std::size_t>(col)]) << col;
    EXPECT_EQ(grid->focusedRow(), 0) << "the grid stands on the table's first row";
}

TEST_F(WindowTest, TheProgramsRunShowsTheListedPositions) {
    apptest::insertSampleCodes();
    std::size_t listed = 0;
    int polls = 0;
    // Polls every 25 ms while RunProgram's event loop runs. Form1 is null until the program has
    // made its window.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!Form1) return;
        listed = Form1->vtPosition.recordCount();
        // After 200 polls (about 5 s) the window closes even with nothing listed, so RunProgram
        // returns and the count check fails instead of hanging.
        if (listed > 0 || ++polls > 200) Form1->Close();   // as the user closes it
    });
    poll.start(25);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(listed, 3u);
    EXPECT_TRUE(boxes.shown.empty()) << shownText();
    // Handle1 being 0 shows the launcher slot was released when the window closed.
    EXPECT_EQ(launcher_->rec.Handle1, 0) << "the slot was given back at the close";
}

TEST_F(WindowTest, DutyListShowsExecutivesAsTheWordAndChangersByName) {
    apptest::insertSampleCodes();
    startWindow();
    choosePage(1);
    // Keyed by code so the server's row order does not matter. A missing code yields an empty pair
    // and fails the comparison.
    std::map<std::string, std::pair<std::string, std::string>> shown;   // code -> (executive, changer)
    for (int r = 0; r < form->grdRspofc->model()->rowCount(); ++r)
        shown[cell(form->grdRspofc, r, 0)] = {cell(form->grdRspofc, r, 3), cell(form->grdRspofc, r, 5)};
    EXPECT_EQ(shown["D01"], std::make_pair(std::string("임원"), std::string("김민준")));
    EXPECT_EQ(shown["D04"], std::make_pair(std::string(""), std::string("이서연")));
    EXPECT_EQ(shown["D07"].first, "임원");
}

// No rows are inserted, so both tables are empty.
TEST_F(WindowTest, EmptyTablesAnswerZeroAndShowNoRows) {
    startWindow();
    EXPECT_EQ(form->resultStr, "0");
    EXPECT_TRUE(isScroll);
    EXPECT_EQ(form->grdClsf->model()->rowCount(), 0);
    // With no rows the grid has no current row, which is reported as -1.
    EXPECT_EQ(form->grdClsf->focusedRow(), -1);
    EXPECT_TRUE(boxes.shown.empty()) << shownText();
}

TEST_F(WindowTest, InputsFollowTheGridsCurrentRowOnceListed) {
    apptest::insertSampleCodes();
    startWindow();
    CodeGrid* grid = form->grdClsf;
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    // Down from row 0 lands on row 1.
    ASSERT_EQ(grid->focusedRow(), 1);
    // recNo counts from 1, so grid row 1 is record 2.
    EXPECT_EQ(form->vtPosition.recNo(), 2);
    const std::string code = cell(grid, 1, 0);
    EXPECT_EQ(form->edtClsfCd->text().toStdString(), code);
    EXPECT_EQ(form->edtClsfNm->text().toStdString(), cell(grid, 1, 1));
    // The months spin box holds the number parsed from column 3's text.
    EXPECT_EQ(form->edtNextPoMonth->value(), std::stod(cell(grid, 1, 3)));
    // The check box is ticked only for "Y".
    EXPECT_EQ(form->chkPoUseYn->isChecked(), cell(grid, 1, 4) == "Y");

    // A move of the table made in code shows in the grid and the inputs alike.
    form->vtPosition.setRecNo(3);
    // Record 3 is grid row 2.
    EXPECT_EQ(grid->focusedRow(), 2);
    EXPECT_EQ(form->edtClsfCd->text().toStdString(), cell(grid, 2, 0));
}

TEST_F(WindowTest, GridAndInputsShowKoreanAndFourByteCharactersAsStored) {
    // Characters outside the Basic Multilingual Plane are stored as four bytes in UTF-8 and as
    // surrogate pairs in QString. The ename also has a joined emoji sequence.
    const std::string name = "𠀋사원😀";                  // a supplementary ideograph, Hangul, an emoji
    const std::string ename = "Staff 🧑‍💼 𝄞";
    // The member row lets the changer subquery return this name for column 5.
    apptest::insertMember("2018000001", "김𠮷동");
    apptest::insertPosition({"P77", name, ename, "12", "Y", "2018000001", "2024-02-19 16:20:05"});
    apptest::insertDuty({"D77", "팀장🙂", "Lead 𝒳", "B", "Y", "2018000001", "2024-02-19 16:20:05"});
    testsupport::waitForReplicas();
    startWindow();
    EXPECT_EQ(cell(form->grdClsf, 0, 1), name);
    EXPECT_EQ(cell(form->grdClsf, 0, 2), ename);
    EXPECT_EQ(cell(form->grdClsf, 0, 5), "김𠮷동");
    form->setMode(0);   // fills the inputs from the current row
    EXPECT_EQ(form->edtClsfNm->text().toStdString(), name);
    EXPECT_EQ(form->edtEngClsfNm->text().toStdString(), ename);

    choosePage(1);
    EXPECT_EQ(cell(form->grdRspofc, 0, 1), "팀장🙂");
    EXPECT_EQ(cell(form->grdRspofc, 0, 2), "Lead 𝒳");
    // The page change fills the duty inputs from its current row.
    EXPECT_EQ(form->edtRspofcNm->text().toStdString(), "팀장🙂");
}

TEST_F(WindowTest, PageChangeListsWithTheChosenConditionThenShowsAll) {
    apptest::insertSampleCodes();
    startWindow();
    chooseCondition(2);
    choosePage(1);
    // The page change lists with the condition that was chosen on the other page.
    EXPECT_EQ(form->workSql, kDutySql + " WHERE hr_use_yn = \"N\"");
    EXPECT_EQ(form->vtDuty.recordCount(), 1u);
    EXPECT_EQ(form->cbCondUseYn->currentIndex(), 0) << "shows 전체 afterwards";
    // 1 + 1 + 1: resetting the combo to index 0 does not cause another inquiry.
    EXPECT_EQ(form->inquiryCount(), 3) << "activation, the condition, the page; not again for 전체";
    EXPECT_EQ(modeInt, 0);
    // D07 is the only out-of-use duty, so it is the current row.
    EXPECT_EQ(form->edtRspofcCd->text(), "D07") << "view mode shows the current row";
}

TEST_F(WindowTest, ListingAgainDuringAnEditKeepsTheRowBeingEditedAndWhatWasTyped) {
    apptest::insertSampleCodes();
    startWindow();
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        if (page == 1) choosePage(1);
        db::MemTable& table = page == 0 ? form->vtPosition : form->vtDuty;
        CodeGrid* grid = page == 0 ? form->grdClsf : form->grdRspofc;
        QLineEdit* name = page == 0 ? form->edtClsfNm : form->edtRspofcNm;
        // Record 3 is the last of the three rows, away from the first row that a fresh listing
        // would show.
        table.setRecNo(3);
        const std::string code = cell(grid, 2, 0);
        QTest::keyClick(form, Qt::Key_F3);
        ASSERT_EQ(modeInt, 2);
        name->setText(QString::fromUtf8("고친이름"));
        QTest::keyClick(form, Qt::Key_F9);
        // Page 0 counts activation and F9. Page 1 adds the page change and its own F9, giving 4.
        EXPECT_EQ(form->inquiryCount(), page == 0 ? 2 : 4);
        EXPECT_EQ(modeInt, 2);
        // The current record is found again by code, because the server's order may differ after
        // the list is read again.
        EXPECT_EQ(table.fieldByName(page == 0 ? "hr_po_code" : "hr_du_code").asString(), code);
        EXPECT_EQ(grid->focusedRow(), table.recNo() - 1);
        EXPECT_EQ(name->text(), QString::fromUtf8("고친이름"));
        // Back to view mode so the next page starts where this one did.
        form->setMode(0);
    }
}

// The program may read hr_position and hr_duty but not hr_members, which both lists look in.
class RefusedRead : public WindowTest {
protected:
    // Grants SELECT on the two code tables only. Both statements read hr_members in their changer
    // subquery, so every listing is refused.
    std::string readRights() const override { return "[sel(zevidi-hr_position)][sel(zevidi-hr_duty)]"; }
};

const std::string kRefusal = "X:[hr_members](은)는 [Select] 불가합니다(20180426a: 2080)!";

TEST_F(RefusedRead, ShowsTheGatewaysAnswerWithThePagesErrorNumber) {
    apptest::insertSampleCodes();
    startWindow();
    // The box wraps the gateway's answer and ends with a number per page: 450 for positions and
    // 473 for duties.
    ASSERT_EQ(boxes.shown, std::vector<std::string>{"오류가 발생하였습니다.[" + kRefusal + "](ERR:450)"});
    EXPECT_FALSE(isScroll) << "keeps its value";
    // On failure resultStr holds the answer instead of a count.
    EXPECT_EQ(form->resultStr, kRefusal);
    EXPECT_EQ(form->vtPosition.recordCount(), 0u);
    EXPECT_EQ(modeInt, 0);

    boxes.shown.clear();
    choosePage(1);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"오류가 발생하였습니다.[" + kRefusal + "](ERR:473)"});
}

// Real message boxes, answered as soon as they are up.
class AnsweredBoxes : public Dialogs {
public:
    // The zero-delay timer is queued before the blocking call, so it fires inside the modal box's
    // own event loop and accepts the box.
    void showMessage(const std::string& text) override {
        shown.push_back(text);
        QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
        });
        QtDialogs().showMessage(text);
    }
    // Answers yes without showing any box.
    bool confirm(const std::string& text) override {
        shown.push_back(text);
        return true;
    }
    // The help dialog is rejected as soon as it is modal, the same way message boxes are accepted.
    void showHelp(const std::string& title, const std::string& html) override {
        shown.push_back(title);
        QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
        });
        Dialogs::showHelp(title, html);
    }
    std::vector<std::string> shown;
};

TEST_F(RefusedRead, ClosingTheErrorBoxDoesNotListAgain) {
    AnsweredBoxes real;
    setDialogs(&real);
    // No rows are inserted; the refusal comes from the rights alone, and it produces the one box
    // counted below.
    startWindow();
    // The window is active again once the box is gone; give any further activation time.
    QTest::qWait(300);
    EXPECT_TRUE(QTest::qWaitForWindowActive(form));
    EXPECT_EQ(real.shown.size(), 1u);
    EXPECT_EQ(form->inquiryCount(), 1);

    // The same for a box of the window's own, and for a failed inquiry asked for by the user.
    QTest::keyClick(form, Qt::Key_F1);
    QTest::keyClick(form, Qt::Key_F9);
    QTest::qWait(300);
    EXPECT_EQ(real.shown.size(), 3u);
    EXPECT_EQ(form->inquiryCount(), 2);
}

// The user goes to another program and comes back.
void leaveAndComeBack(TForm1* form) {
    // A second top-level widget takes activation away from the form.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    // The application's state change is emitted directly, inactive then active, as leaving the
    // program and coming back would produce.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
}

TEST_F(WindowTest, ComingBackFromAnotherProgramListsAgainInViewModeOnly) {
    apptest::insertSampleCodes();
    startWindow();
    // P20 is added after the first listing, so only a second listing can show a fourth record.
    apptest::insertPosition({"P20", "고문", "Advisor", "0", "Y"});
    testsupport::waitForReplicas();

    // Another window of the program taking the focus is not leaving the program.
    {
        // This widget belongs to the same process; activating it and returning must not list
        // again.
        QWidget own;
        own.show();
        own.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&own));
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    EXPECT_EQ(form->inquiryCount(), 1);

    leaveAndComeBack(form);
    EXPECT_EQ(form->inquiryCount(), 2);
    EXPECT_EQ(form->vtPosition.recordCount(), 4u);

    // In the middle of an edit the list and its current row stay.
    QTest::keyClick(form, Qt::Key_F3);
    ASSERT_EQ(modeInt, 2);
    form->vtPosition.setRecNo(3);
    leaveAndComeBack(form);
    // Still 2: the edit blocks the listing, and record 3 stays current.
    EXPECT_EQ(form->inquiryCount(), 2);
    EXPECT_EQ(form->vtPosition.recNo(), 3);
}

}  // namespace
