// A row's history read as a clerk reads it: entries made by the window's own statement builders
// and history routine read back into when, who and what was set; anything else left as stored;
// and the dialog that shows both.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/CodeStatements.h"
#include "app/HistoryView.h"
#include "formutils/zevidi_utils.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/qt_env.h"

namespace {

using codestatements::CodeInput;
using codestatements::Write;
using zevidi_utils::HistoryField;

// Fixes the platform clock for each test so the time in every header SQLToHistory writes is known.
// TearDown clears it so the fixed clock does not reach later tests.
class HistoryReading : public ::testing::Test {
protected:
    void SetUp() override { platform::setClock(&clock_); }
    void TearDown() override { platform::setClock(nullptr); }
    testsupport::FixedClock clock_{platform::LocalTime{2026, 12, 13, 10, 0, 0}};
};

// The entry exactly as the window stores it and the history view gets it back.
std::string madeEntry(bool position, Write kind, const CodeInput& in, const std::string& name = "홍길동") {
    // Builds the statement without history, wraps it with SQLToHistory under the given name and
    // code E1001, then splits it back. Exactly one entry is expected; otherwise an empty string is
    // returned, so the caller fails its own checks instead of indexing an empty vector.
    const std::string plain =
        position ? codestatements::positionStatement(kind, in) : codestatements::dutyStatement(kind, in);
    const std::vector<std::string> split = splitHistory(zevidi_utils::SQLToHistory(plain, name, "E1001"));
    EXPECT_EQ(split.size(), 1u) << plain;
    return split.empty() ? std::string() : split[0];
}

// user is E1001 and the last field is 1, so only code, names, months or type, and the use flag
// vary from case to case.
CodeInput input(std::string code, std::string name, std::string ename, std::string extra, std::string use = "Y") {
    return {std::move(code), std::move(name), std::move(ename), std::move(extra), std::move(use), "E1001", "1"};
}

// action and subject are the expected header words, and fields are the expected label and value
// pairs in order.
struct ReadCase {
    const char* what;
    bool position;
    Write kind;
    CodeInput in;
    const char* action;
    const char* subject;
    std::vector<HistoryField> fields;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class Read : public HistoryReading, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Read, WhenWhoAndWhatWasSet) {
    const ReadCase& c = GetParam();
    const std::string stored = madeEntry(c.position, c.kind, c.in);
    // readable marks an entry that was read into its parts, and stored keeps the input text
    // unchanged.
    const zevidi_utils::HistoryEntry e = zevidi_utils::readHistoryEntry(stored);
    ASSERT_TRUE(e.readable) << stored;
    EXPECT_EQ(e.stored, stored);
    // when comes from the fixed clock, and name and code come from the header.
    EXPECT_EQ(e.when, "2026-12-13 10:00:00");
    EXPECT_EQ(e.name, "홍길동");
    EXPECT_EQ(e.code, "E1001");
    EXPECT_EQ(e.action, c.action);
    EXPECT_EQ(e.subject, c.subject);
    EXPECT_EQ(e.fields, c.fields) << stored;
}

// A name with digits and parentheses, which reads back unchanged.
const std::string kEditedName = "수습직원(3개월)";

// Register, Edit and Retire read as 등록, 수정 and 삭제. Months get 개월 appended, Y and N become 사용함 and
// 사용안함, and duty types B and A become 임원 and 일반. Both kinds of quote show as ∬, backslashes stay
// as typed, and Retire reports only the use flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, Read,
    ::testing::Values(
        ReadCase{"PositionEdit", true, Write::Edit, input("T01", kEditedName, "Probation", "3"), "수정", "직급코드 T01",
                 {{"직급명", kEditedName}, {"직급명(영문)", "Probation"}, {"승호기간", "3개월"}, {"사용유무", "사용함"}}},
        ReadCase{"PositionRegisterQuotesAndBackslashes", true, Write::Register,
                 input("Q1", "대리 \"A\" 'B'", "C:\\temp\\new\\", "24", "N"), "등록", "직급코드 Q1",
                 {{"직급명", "대리 ∬A∬ ∬B∬"},
                  {"직급명(영문)", "C:\\temp\\new\\"},
                  {"승호기간", "24개월"},
                  {"사용유무", "사용안함"}}},
        // Pieces of the statement typed as values stay values.
        ReadCase{"PositionEditStatementLookingValues", true, Write::Edit,
                 input("S1", "a = b, hr_po_ename = \"x\"", "\\\"  WHERE hr_po_code = \"P01", "0"), "수정",
                 "직급코드 S1",
                 {{"직급명", "a = b, hr_po_ename = ∬x∬"},
                  {"직급명(영문)", "\\∬  WHERE hr_po_code = ∬P01"},
                  {"승호기간", "0개월"},
                  {"사용유무", "사용함"}}},
        ReadCase{"DutyEditLineBreaksAndTabs", false, Write::Edit, input("D01", "줄1\r\n줄2", "tab\there\n", "B"), "수정",
                 "직책코드 D01",
                 {{"직책명", "줄1\r\n줄2"}, {"직책명(영문)", "tab\there\n"}, {"임원구분", "임원"}, {"사용유무", "사용함"}}},
        ReadCase{"DutyRegisterEmptyEnglishName", false, Write::Register, input("D9", "팀장, 대리", "", "A"), "등록",
                 "직책코드 D9",
                 {{"직책명", "팀장, 대리"}, {"직책명(영문)", ""}, {"임원구분", "일반"}, {"사용유무", "사용함"}}},
        ReadCase{"DutyRetire", false, Write::Retire, input("D04", "", "", ""), "삭제", "직책코드 D04",
                 {{"사용유무", "사용안함"}}},
        ReadCase{"PositionRetire", true, Write::Retire, input("P10", "", "", ""), "삭제", "직급코드 P10",
                 {{"사용유무", "사용안함"}}}),
    [](const auto& info) { return std::string(info.param.what); });

