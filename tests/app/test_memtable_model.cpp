// The grid model over an in-memory list table, checked by Qt's model tester throughout.
#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "app/MemTableModel.h"
#include "db/memtable.h"

namespace {

using Cells = std::vector<std::optional<std::string>>;

// Every field is built as Text of width 20, in the order given, and rows are appended as given. A
// test can therefore deliver fields in an order other than kFields, as ShowsCellsOfTheNamedFields
// does.
db::RowSet rowSet(const std::vector<std::string>& fields, const std::vector<Cells>& rows) {
    std::vector<db::FieldDef> defs;
    for (const auto& f : fields) defs.push_back(db::FieldDef{f, db::FieldType::Text, 20});
    db::RowSet rs;
    rs.setFields(std::move(defs));
    for (const auto& r : rows) rs.appendRow(r);
    return rs;
}

// A function-local static, so the list exists before the handler first runs and is shared between
// the handler and TearDown.
QStringList& modelTesterWarnings() {
    static QStringList w;
    return w;
}

// Keeps the handler that was installed before SetUp. Other messages can then be passed on, and
// TearDown can put this handler back.
QtMessageHandler previousHandler = nullptr;

// Messages whose category starts with "qt.modeltest" are kept and not printed. Every other message
// goes to the previous handler when there is one.
void collectTesterWarnings(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (ctx.category && QByteArray(ctx.category).startsWith("qt.modeltest")) {
        modelTesterWarnings().push_back(msg);
        return;
    }
    if (previousHandler) previousHandler(type, ctx, msg);
}

const std::vector<std::string> kFields = {"hr_po_code", "hr_po_name", "hr_po_ename", "hr_next_po_month",
                                          "hr_use_yn", "mpst_code", "p_day"};

class MemTableModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        modelTesterWarnings().clear();
        // The handler is installed before the tester is built at 174, so warnings from the checks
        // the tester runs on construction are caught too.
        previousHandler = qInstallMessageHandler(collectTesterWarnings);
        std::vector<db::FieldDef> defs;
        for (const auto& f : kFields) defs.push_back(db::FieldDef{f, db::FieldType::Text, 20});
        table.setFieldDefs(defs);
        table.open();
        // The fourth column names a field that is not in kFields. The model must still accept it,
        // and ShowsCellsOfTheNamedFields expects an invalid value in that column.
        model = std::make_unique<MemTableModel>(table, std::vector<MemTableModel::Column>{
            {"hr_po_code", QStringLiteral("직급코드"), 105, Qt::AlignHCenter},
            {"hr_po_name", QStringLiteral("직급명"), 130, Qt::AlignLeft},
            {"hr_next_po_month", QStringLiteral("승호기간"), 80, Qt::AlignRight},
            {"no_such_field", QStringLiteral("없음"), 50, Qt::AlignLeft},
        });
        // In Warning mode a failed check is reported as a qt.modeltest message instead of
        // aborting. Those messages are collected here and judged in TearDown.
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    // The tester and model are released first, so warnings raised while they go are still
    // collected. Then the handler is restored, and any collected warning fails the test.
    void TearDown() override {
        tester.reset();
        model.reset();
        qInstallMessageHandler(previousHandler);
        EXPECT_TRUE(modelTesterWarnings().isEmpty()) << modelTesterWarnings().join('\n').toStdString();
    }

    // Rows are read in kFields order, so each Cells vector gives up to seven values in that order.
    void load(const std::vector<Cells>& rows) { table.assign(rowSet(kFields, rows)); }

    QString text(int row, int col) const { return model->index(row, col).data().toString(); }

