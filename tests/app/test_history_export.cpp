// Splitting a row's history into entries, the history dialog, and the CSV form of a listed page.
#include <QListWidget>
#include <QStandardItemModel>
#include <filesystem>
#include <fstream>

#include "app/CsvExport.h"
#include "app/HistoryView.h"
#include "app_fixture.h"
#include "tests/support/support.h"

namespace {

// Two stored entries, each with every line ended by CR LF. The header line is a name, a bracketed
// code, a dash and a parenthesised time, and the statement line has ∬ where the statement had
// quotes. kSecond is the later one, so splitting kFirst + kSecond puts it first.
const std::string kFirst = "홍길동[E1001]-(2026-12-13 10:00:00)\r\nINSERT INTO hr_duty (a) VALUES (∬D01∬)\r\n";
const std::string kSecond = "김민준[2018000001]-(2026-12-14 09:05:01)\r\nUPDATE hr_duty SET a = ∬x∬ WHERE b = ∬D01∬\r\n";

struct SplitCase {
    const char* what;
    std::string history;
    std::vector<std::string> entries;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

class Split : public ::testing::TestWithParam<SplitCase> {};

// splitHistory turns CR LF into LF, drops the final break and returns the entries newest first.
TEST_P(Split, OneEntryPerChangeNewestFirst) { EXPECT_EQ(splitHistory(GetParam().history), GetParam().entries); }

// Empty or blank-only text gives no entries. Text before the first header becomes an entry of its
// own, listed last. A line starts an entry only when the whole line has header form.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"BlankOnly", "\r\n  \r\n", {}},
        SplitCase{"One", kFirst, {"홍길동[E1001]-(2026-12-13 10:00:00)\nINSERT INTO hr_duty (a) VALUES (∬D01∬)"}},
        SplitCase{"TwoNewestFirst",
                  kFirst + kSecond,
                  {"김민준[2018000001]-(2026-12-14 09:05:01)\nUPDATE hr_duty SET a = ∬x∬ WHERE b = ∬D01∬",
                   "홍길동[E1001]-(2026-12-13 10:00:00)\nINSERT INTO hr_duty (a) VALUES (∬D01∬)"}},
        // Another program's note before the first entry stays, as the oldest.
        SplitCase{"ForeignTextFirst",
                  "imported 2010\nby hand\n" + kFirst,
                  {"홍길동[E1001]-(2026-12-13 10:00:00)\nINSERT INTO hr_duty (a) VALUES (∬D01∬)",
                   "imported 2010\nby hand"}},
        // A name typed to look like a header stays inside its statement line.
        SplitCase{"HeaderLookingName",
                  "A[B]-(2026-12-13 10:00:00)\r\nUPDATE t SET n = ∬x[y]-(2026-12-13 10:00:00)∬ WHERE c = ∬1∬\r\n",
                  {"A[B]-(2026-12-13 10:00:00)\nUPDATE t SET n = ∬x[y]-(2026-12-13 10:00:00)∬ WHERE c = ∬1∬"}}),
    [](const auto& info) { return std::string(info.param.what); });

// A header needs the opening bracket, all six time parts including seconds, and nothing after the
// closing parenthesis. Name and code may be empty, and the time separator may be a dot.
TEST(HistoryHeader, RecognisesOnlyTheHeaderForm) {
    EXPECT_TRUE(isHistoryHeader("홍길동[E1001]-(2026-12-13 10:00:00)"));
    EXPECT_TRUE(isHistoryHeader("[]-(2026-12-13 10.00.00)")) << "empty name and code, another time separator";
    EXPECT_FALSE(isHistoryHeader("홍길동[E1001]-(2026-12-13 10:00)"));
    EXPECT_FALSE(isHistoryHeader("홍길동E1001]-(2026-12-13 10:00:00)"));
    EXPECT_FALSE(isHistoryHeader("홍길동[E1001]-(2026-12-13 10:00:00) "));
    EXPECT_FALSE(isHistoryHeader("UPDATE t SET n = ∬a∬"));
}

// Entries are listed in the order given, one item each, with line breaks kept. Neither the list
// nor its items can be edited, and lblNoHistory exists only when there are no entries.
TEST(HistoryDialogView, ListsTheEntriesReadOnly) {
    HistoryDialog dialog(QStringLiteral("title"), {"new\nline", "old"});
    QListWidget* list = dialog.list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("new\nline"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("old"));
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(dialog.findChild<QWidget*>("lblNoHistory"), nullptr);

    HistoryDialog empty(QStringLiteral("title"), {});
    EXPECT_NE(empty.findChild<QWidget*>("lblNoHistory"), nullptr);
}

// A field is quoted when it holds a comma, a double quote, CR or LF, and inner quotes are doubled.
// A leading =, +, - or @ first gains an apostrophe, and quoting then wraps the prefixed text, as
// the HYPERLINK case shows. An = that is not the first character, or a leading digit, changes
// nothing.
TEST(Csv, FieldsQuotedAsTheStandardSaysAndFormulasKeptAsText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"", ""},
        {"사원", "사원"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"lf\nonly", "\"lf\nonly\""},
        {"=1+1", "'=1+1"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"a=b", "a=b"},
        {"2024-02-19 16:20:05", "2024-02-19 16:20:05"},
    };
    for (const auto& [cell, field] : cases) EXPECT_EQ(csvField(cell), field) << cell;
}

// csvOfModel starts with a UTF-8 byte order mark and writes the header captions as the first row.
// Every row ends in CR LF, and an unset item becomes an empty field.
TEST(Csv, ModelWithBomCaptionsAndCrLf) {
    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({QString::fromUtf8("직급코드"), QString::fromUtf8("직급명")});
    model.setItem(0, 0, new QStandardItem("P01"));
    model.setItem(0, 1, new QStandardItem(QString::fromUtf8("사장, 대표")));
    model.setItem(1, 0, new QStandardItem("P02"));
    EXPECT_EQ(csvOfModel(model), "\xEF\xBB\xBF직급코드,직급명\r\nP01,\"사장, 대표\"\r\nP02,\r\n");
}

// writeWholeFile returns an empty string on success and a reason in Korean on failure.
TEST(Csv, FileWrittenWholeOrNotAtAll) {
    testsupport::TempDir dir;
    const std::string path = dir.file("out.csv");
    EXPECT_EQ(writeWholeFile(path, "abc"), "");
    EXPECT_EQ(testsupport::slurp(path), "abc");

    // Why not, in Korean; nothing left behind, and a file in the way stays as it was.
    std::filesystem::create_directory(dir.file("taken.csv"));
    { std::ofstream(dir.file("plain")) << "x"; }
    // The cases are a missing folder, a directory where the file should go, a regular file used as
    // a folder, and an empty path.
    const struct {
        std::string path;
        const char* why;
    } failures[] = {
        {dir.file("no/such/folder/out.csv"), "폴더가 없습니다"},
        {dir.file("taken.csv"), "같은 이름의 폴더가 있습니다"},
        {dir.file("plain/out.csv"), "폴더가 아닌 곳입니다"},
        {"", "파일 이름이 없습니다"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(writeWholeFile(f.path, "abc"), f.why);
    }
    // No missing folder is created, and the directory and the plain file in the way stay as they
    // were.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.csv")));
    EXPECT_EQ(testsupport::slurp(dir.file("plain")), "x");
}

}  // namespace