// historyText puts when, name[code], action and subject on one line joined by two spaces, then one
// label: value line per field. Inside a value, CR LF or a lone CR becomes ↵, a tab becomes ␉ and
// byte 0x01 becomes ␁, so no value adds lines.
TEST_F(HistoryReading, ClerksTextKeepsEveryFieldOnItsLine) {
    EXPECT_EQ(zevidi_utils::historyText(
                  zevidi_utils::readHistoryEntry(madeEntry(true, Write::Edit, input("T01", kEditedName, "Probation", "3")))),
              "2026-12-13 10:00:00  홍길동[E1001]  수정  직급코드 T01\n직급명: 수습직원(3개월)\n"
              "직급명(영문): Probation\n승호기간: 3개월\n사용유무: 사용함");
    EXPECT_EQ(zevidi_utils::historyText(zevidi_utils::readHistoryEntry(
                  madeEntry(false, Write::Edit, input("D01", "줄1\r\n줄2\r3", "a\tb\x01", "A")))),
              "2026-12-13 10:00:00  홍길동[E1001]  수정  직책코드 D01\n직책명: 줄1↵줄2↵3\n직책명(영문): a␉b␁\n"
              "임원구분: 일반\n사용유무: 사용함");
    // A bracket in the employee's name.
    const auto e = zevidi_utils::readHistoryEntry(madeEntry(true, Write::Retire, input("P01", "", "", ""), "김[민]준"));
    EXPECT_EQ(e.name, "김[민]준");
    EXPECT_EQ(e.code, "E1001");
}

