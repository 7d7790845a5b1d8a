// Register, edit and retire through the real window, gateway and servers: the rows as stored,
// one history entry per write, the written row current again; duplicates, refusals, answers of
// "0", declined deletes, rows moved by a listing, NULL histories, two users at once and a table
// of hostile inputs.
#include <QCheckBox>
#include <QPlainTextEdit>

#include "app/CodeStatements.h"
#include "save_fixture.h"

namespace {

using apptest::Row;
using apptest::SaveTest;
using apptest::storedRow;

const std::string kFailedPosition = "입력(수정) 실패하였습니다.[hr_position]";
const std::string kFailedDuty = "입력(수정) 실패하였습니다.[hr_duty]";
const std::string kEmployee = "E1001";
const std::string kEmployeeName = "홍길동";

// The second box of a refused write: Korean, naming the lack of a right, whom to ask and the
// gateway's number, and nothing of the gateway's own answer.
void expectNoRightMessage(const std::string& shown, const std::string& number) {
    EXPECT_NE(shown.find("권한이 없습니다"), std::string::npos) << shown;
    EXPECT_NE(shown.find("관리자"), std::string::npos) << shown;
    EXPECT_NE(shown.find("(오류번호 " + number + ")"), std::string::npos) << shown;
    for (const char* raw : {"X:", "20180426a", "불가합니다", "integer", "[Update]", "[Insert]"})
        EXPECT_EQ(shown.find(raw), std::string::npos) << raw << " in " << shown;
}

std::string entryOf(const std::string& plainSql) {
    return zevidi_utils::SQLToHistory(plainSql, kEmployeeName, kEmployee);
}

QString u(const std::string& s) { return QString::fromStdString(s); }

class EndToEnd : public SaveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EndToEnd, RegisterEditAndRetireEachLeaveOneHistoryEntry) {
    const bool position = GetParam();
    apptest::insertSampleCodes();
    startWindow();
    if (!position) choosePage(1);
    const Page p = page(position);
    std::vector<std::string> written;

