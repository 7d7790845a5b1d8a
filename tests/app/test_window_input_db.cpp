// What the clerk puts into the window and how the window answers, through the real window,
// gateway and servers: codes stored in lower case edited and retired as stored, typing and
// pastes that break an input's rule refused whole with a Korean word, a server's answer never
// shown raw, the page change asking before typing is lost, and the start on the grid.
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTabBar>

#include "save_fixture.h"

namespace {

using apptest::Row;
using apptest::SaveTest;
using apptest::storedRow;

QString u(const std::string& s) { return QString::fromStdString(s); }

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Boxes of the input rules open once the key or paste is over.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// ---- Codes stored in lower case -------------------------------------------------------------

class LowerCaseCode : public SaveTest, public ::testing::WithParamInterface<bool> {};

// Another program wrote the codes in lower case: they show as stored, and edit and retire
// write exactly that row.
TEST_P(LowerCaseCode, IsShownAsStoredAndCanBeEditedAndRetired) {
    const bool position = GetParam();
    if (position) apptest::insertPosition({"a01", "소문자", "lower", "12"});
    else apptest::insertDuty({"d01", "소문자", "lower", "A"});
    testsupport::waitForReplicas();
    startWindow();
    if (!position) choosePage(1);
    const Page p = page(position);
    makeCurrent(position, position ? "a01" : "d01");
    const std::string code = position ? "a01" : "d01";
    EXPECT_EQ(p.code->text().toStdString(), code) << "shown as stored";

    QTest::keyClick(form, Qt::Key_F3);
    ASSERT_EQ(modeInt, 2);
    EXPECT_EQ(p.code->text().toStdString(), code);
    type(p.name, QString::fromUtf8("바뀐이름"));
    QTest::keyClick(form, Qt::Key_F4);
    ASSERT_TRUE(boxes.shown.empty()) << shownText();
    EXPECT_EQ(modeInt, 0);
    EXPECT_EQ((*storedRow(position, code))["hr_" + std::string(position ? "po" : "du") + "_name"], "바뀐이름");
    EXPECT_EQ(currentCode(position), code) << "the written row is current again";
    EXPECT_EQ(p.code->text().toStdString(), code);

    QTest::keyClick(form, Qt::Key_F6);
    ASSERT_EQ(boxes.shown, std::vector<std::string>{"[" + code + " 바뀐이름] 삭제하시겠습니까?"});
    EXPECT_EQ((*storedRow(position, code))["hr_use_yn"], "N");
    EXPECT_EQ(modeInt, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, LowerCaseCode, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Position" : "Duty"); });

// The server compares codes without regard to case: a typed code that differs from a stored one
// only in case is the same code.
TEST_F(SaveTest, TypedCodeIsCapitalisedAndMeetsItsLowerCaseTwinAsADuplicate) {
    apptest::insertPosition({"a01", "소문자", "lower", "12"});
    testsupport::waitForReplicas();
    startWindow();
    QTest::keyClick(form, Qt::Key_F2);
    type(form->edtClsfCd, "a01");
    EXPECT_EQ(form->edtClsfCd->text(), "A01");
    type(form->edtClsfNm, "dup");
    QTest::keyClick(form, Qt::Key_F4);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"직급코드가 중복됩니다."});
    EXPECT_EQ(apptest::rowCount(true), 1);
    EXPECT_EQ(modeInt, 1);
}

// ---- Typing and pasting against the inputs' rules ------------------------------------------

struct InputCase {
    const char* what;
    int page;              // 0 position, 1 duty
    const char* edit;      // object name
    std::string before;    // typed first
    std::string added;     // then typed or pasted
    bool pasted;
    std::string after;     // the edit's text afterwards
    std::string message;   // the one box shown; empty for none
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.what; }

const std::string kCodeWord =
    " 항목에는 영문자와 숫자만 입력할 수 있습니다. 한글 입력 상태라면 영문으로 바꾸어 입력하세요.";
const std::string kOneLineWord = " 항목은 한 줄로 입력합니다. 줄바꿈이나 탭 같은 제어 문자는 입력할 수 없습니다.";
std::string tooLong(const std::string& label, int n) {
    return label + " 항목은 " + std::to_string(n) + "자까지 입력할 수 있습니다. 입력한 내용은 그대로 두었습니다.";
}

class TypedAndPasted : public SaveTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(TypedAndPasted, BreakingInputIsRefusedWholeWithAWord) {
    const InputCase& c = GetParam();
    startWindow();
    if (c.page == 1) choosePage(1);
    QTest::keyClick(form, Qt::Key_F2);
    auto* edit = form->findChild<QLineEdit*>(QString::fromLatin1(c.edit));
    if (!edit) edit = form->findChild<zevidi_utils::WNumEdit*>(QString::fromLatin1(c.edit))->lineEdit();
    ASSERT_NE(edit, nullptr);
    type(edit, u(c.before));
    settle();
    ASSERT_TRUE(boxes.shown.empty()) << shownText();