// Whatever is not one of the window's own statements, read to its end, stays as stored.
TEST_F(HistoryReading, AnythingElseStaysAsStored) {
    // The unchanged entry is readable, as checked at the end, so each variant built from it fails
    // only through what was changed.
    const std::string edit = madeEntry(true, Write::Edit, input("T01", "a", "b", "3"));
    const std::vector<std::string> unreadable = {
        "imported 2010\nby hand",
        "홍길동[E1001]-(2026-12-13 10:00:00)",
        // The worked example of another program's statement.
        "TESTER[T0001]-(2018-05-02 17:40:12)\nUPDATE hr_duty SET hr_use_yn = ∬N∬, p_day = ∬2018-05-02 17:40:12∬ "
        "WHERE hr_du_code = ∬A01∬",
        edit + " -- more",
        edit.substr(0, edit.size() - 4),
        "UPDATE hr_position SET hr_po_name = ∬a∬" + edit.substr(edit.find('\n')),   // no header
        // A typed "∬" cannot be told from a quote's mark: never read as something else.
        madeEntry(true, Write::Edit, input("T01", "x∬, hr_po_ename = ∬y", "z", "3")),
        madeEntry(false, Write::Register, input("D1", "∬", "", "A")),
        // Months that are not a number (another program's entry).
        "홍길동[E1001]-(2026-12-13 10:00:00)\nUPDATE hr_position SET hr_po_name = ∬a∬, hr_po_ename = ∬b∬, "
        "hr_next_po_month = ∬3∬, hr_use_yn = ∬Y∬, mpst_code = ∬E1001∬, p_day = ∬2026-12-13 10:00:00∬, "
        "chk_svr = ∬1∬  WHERE hr_po_code = ∬T01∬",
    };
    // An unreadable entry keeps its stored text, and historyText gives that text back unchanged.
    for (const std::string& stored : unreadable) {
        const auto e = zevidi_utils::readHistoryEntry(stored);
        EXPECT_FALSE(e.readable) << stored;
        EXPECT_EQ(e.stored, stored);
        EXPECT_EQ(zevidi_utils::historyText(e), stored);
    }
    EXPECT_TRUE(zevidi_utils::readHistoryEntry(edit).readable) << edit;
}

// Each change as before → after, the values before taken from the row's earlier entries.
TEST_F(HistoryReading, EditsAndRetiresShowWhatChanged) {
    // readHistory takes the entries newest first and returns them in the same order, each compared
    // with the row's earlier entries.
    const auto text = [](const std::vector<std::string>& newestFirst) {
        std::vector<std::string> shown;
        for (const auto& e : zevidi_utils::readHistory(newestFirst)) shown.push_back(zevidi_utils::historyText(e));
        return shown;
    };
    const std::string head = "2026-12-13 10:00:00  홍길동[E1001]  ";
    // Register, a rename with a months change, an identical edit, a retire, then an edit that
    // restores the use flag and changes the English name.
    const std::string registered = madeEntry(true, Write::Register, input("T01", "사원", "Staff", "12"));
    const std::string renamed = madeEntry(true, Write::Edit, input("T01", "선임\n사원", "Staff", "24"));
    const std::string same = madeEntry(true, Write::Edit, input("T01", "선임\n사원", "Staff", "24"));
    const std::string retired = madeEntry(true, Write::Retire, input("T01", "", "", ""));
    const std::string back = madeEntry(true, Write::Edit, input("T01", "선임\n사원", "Senior", "24", "Y"));
    // Each edit lists only the fields that differ from the values before it, and the identical
    // edit says 변경된 항목 없음. Retire compares its flag with the earlier Y, and the last edit takes
    // 사용안함 from the retire entry.
    EXPECT_EQ(text({back, retired, same, renamed, registered}),
              (std::vector<std::string>{
                  head + "수정  직급코드 T01\n직급명(영문): Staff → Senior\n사용유무: 사용안함 → 사용함",
                  head + "삭제  직급코드 T01\n사용유무: 사용함 → 사용안함",
                  head + "수정  직급코드 T01\n변경된 항목 없음",
                  head + "수정  직급코드 T01\n직급명: 사원 → 선임↵사원\n승호기간: 12개월 → 24개월",
                  head + "등록  직급코드 T01\n직급명: 사원\n직급명(영문): Staff\n승호기간: 12개월\n사용유무: 사용함"}));

    // Nothing known before an edit (the row was written before history was kept, or another
    // program wrote in between): the values as set, nothing guessed.
    const std::string asSet = head + "수정  직급코드 T01\n직급명: 선임↵사원\n직급명(영문): Staff\n승호기간: 24개월\n사용유무: 사용함";
    // With no earlier entry, an edit shows every value as set.
    EXPECT_EQ(text({renamed}), std::vector<std::string>{asSet});
    // An unreadable entry in between breaks the chain, so the rename again shows its values as set
    // instead of comparing across it.
    EXPECT_EQ(text({renamed, "imported 2010", registered})[0], asSet);
}