    // Register: the code is typed in lower case and goes in upper case.
    QTest::keyClick(form, Qt::Key_F2);
    ASSERT_EQ(modeInt, 1);
    type(p.code, "x1");
    type(p.name, u(position ? "사원" : "파트장"));
    type(p.ename, "Staff \"A\"");
    if (position) type(form->edtNextPoMonth->lineEdit(), "24");
    else form->chkDuAb->setChecked(true);
    QTest::keyClick(form, Qt::Key_F4);
    ASSERT_TRUE(boxes.shown.empty()) << shownText();
    written.push_back(form->plainSql);
    EXPECT_EQ(modeInt, 0);
    EXPECT_EQ(form->plainSql,
              position ? "INSERT INTO hr_position (hr_po_code, hr_po_name, hr_po_ename, hr_next_po_month, hr_use_yn, "
                         "hr_mpst_code, hr_p_day, mpst_code, p_day, chk_svr) VALUES (\"X1\", \"사원\", \"Staff "
                         "\\\"A\\\"\", 24, \"Y\", \"E1001\", NOW(), \"E1001\", NOW(), \"1\")"
                       : "INSERT INTO hr_duty (hr_du_code, hr_du_name, hr_du_ename, hr_du_ab, hr_use_yn, hr_mpst_code, "
                         "hr_p_day, mpst_code, p_day, chk_svr) VALUES (\"X1\", \"파트장\", \"Staff \\\"A\\\"\", \"B\", "
                         "\"Y\", \"E1001\", NOW(), \"E1001\", NOW(), \"1\")");
    std::optional<Row> row = storedRow(position, "X1");
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)[position ? "hr_po_name" : "hr_du_name"], position ? "사원" : "파트장");
    EXPECT_EQ((*row)[position ? "hr_po_ename" : "hr_du_ename"], "Staff \"A\"");
    EXPECT_EQ((*row)[position ? "hr_next_po_month" : "hr_du_ab"], position ? "24" : "B");
    EXPECT_EQ((*row)["hr_use_yn"], "Y");
    EXPECT_EQ((*row)["hr_mpst_code"], kEmployee);
    EXPECT_EQ((*row)["mpst_code"], kEmployee);
    EXPECT_EQ((*row)["chk_svr"], "1");
    EXPECT_EQ((*row)["p_day_recent"], "1") << "the server's time";
    EXPECT_EQ((*row)["hr_p_day_recent"], "1");
    std::string history = entryOf(form->plainSql);
    EXPECT_EQ((*row)["history"], history);
    EXPECT_EQ(history.rfind(kEmployeeName + "[" + kEmployee + "]-(2026-12-13 10:00:00)\r\n", 0), 0u);
    // The new row is current and shown.
    EXPECT_EQ(currentCode(position), "X1");
    EXPECT_EQ(p.code->text(), "X1");
    EXPECT_EQ(p.name->text(), u(position ? "사원" : "파트장"));

    // Edit: the name, and the months or the executive flag.
    QTest::keyClick(form, Qt::Key_F3);
    ASSERT_EQ(modeInt, 2);
    type(p.name, u(position ? "대리" : "실장"));
    if (position) type(form->edtNextPoMonth->lineEdit(), "36");
    else form->chkDuAb->setChecked(false);
    QTest::keyClick(form, Qt::Key_F4);
    ASSERT_TRUE(boxes.shown.empty()) << shownText();
    written.push_back(form->plainSql);
    EXPECT_EQ(form->plainSql.rfind(position ? "UPDATE hr_position SET hr_po_name = \"대리\", " : "UPDATE hr_duty SET "
                                                                                               "hr_du_name = \"실장\", ",
                                   0),
              0u)
        << form->plainSql;
    row = storedRow(position, "X1");
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)[position ? "hr_po_name" : "hr_du_name"], position ? "대리" : "실장");
    EXPECT_EQ((*row)[position ? "hr_next_po_month" : "hr_du_ab"], position ? "36" : "A");
    EXPECT_EQ((*row)["hr_mpst_code"], kEmployee) << "the creator stays";
    history += entryOf(form->plainSql);
    EXPECT_EQ((*row)["history"], history);
    EXPECT_EQ(currentCode(position), "X1");

    // Retire: confirmed, the row stays with its use flag "N".
    QTest::keyClick(form, Qt::Key_F6);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{position ? "[X1 대리] 삭제하시겠습니까?" : "[X1 실장] 삭제하시겠습니까?"});
    written.push_back(form->plainSql);
    EXPECT_EQ(modeInt, 0);
    EXPECT_EQ(form->plainSql, std::string("UPDATE ") + (position ? "hr_position" : "hr_duty") +
                                  " SET hr_use_yn = \"N\", mpst_code = \"E1001\", p_day = NOW(), chk_svr = \"1\"  WHERE " +
                                  (position ? "hr_po_code" : "hr_du_code") + " = \"X1\"");
    row = storedRow(position, "X1");
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["hr_use_yn"], "N");
    history += entryOf(form->plainSql);
    EXPECT_EQ((*row)["history"], history);
    EXPECT_EQ(currentCode(position), "X1");
    EXPECT_EQ(p.list->fieldByName("hr_use_yn").asString(), "N") << "listed with all conditions";
    EXPECT_EQ(apptest::rowCount(position), 4);

    // The statement log holds the three statements and is never shown.
    EXPECT_FALSE(form->Memo1->isVisible());
    EXPECT_TRUE(form->Memo1->isHidden());
    const QString log = form->Memo1->toPlainText();
    const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << log.toStdString();
    for (int i = 0; i < 3; ++i) {
        const std::string& plain = written[static_cast<std::size_t>(i)];
        const std::string line = lines[i].toStdString();
        EXPECT_EQ(line.substr(0, 40), plain.substr(0, 40));
        EXPECT_NE(line.find(db::Connection::escape(entryOf(plain))), std::string::npos) << line;
    }
    EXPECT_FALSE(log.contains("secret")) << "never a login";
}