    edit->setFocus();
    edit->end(false);
    if (c.pasted) {
        QApplication::clipboard()->setText(u(c.added));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        const QString added = u(c.added);
        for (qsizetype i = 0; i < added.size(); ++i) {
            const qsizetype n = added[i].isHighSurrogate() ? 2 : 1;   // one key per character
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, added.mid(i, n), Qt::NoModifier);
            i += n - 1;
        }
    }
    settle();
    EXPECT_EQ(edit->text(), u(c.after));
    EXPECT_EQ(boxes.shown, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(modeInt, 1) << "the entry goes on";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TypedAndPasted,
    ::testing::Values(
        InputCase{"CodeLettersBecomeCapitals", 0, "edtClsfCd", "", "ab1", false, "AB1", ""},
        InputCase{"CodePasteTooLong", 0, "edtClsfCd", "A", "WXYZ", true, "A", tooLong("직급코드", 3)},
        InputCase{"CodeFourthKey", 1, "edtRspofcCd", "D01", "2", false, "D01", tooLong("직책코드", 3)},
        InputCase{"CodeHangulSyllable", 0, "edtClsfCd", "", "가1", false, "1", "직급코드" + kCodeWord},
        InputCase{"CodeHangulJamo", 1, "edtRspofcCd", "", "ㅔ01", false, "01", "직책코드" + kCodeWord},
        InputCase{"CodePasteWithADash", 0, "edtClsfCd", "", "A-1", true, "", "직급코드" + kCodeWord},
        InputCase{"NamePasteTooLong", 0, "edtClsfNm", "부장", repeat("가", 49), true, "부장", tooLong("직급명", 50)},
        InputCase{"NamePasteFits", 0, "edtClsfNm", "부", repeat("가", 49), true, "부" + repeat("가", 49), ""},
        InputCase{"NameFiftyFirstKey", 1, "edtRspofcNm", repeat("가", 50), "나", false, repeat("가", 50),
                  tooLong("직책명", 50)},
        InputCase{"NameFourByteCharactersCountOnce", 0, "edtClsfNm", repeat("😀", 49), "𝄞", false,
                  repeat("😀", 49) + "𝄞", ""},
        InputCase{"NamePasteLineBreak", 0, "edtClsfNm", "", "개월\n과장", true, "", "직급명" + kOneLineWord},
        InputCase{"NamePasteTrailingLineBreak", 1, "edtRspofcNm", "팀", "장\r\n", true, "팀", "직책명" + kOneLineWord},
        InputCase{"EnglishNamePasteTooLong", 0, "edtEngClsfNm", "", repeat("e", 101), true, "",
                  tooLong("직급명(영문)", 100)},
        InputCase{"EnglishNamePasteTab", 1, "edtEngRspofcNm", "Lead", "\tx", true, "Lead", "직책명(영문)" + kOneLineWord},
        InputCase{"MonthsLetter", 0, "edtNextPoMonth", "1", "a", false, "1",
                  "차기직급승호기간 항목에는 숫자만 입력할 수 있습니다."},
        InputCase{"MonthsPasteTooLong", 0, "edtNextPoMonth", "", "123", true, "", tooLong("차기직급승호기간", 2)},
        InputCase{"MonthsPasteFits", 0, "edtNextPoMonth", "", "36", true, "36", ""}),
    [](const auto& info) { return std::string(info.param.what); });

// After a refused paste the typing is saved as it stands; nothing of the paste is stored.
TEST_F(SaveTest, RefusedPasteLeavesTheTypingToBeSaved) {
    startWindow();
    QTest::keyClick(form, Qt::Key_F2);
    type(form->edtClsfCd, "N01");
    type(form->edtClsfNm, QString::fromUtf8("신입"));
    QApplication::clipboard()->setText(QString::fromUtf8("사원\n대리"));
    form->edtClsfNm->end(false);
    QTest::keyClick(form->edtClsfNm, Qt::Key_V, Qt::ControlModifier);
    settle();
    ASSERT_EQ(boxes.shown.size(), 1u);
    boxes.shown.clear();
    QTest::keyClick(form, Qt::Key_F4);
    ASSERT_TRUE(boxes.shown.empty()) << shownText();
    EXPECT_EQ((*storedRow(true, "N01"))["hr_po_name"], "신입");
}

// ---- Answers of the server and the gateway, never shown raw --------------------------------

// This site's name column is narrower than the window allows: the server refuses the write,
// and the clerk reads which field is too long, in Korean.
class NarrowColumn : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        testsupport::adminExecute("ALTER TABLE zevidi.hr_position MODIFY hr_po_name VARCHAR(5)");
        testsupport::waitForReplicas();
    }
    void TearDown() override {
        testsupport::adminExecute("DELETE FROM zevidi.hr_position");
        testsupport::adminExecute("ALTER TABLE zevidi.hr_position MODIFY hr_po_name VARCHAR(50)");
        testsupport::waitForReplicas();
        SaveTest::TearDown();
    }
};