TEST_F(HistoryReading, RowWrittenBeforeHistoryShowsItsOwnRecord) {
    // The registering name, code and time, then the last changer's name, code and time.
    const zevidi_utils::RowRecord row{"홍길동", "2018000001", "2018-05-02 09:00:00",
                                      "이서연", "2019000042", "2021-03-02 10:12:40"};
    // rowRecordText lists the last change first, then the registration.
    const std::vector<std::string> lines = zevidi_utils::rowRecordText(row);
    EXPECT_EQ(lines, (std::vector<std::string>{"2021-03-02 10:12:40  이서연[2019000042]  최종 변경 (변경 내용은 기록되지 않음)",
                                               "2018-05-02 09:00:00  홍길동[2018000001]  등록"}));
    // A changer no longer among the members shows by code; a row that records nothing, nothing.
    EXPECT_EQ(zevidi_utils::rowRecordText({"", "", "", "", "X9", "2021-03-02 10:12:40"}),
              std::vector<std::string>{"2021-03-02 10:12:40  X9  최종 변경 (변경 내용은 기록되지 않음)"});
    // An empty record gives no lines.
    EXPECT_TRUE(zevidi_utils::rowRecordText({}).empty());

    // The third argument passes row-record lines. With no stored entries the note is shown and the
    // copy button is disabled.
    HistoryDialog dialog(QStringLiteral("title"), {}, lines);
    ASSERT_EQ(dialog.list()->count(), 2);
    EXPECT_EQ(dialog.list()->item(0)->text(), QString::fromStdString(lines[0]));
    ASSERT_NE(dialog.note(), nullptr);
    EXPECT_EQ(dialog.note()->text(), QString::fromUtf8("변경이력이 기록되기 전에 쓰인 행입니다. 행에 남은 기록만 보입니다."));
    EXPECT_FALSE(dialog.copyButton()->isEnabled()) << "nothing stored to copy";
}

TEST_F(HistoryReading, DialogShowsReadEntriesWithTheStoredTextToReadAndCopy) {
    const std::string edited = madeEntry(true, Write::Edit, input("T01", kEditedName, "Probation", "3"));
    const std::string foreign = "imported 2010\nby hand";
    // One readable entry, shown in the clerk's form, and one foreign entry, shown as stored.
    HistoryDialog dialog(QStringLiteral("title"), {edited, foreign});
    QListWidget* list = dialog.list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(0)->text().startsWith(QString::fromUtf8("2026-12-13 10:00:00  홍길동[E1001]  수정")));
    EXPECT_TRUE(list->item(0)->text().contains(QString::fromUtf8("\n직급명: 수습직원(3개월)\n")));
    EXPECT_EQ(list->item(1)->text(), QString::fromStdString(foreign));
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsEditable);

    // The newest entry is current and its stored text is shown beside it, read-only.
    dialog.show();
    // Waits until the dialog is on screen so that the current row and the key clicks take effect.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The newest entry starts as current, and the stored view follows the current row as the arrow
    // keys move it.
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(dialog.storedView()->toPlainText(), QString::fromStdString(edited));
    EXPECT_TRUE(dialog.storedView()->isReadOnly());
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(dialog.storedView()->toPlainText(), QString::fromStdString(foreign));
    QTest::keyClick(list, Qt::Key_Up);
    // Copy puts the stored text of the current entry on the clipboard, not the clerk's text shown
    // in the list.
    dialog.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(edited));
    EXPECT_EQ(dialog.findChild<QWidget*>("lblNoHistory"), nullptr);

    // With no entries the no-history label appears and there is nothing to copy.
    HistoryDialog empty(QStringLiteral("title"), {});
    EXPECT_NE(empty.findChild<QWidget*>("lblNoHistory"), nullptr);
    EXPECT_FALSE(empty.copyButton()->isEnabled());
}

}  // namespace