INSTANTIATE_TEST_SUITE_P(BothPages, EndToEnd, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Position" : "Duty"; });

class Duplicate : public SaveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Duplicate, ExistingCodeIsRefusedAndNothingWritten) {
    const bool position = GetParam();
    apptest::insertSampleCodes();
    startWindow();
    if (!position) choosePage(1);
    const Page p = page(position);
    const std::string code = position ? "P01" : "D01";
    const std::optional<Row> before = storedRow(position, code);

    QTest::keyClick(form, Qt::Key_F2);
    type(p.code, u(position ? "p01" : "d01"));
    type(p.name, "Other");
    QTest::keyClick(form, Qt::Key_F4);

    EXPECT_EQ(boxes.shown, std::vector<std::string>{position ? "직급코드가 중복됩니다." : "직책코드가 중복됩니다."});
    EXPECT_EQ(form->workSql, position ? "SELECT COUNT(*) cnt FROM hr_position WHERE hr_po_code =\"P01\""
                                      : "SELECT COUNT(*) cnt FROM hr_duty WHERE hr_du_code = \"D01\"");
    EXPECT_EQ(focused(), p.code);
    EXPECT_EQ(modeInt, 1);
    EXPECT_EQ(p.name->text(), "Other");
    EXPECT_EQ(storedRow(position, code), before);
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothPages, Duplicate, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Position" : "Duty"; });

// Another user registers the same code between the duplicate test and the write: the key of the
// table lets one row in, and this user is told the write failed, with the inputs kept.
TEST_F(SaveTest, TwoUsersRegisteringTheSameCodeWriteOneRow) {
    apptest::insertSampleCodes();
    startWindow();
    QTest::keyClick(form, Qt::Key_F2);
    type(form->edtClsfCd, "C1");
    type(form->edtClsfNm, u("내가입력"));
    form->vtTemp.afterOpen = [](db::MemTable&) {
        apptest::insertPosition({"C1", "남이입력", "Other", "12", "Y", "2019000042", "2026-12-13 09:59:59"});
    };
    QTest::keyClick(form, Qt::Key_F4);

    ASSERT_EQ(boxes.shown.size(), 2u) << shownText();
    EXPECT_EQ(boxes.shown[0], kFailedPosition);
    EXPECT_EQ(boxes.shown[1], "직급코드가 중복됩니다.") << "the duplicate test's own word";
    EXPECT_EQ(modeInt, 1);
    EXPECT_EQ(form->edtClsfCd->text(), "C1");
    EXPECT_EQ(form->edtClsfNm->text(), u("내가입력"));
    std::optional<Row> row = storedRow(true, "C1");
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["hr_po_name"], "남이입력");
    EXPECT_EQ((*row)["history"], "") << "nothing of the failed write";
    EXPECT_EQ(apptest::rowCount(true), 4);
}

// The program may update duty codes only.
class NoPositionUpdate : public SaveTest {
protected:
    std::string updateRights() const override { return "[upd(zevidi-hr_duty)]"; }
};

TEST_F(NoPositionUpdate, RefusedWriteKeepsModeInputsAndList) {
    apptest::insertSampleCodes();
    startWindow();
    makeCurrent(true, "P06");
    const std::optional<Row> before = storedRow(true, "P06");

    QTest::keyClick(form, Qt::Key_F3);
    type(form->edtClsfNm, u("바뀐이름"));
    const int inquiries = form->inquiryCount();
    QTest::keyClick(form, Qt::Key_F4);
    ASSERT_EQ(boxes.shown.size(), 2u) << shownText();
    EXPECT_EQ(boxes.shown[0], kFailedPosition);
    expectNoRightMessage(boxes.shown[1], "2513");
    EXPECT_EQ(modeInt, 2);
    EXPECT_EQ(form->edtClsfNm->text(), u("바뀐이름"));
    EXPECT_EQ(form->inquiryCount(), inquiries) << "the list is not loaded again";
    EXPECT_EQ(currentCode(true), "P06");

    // Retiring is an update as well.
    boxes.shown.clear();
    QTest::keyClick(form, Qt::Key_F5);
    QTest::keyClick(form, Qt::Key_F6);
    ASSERT_EQ(boxes.shown.size(), 3u) << shownText();
    EXPECT_EQ(boxes.shown[0], "[P06 부장] 삭제하시겠습니까?");
    EXPECT_EQ(boxes.shown[1], kFailedPosition);
    expectNoRightMessage(boxes.shown[2], "2513");
    EXPECT_EQ(modeInt, 3);
    EXPECT_EQ(storedRow(true, "P06"), before);

    // The duty page, which the program may update, saves.
    boxes.shown.clear();
    QTest::keyClick(form, Qt::Key_F5);
    choosePage(1);
    makeCurrent(false, "D04");
    QTest::keyClick(form, Qt::Key_F6);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"[D04 팀장] 삭제하시겠습니까?"});
    EXPECT_EQ((*storedRow(false, "D04"))["hr_use_yn"], "N");
}