TEST_F(NarrowColumn, ServerRefusalNamesTheFieldInKorean) {
    startWindow();
    QTest::keyClick(form, Qt::Key_F2);
    type(form->edtClsfCd, "L01");
    type(form->edtClsfNm, QString::fromUtf8("아주긴직급이름"));
    QTest::keyClick(form, Qt::Key_F4);
    ASSERT_EQ(boxes.shown.size(), 2u) << shownText();
    EXPECT_EQ(boxes.shown[0], "입력(수정) 실패하였습니다.[hr_position]");
    EXPECT_EQ(boxes.shown[1].rfind("직급명 항목의 내용이 서버의 칸보다 깁니다.", 0), 0u) << boxes.shown[1];
    EXPECT_EQ(boxes.shown[1].find("Data too long"), std::string::npos);
    EXPECT_FALSE(storedRow(true, "L01"));
    EXPECT_EQ(modeInt, 1);
    EXPECT_EQ(form->edtClsfNm->text(), QString::fromUtf8("아주긴직급이름"));
}

// The program may insert into another table only: a registration is refused by the gateway.
class NoInsert : public SaveTest {
protected:
    std::string insertRights() const override { return "[ins(zevidi-hr_members)]"; }
};

TEST_F(NoInsert, RefusedRegistrationSaysTheRightIsMissingAndWhomToAsk) {
    startWindow();
    for (int p : {0, 1}) {
        SCOPED_TRACE(p);
        boxes.shown.clear();
        if (p == 1) choosePage(1);
        QTest::keyClick(form, Qt::Key_F2);
        type(page(p == 0).code, "R01");
        type(page(p == 0).name, "refused");
        QTest::keyClick(form, Qt::Key_F4);
        const std::string table = p == 0 ? "hr_position" : "hr_duty";
        ASSERT_EQ(boxes.shown.size(), 2u) << shownText();
        EXPECT_EQ(boxes.shown[0], "입력(수정) 실패하였습니다.[" + table + "]");
        EXPECT_EQ(boxes.shown[1], "이 프로그램에는 [" + table +
                                      "] 테이블에 저장할 권한이 없습니다. 관리자에게 권한을 요청하세요. 권한을 받은 "
                                      "뒤에는 프로그램을 다시 시작해야 합니다.(오류번호 2483)");
        EXPECT_EQ(modeInt, 1);
        EXPECT_EQ(page(p == 0).name->text(), "refused");
        QTest::keyClick(form, Qt::Key_F5);
    }
    EXPECT_EQ(apptest::rowCount(true), 0);
    EXPECT_EQ(apptest::rowCount(false), 0);
}

// ---- Changing the page in the middle of an entry -------------------------------------------

struct LeavePage {
    const char* what;
    int mode;                    // 1 register, 2 edit
    bool typed;
    std::function<void(TForm1*)> change;
    std::deque<bool> answers;    // empty: the box's default
    bool changed;
};

void PrintTo(const LeavePage& c, std::ostream* os) { *os << c.what; }

void pressOn(QWidget* w, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(w, &press);
}

void clickDutyTab(TForm1* form) {
    QTabBar* bar = form->PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
}

class LeavePageWithTyping : public SaveTest, public ::testing::WithParamInterface<LeavePage> {};