    // Declared before the model and tester, so as a member it is destroyed after both.
    db::MemTable table{"vtPosition"};
    std::unique_ptr<MemTableModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(MemTableModelTest, ShowsCellsOfTheNamedFields) {
    // The query may bring the fields in another order; columns follow the names.
    table.assign(rowSet({"p_day", "hr_next_po_month", "hr_po_name", "hr_po_code"},
                        {{"2018-05-02", "24", "부장", "A01"}, {"", std::nullopt, "사원 ", "B02"}}));
    ASSERT_EQ(model->rowCount(), 2);
    ASSERT_EQ(model->columnCount(), 4);
    EXPECT_EQ(text(0, 0), "A01");
    EXPECT_EQ(text(0, 1), QStringLiteral("부장"));
    EXPECT_EQ(text(0, 2), "24");
    EXPECT_EQ(text(1, 1), QStringLiteral("사원 "));
    // The second row's hr_next_po_month is std::nullopt.
    EXPECT_EQ(text(1, 2), "");            // NULL shows as empty
    EXPECT_FALSE(model->index(0, 3).data().isValid());   // field absent from the table
    EXPECT_FALSE(model->index(2, 0).isValid());
}

TEST_F(MemTableModelTest, CaptionsAndAlignment) {
    const QString captions[] = {QStringLiteral("직급코드"), QStringLiteral("직급명"), QStringLiteral("승호기간"),
                                QStringLiteral("없음")};
    const Qt::Alignment cells[] = {Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft};
    load({{"A01", "부장", "", "24", "Y", "T0001", "2018"}});
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), captions[c]);
        EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                  Qt::Alignment(Qt::AlignCenter));
        EXPECT_EQ(model->index(0, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), cells[c] | Qt::AlignVCenter);
    }
    EXPECT_EQ(model->columns()[0].width, 105);
}

TEST_F(MemTableModelTest, ReloadsResetTheModel) {
    QSignalSpy aboutToReset(model.get(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    load({{"A01", "a", "", "1", "Y", "", ""}, {"A02", "b", "", "2", "Y", "", ""}, {"A03", "c", "", "3", "N", "", ""}});
    EXPECT_EQ(model->rowCount(), 3);
    load({{"B01", "x", "", "1", "Y", "", ""}});
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(text(0, 0), "B01");
    table.clear();
    EXPECT_EQ(model->rowCount(), 0);
    load({});
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(aboutToReset.count(), reset.count());
    // The three loads and the clear give at least four resets. Only the lower bound is checked,
    // since a load may reset more than once.
    EXPECT_GE(reset.count(), 4);
}

TEST_F(MemTableModelTest, FollowsTheTablesCurrentRow) {
    QSignalSpy moved(model.get(), &MemTableModel::currentRowChanged);
    load({{"A01", "a", "", "1", "Y", "", ""}, {"A02", "b", "", "2", "Y", "", ""}, {"A03", "c", "", "3", "N", "", ""}});
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), model->currentRow());
    // recNo counts from 1 and the model's current row counts from 0, so record 3 is row 2.
    EXPECT_EQ(model->currentRow(), table.recNo() - 1);

    moved.clear();
    // setRecNo(3) gives row 2, prior gives row 1, and first gives row 0. Each move emits one
    // currentRowChanged.
    table.setRecNo(3);
    table.prior();
    table.first();
    QList<int> rows;
    for (const auto& args : moved) rows.push_back(args.at(0).toInt());
    EXPECT_EQ(rows, (QList<int>{2, 1, 0}));

    // The view's choice moves the table, which fires its scroll event.
    int scrolls = 0;
    table.afterScroll = [&](db::MemTable&) { ++scrolls; };
    model->setCurrentRow(1);
    EXPECT_EQ(table.recNo(), 2);
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(moved.last().at(0).toInt(), 1);
    // Row 7 is past the three rows and -1 is below zero. Neither call moves the table, which stays
    // at record 2.
    model->setCurrentRow(7);   // out of range: ignored
    model->setCurrentRow(-1);
    EXPECT_EQ(table.recNo(), 2);

    table.clear();
    // An emptied table has no current row, and the model reports that as -1.
    EXPECT_EQ(model->currentRow(), -1);
    EXPECT_EQ(moved.last().at(0).toInt(), -1);
}

TEST_F(MemTableModelTest, IsReadOnly) {
    load({{"A01", "a", "", "1", "Y", "", ""}});
    const QModelIndex i = model->index(0, 0);
    EXPECT_FALSE(model->flags(i) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(i) & Qt::ItemIsSelectable);
    EXPECT_FALSE(model->setData(i, "Z01"));
    EXPECT_EQ(text(0, 0), "A01");
}

// The model is destroyed while the table lives on. Later loads and moves on the table must not
// reach the destroyed model.
TEST_F(MemTableModelTest, TableOutlivesItsModel) {
    load({{"A01", "a", "", "1", "Y", "", ""}});
    tester.reset();
    model.reset();
    load({{"B01", "b", "", "1", "Y", "", ""}, {"B02", "c", "", "1", "Y", "", ""}});
    table.next();
    EXPECT_EQ(table.recNo(), 2);
}

}  // namespace