// The row went away between the listing and the save (another program removed it): the update
// changes nothing, which the gateway answers with "0", and that counts as success.
TEST_F(SaveTest, WriteAnsweredZeroCountsAsSuccess) {
    apptest::insertSampleCodes();
    startWindow();
    makeCurrent(true, "P06");
    QTest::keyClick(form, Qt::Key_F3);
    type(form->edtClsfNm, u("바뀐이름"));
    testsupport::adminExecute("DELETE FROM zevidi.hr_position WHERE hr_po_code = 'P06'");
    const int inquiries = form->inquiryCount();
    QTest::keyClick(form, Qt::Key_F4);
    EXPECT_TRUE(boxes.shown.empty()) << shownText();
    EXPECT_EQ(modeInt, 0);
    EXPECT_EQ(form->inquiryCount(), inquiries + 1);
    EXPECT_EQ(form->vtPosition.recordCount(), 2u);
    EXPECT_FALSE(storedRow(true, "P06"));
}

// A stored month count beyond what can be typed is shown whole and written back unchanged
// when the clerk edits another field.
TEST_F(SaveTest, EditOfAnotherFieldKeepsAStoredMonthCountWhole) {
    const std::pair<const char*, const char*> cases[] = {{"M01", "120"}, {"M02", "100"}, {"M03", "-12"}};
    for (const auto& [code, months] : cases) apptest::insertPosition({code, "월수", "Months", months});
    testsupport::waitForReplicas();
    startWindow();
    for (const auto& [code, months] : cases) {
        SCOPED_TRACE(code);
        makeCurrent(true, code);
        QTest::keyClick(form, Qt::Key_F3);
        ASSERT_EQ(modeInt, 2);
        EXPECT_EQ(form->edtNextPoMonth->text().toStdString(), months) << "shown whole";
        type(form->edtEngClsfNm, "Changed");
        QTest::keyClick(form, Qt::Key_F4);
        ASSERT_TRUE(boxes.shown.empty()) << shownText();
        std::optional<Row> row = storedRow(true, code);
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)["hr_po_ename"], "Changed");
        EXPECT_EQ((*row)["hr_next_po_month"], months);
    }
}