TEST_P(LeavePageWithTyping, AsksAsEscDoesAndNoKeepsPageAndTyping) {
    const LeavePage& c = GetParam();
    apptest::insertSampleCodes();
    startWindow();
    QTest::keyClick(form, c.mode == 1 ? Qt::Key_F2 : Qt::Key_F3);
    ASSERT_EQ(modeInt, c.mode);
    if (c.typed) type(form->edtClsfNm, QString::fromUtf8("입력중"));
    const QString name = form->edtClsfNm->text();
    const int inquiries = form->inquiryCount();
    boxes.answers = c.answers;

    c.change(form);

    const bool asked = c.typed;
    EXPECT_EQ(boxes.confirmations, asked ? std::vector<std::string>{kMsgAskLeaveUnsaved} : std::vector<std::string>{});
    EXPECT_EQ(form->PageControl1->currentIndex(), c.changed ? 1 : 0);
    if (c.changed) {
        EXPECT_EQ(modeInt, 0);
        EXPECT_EQ(form->inquiryCount(), inquiries + 1);
    } else {
        EXPECT_EQ(modeInt, c.mode);
        EXPECT_EQ(form->edtClsfNm->text(), name) << "the typing is kept";
        EXPECT_EQ(form->inquiryCount(), inquiries);
        EXPECT_TRUE(form->btnSave->isEnabled());
    }
}

const std::function<void(TForm1*)> kCtrlTab = [](TForm1* f) { pressOn(f->edtClsfNm, Qt::Key_Tab, Qt::ControlModifier); };
const std::function<void(TForm1*)> kCtrlPgDn = [](TForm1* f) {
    pressOn(f->edtClsfNm, Qt::Key_PageDown, Qt::ControlModifier);
};
const std::function<void(TForm1*)> kCtrlShiftTab = [](TForm1* f) {
    pressOn(f->edtClsfNm, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
};
const std::function<void(TForm1*)> kCtrlPgUp = [](TForm1* f) {
    pressOn(f->edtClsfNm, Qt::Key_PageUp, Qt::ControlModifier);
};
const std::function<void(TForm1*)> kClick = clickDutyTab;
// Any other way the tab widget may be moved (a wheel turn on the tabs, the tab bar's own keys).
const std::function<void(TForm1*)> kProgrammatic = [](TForm1* f) { f->PageControl1->setCurrentIndex(1); };

INSTANTIATE_TEST_SUITE_P(
    Cases, LeavePageWithTyping,
    ::testing::Values(LeavePage{"CtrlTabRegisterDefaultNo", 1, true, kCtrlTab, {}, false},
                      LeavePage{"CtrlPgDnEditNo", 2, true, kCtrlPgDn, {false}, false},
                      LeavePage{"CtrlShiftTabEditDefaultNo", 2, true, kCtrlShiftTab, {}, false},
                      LeavePage{"CtrlPgUpRegisterYes", 1, true, kCtrlPgUp, {true}, true},
                      LeavePage{"ClickRegisterDefaultNo", 1, true, kClick, {}, false},
                      LeavePage{"ClickEditYes", 2, true, kClick, {true}, true},
                      LeavePage{"OtherMoveEditNo", 2, true, kProgrammatic, {false}, false},
                      LeavePage{"OtherMoveRegisterYes", 1, true, kProgrammatic, {true}, true},
                      LeavePage{"CtrlTabNothingTyped", 1, false, kCtrlTab, {}, true},
                      LeavePage{"ClickEditNothingTyped", 2, false, kClick, {}, true}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- Start, and the months edit outside entry -----------------------------------------------

TEST_F(SaveTest, StartsOnTheGridWithTheCurrentRowInTheInputs) {
    apptest::insertSampleCodes();
    startWindow();
    CodeGrid* grid = form->grdClsf;
    EXPECT_EQ(focused(), grid);
    ASSERT_EQ(grid->focusedRow(), 0);
    EXPECT_EQ(form->edtClsfCd->text().toStdString(), cell(grid, 0, 0));
    EXPECT_EQ(form->edtClsfNm->text().toStdString(), cell(grid, 0, 1));
    EXPECT_EQ(form->edtNextPoMonth->text().toStdString(), cell(grid, 0, 3));

    // The first keys act on the list: F9 lists again, Down moves to the next row.
    QTest::keyClick(focused(), Qt::Key_F9);
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(form->cbCondUseYn->currentIndex(), 0) << "the filter is not changed";
    EXPECT_EQ(grid->focusedRow(), 1);
    EXPECT_EQ(form->edtClsfCd->text().toStdString(), cell(grid, 1, 0));
    EXPECT_TRUE(boxes.shown.empty()) << shownText();
}

}  // namespace