// The question names the row; No ends it without a second box. A row out of use already, as
// listed or as another user left it since the listing, is not written again.
TEST_F(SaveTest, RetireNamesTheRowAndNeverWritesARetiredRowAgain) {
    apptest::insertSampleCodes();
    startWindow();
    makeCurrent(true, "P06");
    const std::optional<Row> before = storedRow(true, "P06");
    boxes.answers = {false};
    QTest::keyClick(form, Qt::Key_F6);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"[P06 부장] 삭제하시겠습니까?"});
    EXPECT_EQ(modeInt, 0);
    EXPECT_EQ(storedRow(true, "P06"), before);
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());

    // Listed as retired: said so, nothing asked or written.
    const std::string retired = std::string("[P10 주임] ") + kMsgAlreadyRetired;
    boxes.shown.clear();
    makeCurrent(true, "P10");
    const std::optional<Row> p10 = storedRow(true, "P10");
    QTest::keyClick(form, Qt::Key_F6);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{retired});
    EXPECT_EQ(storedRow(true, "P10"), p10);

    // Retired by another user since the listing: the fresh read tells, the row keeps its time
    // and history.
    boxes.shown.clear();
    testsupport::adminExecute("UPDATE zevidi.hr_position SET hr_use_yn = 'N' WHERE hr_po_code = 'P06'");
    testsupport::waitForReplicas();
    const std::optional<Row> retiredElsewhere = storedRow(true, "P06");
    makeCurrent(true, "P06");
    QTest::keyClick(form, Qt::Key_F6);
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"[P06 부장] 삭제하시겠습니까?", "[P06 부장] " + std::string(kMsgAlreadyRetired)}));
    EXPECT_EQ(modeInt, 0);
    EXPECT_EQ(storedRow(true, "P06"), retiredElsewhere);
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty()) << "nothing was written";

    // Once retired through the window, a second F6 writes nothing more.
    boxes.shown.clear();
    choosePage(1);
    makeCurrent(false, "D04");
    QTest::keyClick(form, Qt::Key_F6);
    ASSERT_EQ(boxes.shown, std::vector<std::string>{"[D04 팀장] 삭제하시겠습니까?"});
    const std::optional<Row> once = storedRow(false, "D04");
    ASSERT_TRUE(once);
    ASSERT_EQ(once->at("hr_use_yn"), "N");
    QTest::keyClick(form, Qt::Key_F6);
    EXPECT_EQ(boxes.shown.back(), "[D04 팀장] " + std::string(kMsgAlreadyRetired));
    EXPECT_EQ(storedRow(false, "D04"), once);
}

// A listing in the middle of an edit that no longer shows the row being edited leaves another
// row current; the save refuses rather than write that one.
TEST_F(SaveTest, EditOfARowNoLongerCurrentIsRefused) {
    apptest::insertSampleCodes();
    startWindow();
    makeCurrent(true, "P06");
    QTest::keyClick(form, Qt::Key_F3);
    type(form->edtClsfNm, u("바뀐이름"));
    chooseCondition(2);   // lists only P10
    ASSERT_EQ(currentCode(true), "P10");
    QTest::keyClick(form, Qt::Key_F4);
    EXPECT_EQ(boxes.shown,
              std::vector<std::string>{"[P06] 코드가 목록의 현재 행이 아닙니다. 조회 후 다시 사용하세요."});
    EXPECT_EQ(modeInt, 2);
    EXPECT_EQ(form->edtClsfNm->text(), u("바뀐이름"));
    for (const char* code : {"P01", "P06", "P10"}) EXPECT_EQ((*storedRow(true, code))["history"], "") << code;
}

// Another session holds the row (SELECT … FOR UPDATE) longer than the site lets a write wait:
// the server ends the wait, so the clerk hears that nothing was written and keeps his inputs;
// nothing lands when the lock goes, and the next save writes once, with one history entry.
TEST_F(SaveTest, ASaveWaitingOnAnotherSessionsLockWritesNothingAndTheNextWritesOnce) {
    apptest::insertSampleCodes();
    vela_sql_deviv::site().writeLockWaitSeconds = 2;
    startWindow();
    const std::string kBusy = "다른 사용자가 같은 자료를 변경하고 있어 아무것도 저장하지 않았습니다";
    for (const bool retire : {false, true}) {
        SCOPED_TRACE(retire ? "retire" : "edit");
        boxes.shown.clear();
        makeCurrent(true, "P06");
        const std::optional<Row> before = storedRow(true, "P06");
        ASSERT_TRUE(before);
        auto holder = testsupport::adminConnection();
        holder->execute("START TRANSACTION");
        holder->select("SELECT * FROM zevidi.hr_position WHERE hr_po_code = 'P06' FOR UPDATE");

        if (retire) {
            QTest::keyClick(form, Qt::Key_F6);
        } else {
            QTest::keyClick(form, Qt::Key_F3);
            type(form->edtClsfNm, u("바뀐이름"));
            QTest::keyClick(form, Qt::Key_F4);
        }
        const std::size_t first = retire ? 1 : 0;   // after the question
        ASSERT_EQ(boxes.shown.size(), first + 2) << shownText();
        EXPECT_EQ(boxes.shown[first], kFailedPosition);
        EXPECT_EQ(boxes.shown[first + 1].rfind(kBusy, 0), 0u) << boxes.shown[first + 1];
        EXPECT_NE(boxes.shown[first + 1].find("(오류번호 2645)"), std::string::npos) << boxes.shown[first + 1];
        EXPECT_EQ(boxes.shown[first + 1].find("X:"), std::string::npos) << "never the gateway's raw answer";
        EXPECT_EQ(modeInt, retire ? 3 : 2);
        if (!retire) {
            EXPECT_EQ(form->edtClsfNm->text(), u("바뀐이름"));
        }

        // The lock goes: nothing the clerk was told failed lands afterwards.
        holder->execute("COMMIT");
        holder.reset();
        EXPECT_EQ(storedRow(true, "P06"), before);

        // Saved again (the mode kept, retire included): written once.
        boxes.shown.clear();
        QTest::keyClick(form, Qt::Key_F4);
        EXPECT_TRUE(boxes.shown.empty()) << shownText();
        EXPECT_EQ(modeInt, 0);
        std::optional<Row> after = storedRow(true, "P06");
        ASSERT_TRUE(after);
        EXPECT_EQ((*after)["history"], before->at("history") + entryOf(form->plainSql));
        EXPECT_EQ((*after)[retire ? "hr_use_yn" : "hr_po_name"], retire ? "N" : "바뀐이름");
    }
}

// Rows written by another program may hold no history at all.
class NullHistory : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        testsupport::adminExecute("ALTER TABLE zevidi.hr_position MODIFY history MEDIUMTEXT NULL");
        testsupport::adminExecute("ALTER TABLE zevidi.hr_duty MODIFY history MEDIUMTEXT NULL");
    }
    void TearDown() override {
        for (const char* table : {"zevidi.hr_position", "zevidi.hr_duty"}) {
            testsupport::adminExecute(std::string("UPDATE ") + table + " SET history = '' WHERE history IS NULL");
            testsupport::adminExecute(std::string("ALTER TABLE ") + table + " MODIFY history MEDIUMTEXT NOT NULL DEFAULT ''");
        }
        testsupport::waitForReplicas();
        SaveTest::TearDown();
    }
};

TEST_F(NullHistory, EditAndRetireAppendToAnEmptyText) {
    apptest::insertSampleCodes();   // history left out: NULL now
    startWindow();
    ASSERT_EQ((*storedRow(true, "P06"))["history"], "<NULL>");
    makeCurrent(true, "P06");
    QTest::keyClick(form, Qt::Key_F3);
    type(form->edtClsfNm, u("바뀐이름"));
    QTest::keyClick(form, Qt::Key_F4);
    ASSERT_TRUE(boxes.shown.empty()) << shownText();
    EXPECT_EQ((*storedRow(true, "P06"))["history"], entryOf(form->plainSql));

    choosePage(1);
    makeCurrent(false, "D04");
    ASSERT_EQ((*storedRow(false, "D04"))["history"], "<NULL>");
    QTest::keyClick(form, Qt::Key_F6);
    EXPECT_EQ((*storedRow(false, "D04"))["history"], entryOf(form->plainSql));
}

struct Hostile {
    const char* what;
    std::string name;
    std::string ename;
    std::string refusal;   // empty: stored
    std::string code = "H1";
    std::string storedName = {};   // when it differs from the name (trimmed)
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.what; }

class HostileInput : public SaveTest, public ::testing::WithParamInterface<Hostile> {};

// Each value is stored exactly as typed (only trimmed) or refused clearly, never run.
TEST_P(HostileInput, StoredExactlyOrRefusedClearly) {
    const Hostile& h = GetParam();
    apptest::insertSampleCodes();
    startWindow();
    QTest::keyClick(form, Qt::Key_F2);
    // Pasted, as such texts usually arrive.
    form->edtClsfCd->setText(u(h.code));
    form->edtClsfNm->setText(u(h.name));
    form->edtEngClsfNm->setText(u(h.ename));
    QTest::keyClick(form, Qt::Key_F4);

    const bool stored = h.refusal.empty();
    if (stored) {
        ASSERT_TRUE(boxes.shown.empty()) << shownText();
        std::optional<Row> row = storedRow(true, h.code);
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)["hr_po_name"], h.storedName.empty() ? h.name : h.storedName);
        EXPECT_EQ((*row)["hr_po_ename"], h.ename);
        EXPECT_EQ((*row)["history"], entryOf(form->plainSql)) << "one entry";
        EXPECT_EQ(modeInt, 0);
        EXPECT_EQ(currentCode(true), h.code) << "the written row is current";
        EXPECT_EQ(form->edtClsfNm->text(), u(h.storedName.empty() ? h.name : h.storedName));
    } else {
        // One Korean message before anything is sent.
        EXPECT_EQ(boxes.shown, std::vector<std::string>{h.refusal});
        EXPECT_TRUE(form->Memo1->toPlainText().isEmpty()) << "nothing sent";
        EXPECT_FALSE(storedRow(true, h.code)) << "nothing truncated";
        EXPECT_EQ(modeInt, 1);
        EXPECT_EQ(form->edtClsfNm->text(), u(h.name)) << "kept for correction";
        EXPECT_EQ(form->edtEngClsfNm->text(), u(h.ename));
    }
    // Nothing else ran.
    EXPECT_EQ(apptest::rowCount(false), 3);
    EXPECT_EQ(apptest::rowCount(true), stored ? 4 : 3);
    for (const char* code : {"P01", "P06", "P10"}) EXPECT_EQ((*storedRow(true, code))["history"], "") << code;
}

const std::string kNameTooLong = "직급명 항목은 50자까지 입력할 수 있습니다. 입력한 내용은 그대로 두었습니다.";
const std::string kCodeChars =
    "직급코드 항목에는 영문자와 숫자만 입력할 수 있습니다. 한글 입력 상태라면 영문으로 바꾸어 입력하세요.";
const std::string kOneLineTail = " 항목은 한 줄로 입력합니다. 줄바꿈이나 탭 같은 제어 문자는 입력할 수 없습니다.";
const std::string kOneLine = "직급명" + kOneLineTail;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileInput,
    ::testing::Values(
        Hostile{"DoubleQuotes", "\"큰따옴표\"", "say \"hi\"", ""},
        Hostile{"SingleQuote", "O'Brien", "it's", ""},
        Hostile{"Backslashes", "C:\\temp\\", "\\", ""},
        Hostile{"BackslashBeforeQuote", "a\\\"b", "\\'", ""},
        Hostile{"QuoteBreakout", "x\", hr_use_yn = \"N", "\"); DROP TABLE hr_duty; --", ""},
        Hostile{"CommentDashes", "a -- b", "x --", ""},
        Hostile{"Semicolons", "a; DELETE FROM hr_duty WHERE 1=1;", ";", ""},
        Hostile{"HashAndComments", "# 주석", "/*! DROP TABLE hr_duty */", ""},
        Hostile{"ClockCallAsText", "now()", "NOW()", ""},
        Hostile{"Korean", "가나다라마바사아자차카타파하", "한글 영문명", ""},
        Hostile{"Emoji", "팀장😀🧑‍💼", "𝄞 Lead", ""},
        Hostile{"Trimmed", "  사원  ", "", "", "H1", "사원"},
        Hostile{"FiftyCharactersFit", repeat("가", 50), repeat("e", 100), ""},
        Hostile{"QuotesInTheCode", "code", "", kCodeChars, "\"\\'"},
        Hostile{"HangulInTheCode", "code", "", kCodeChars, "가1"},
        Hostile{"FiftyOneCharacters", repeat("가", 51), "", kNameTooLong},
        Hostile{"ThreeHundredCharacters", repeat("a", 300), "", kNameTooLong},
        Hostile{"ThreeHundredInEnglishName", "name", repeat("e", 300),
                "직급명(영문) 항목은 100자까지 입력할 수 있습니다. 입력한 내용은 그대로 두었습니다."},
        Hostile{"LineBreakInTheName", "과장\n대리", "", kOneLine},
        Hostile{"TabInTheEnglishName", "name", "a\tb", "직급명(영문)" + kOneLineTail}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
