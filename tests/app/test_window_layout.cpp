// The window as designed, before any start: controls found by their names with their places,
// captions and settings, the grids' look, and the list tables' design fields.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "app/CodeGrid.h"
#include "app/MemTableModel.h"
#include "app_fixture.h"
#include "formutils/WNumEdit.h"
#include "formutils/input_rules.h"
#include "formutils/zevidi_utils.h"

namespace {

class WindowLayout : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before the form is built, so no state from an earlier test reaches the new TForm1.
        resetUnit1State();
        setDialogs(&boxes);   // a shown window lists on activation, which fails unstarted
        form = std::make_unique<TForm1>();
    }
    void TearDown() override {
        // The form is destroyed while the recording dialogs are still installed, so a box it
        // raises while closing is recorded rather than shown; removing the dialogs first would
        // leave that destruction without them.
        form.reset();
        setDialogs(nullptr);
    }
    // Looks up a descendant of the form by object name at any depth. A missing name is a non-fatal
    // failure reported with the name, and nullptr comes back, so each caller follows with
    // ASSERT_NE to stop before dereferencing it.
    template <class T>
    T* find(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    RecordingDialogs boxes;
    std::unique_ptr<TForm1> form;
};

// The expected captions are UTF-8 Korean literals, so they must be converted with fromUtf8; the
// Latin-1 conversion used for object names in find would garble them.
QString q(const char* s) { return QString::fromUtf8(s); }

TEST_F(WindowLayout, ToolbarButtonsInOrderWithTheirCaptions) {
    // The toolbar's geometry is only settled once the window is shown and exposed, so the wait
    // comes before any geometry check.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* bar = find<QToolBar>("ToolBar1");
    ASSERT_NE(bar, nullptr);
    // The bar spans the whole 1274-pixel window width, the same width the window test below
    // expects.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 1274, 33));
    const std::vector<std::pair<const char*, const char*>> buttons = {
        {"btnInquiry", "조회(F9)"}, {"btnInsert", "등록(F2)"}, {"btnUpdate", "수정(F3)"}, {"btnSave", "저장(F4)"},
        {"btnInit", "취소(F5)"},    {"btnDelete", "삭제(F6)"}, {"btnClose", "종료"}};
    // Starting at -1 lets the first button pass at any x of 0 or more. Each later button must then
    // lie strictly right of the one before, which checks the order but not the spacing.
    int lastX = -1;
    for (const auto& [name, caption] : buttons) {
        auto* b = find<QToolButton>(name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), q(caption)) << name;
        EXPECT_EQ(b->size(), QSize(57, 21)) << name;
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextOnly) << name;
        EXPECT_GT(b->geometry().x(), lastX) << name << " comes after the one before";
        lastX = b->geometry().x();
    }
}

// The window is not shown until just before the memo check, because isVisible is false for every
// child of a hidden window.
TEST_F(WindowLayout, WindowConditionPagesStatusBarAndLog) {
    EXPECT_EQ(form->windowTitle(), q("HR인사코드정보"));
    EXPECT_EQ(form->size(), QSize(1274, 716));
    // Equal minimum and maximum sizes mean the window has a fixed size.
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "not resizable";
    EXPECT_EQ(form->font().pixelSize(), 13);

    auto* cb = find<QComboBox>("cbCondUseYn");
    ASSERT_NE(cb, nullptr);
    EXPECT_FALSE(cb->isEditable());
    ASSERT_EQ(cb->count(), 3);
    EXPECT_EQ(cb->itemText(0), q("전체"));
    EXPECT_EQ(cb->itemText(1), q("사용함"));
    EXPECT_EQ(cb->itemText(2), q("사용안함"));
    // The first entry, covering all records, is chosen at design time.
    EXPECT_EQ(cb->currentIndex(), 0);
    EXPECT_EQ(cb->geometry(), QRect(76, 16, 90, 21));
    // The combo's parent is the condition group box that sits below the 33-pixel toolbar.
    EXPECT_EQ(cb->parentWidget()->geometry(), QRect(4, 39, 1262, 56));
    EXPECT_EQ(zevidi_utils::backgroundColor(cb), QColor(Qt::white));

    auto* pages = find<QTabWidget>("PageControl1");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->geometry(), QRect(0, 101, 1266, 620));
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), q("  직급"));
    EXPECT_EQ(pages->tabText(1), q("  직책"));
    EXPECT_EQ(pages->widget(0)->objectName(), "TabSheet1");
    EXPECT_EQ(pages->widget(1)->objectName(), "TabSheet2");
    EXPECT_EQ(pages->currentIndex(), 0);
    // The bold tab font is not inherited by the inputs on the pages, as the next check confirms
    // with the code edit.
    EXPECT_TRUE(pages->tabBar()->font().bold());
    EXPECT_FALSE(form->edtClsfCd->font().bold()) << "the inputs keep the plain font";

    auto* status = find<QStatusBar>("StatusBar1");
    ASSERT_NE(status, nullptr);
    // The status bar fills the bottom strip: y = 716 - 19 = 697, with full width and a height of
    // 19.
    EXPECT_EQ(status->geometry(), QRect(0, 716 - 19, 1274, 19));
    EXPECT_EQ(form->StatusBar1Panel->text(), q("F1-도움말, F2-등록, F3-수정, F4-저장, F5-취소, F6-삭제, F9-조회"));

    auto* memo = find<QPlainTextEdit>("Memo1");
    ASSERT_NE(memo, nullptr);
    form->show();
    // The log memo stays hidden even after the window is shown, and it starts empty.
    EXPECT_FALSE(memo->isVisible());
    EXPECT_EQ(memo->toPlainText(), "");
}

// One expected input: object name, geometry within its group box, character limit and its position
// in the tab order.
struct Input {
    const char* name;
    QRect place;
    int maxLength;   // 0: not limited
    int tabPosition;
};

// For each page, every input is checked for its place, its parent group box, its tab sheet, its
// length rule and an empty check box caption. Then the page's focus chain must visit the inputs in
// the listed order.
TEST_F(WindowLayout, InputsOfBothPagesWithPlacesLimitsAndTabOrder) {
    const std::vector<std::vector<Input>> pages = {
        {{"edtClsfCd", {89, 10, 121, 21}, 3, 0},
         {"edtClsfNm", {314, 10, 195, 21}, 50, 1},
         {"edtEngClsfNm", {629, 10, 132, 21}, 100, 2},
         {"edtNextPoMonth", {143, 42, 40, 21}, 2, 3},
         {"chkPoUseYn", {314, 42, 16, 21}, 0, 4}},
        {{"edtRspofcCd", {89, 10, 121, 21}, 3, 0},
         {"edtRspofcNm", {314, 10, 195, 21}, 50, 1},
         {"edtEngRspofcNm", {629, 10, 171, 21}, 100, 2},
         {"chkDuUseYN", {314, 42, 16, 21}, 0, 3},
         {"chkDuAb", {88, 42, 16, 21}, 0, 4}},
    };
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::vector<QWidget*> inputs;
        for (const Input& in : pages[p]) {
            QWidget* w = find<QWidget>(in.name);
            ASSERT_NE(w, nullptr);
            inputs.push_back(w);
            EXPECT_EQ(w->geometry(), in.place) << in.name;
            // Every input sits in a 1250x72 group box at (3,15), and that group box's parent is
            // the page's tab sheet.
            EXPECT_EQ(w->parentWidget()->geometry(), QRect(3, 15, 1250, 72)) << in.name;
            EXPECT_EQ(w->parentWidget()->parentWidget()->objectName(), p == 0 ? "TabSheet1" : "TabSheet2");
            // Characters as the columns count them; the edit's guard refuses more with a word.
            QLineEdit* e = qobject_cast<QLineEdit*>(w);
            // For a WNumEdit the rule belongs to its inner line edit, so that edit is looked up
            // instead of the wrapper.
            if (auto* n = qobject_cast<zevidi_utils::WNumEdit*>(w)) e = n->lineEdit();
            // Check boxes have no line edit, and their limit of 0 means no limit, so both are
            // skipped.
            if (e && in.maxLength) {
                const inputrules::Rule* rule = inputrules::ruleOf(e);
                ASSERT_NE(rule, nullptr) << in.name;
                EXPECT_EQ(rule->maxChars, in.maxLength) << in.name;
            }
            // The check boxes carry no text of their own.
            if (auto* c = qobject_cast<QCheckBox*>(w)) {
                EXPECT_TRUE(c->text().isEmpty()) << in.name;
            }
        }
        // Tab order: the page's inputs as they come in the window's focus chain.
        std::vector<QWidget*> chain;
        // The walk starts at the page's first input, so inputs of the other page or the toolbar
        // that come earlier in the chain do not matter.
        QWidget* w = inputs.front();
        // The loop is capped at 200 steps, so a chain that never reaches every input ends in a
        // failed comparison instead of a hang. It stops early once all the inputs have been
        // collected.
        for (int steps = 0; steps < 200 && chain.size() < inputs.size(); ++steps, w = w->nextInFocusChain()) {
            QWidget* owner = w;
            // The focus chain holds the WNumEdit's inner widget rather than the WNumEdit itself,
            // so a child of a WNumEdit is counted as the WNumEdit. Each owner is kept only on its
            // first visit, so later visits add no duplicates.
            if (auto* n = qobject_cast<zevidi_utils::WNumEdit*>(w->parentWidget())) owner = n;
            if (std::find(inputs.begin(), inputs.end(), owner) != inputs.end() &&
                std::find(chain.begin(), chain.end(), owner) == chain.end())
                chain.push_back(owner);
        }
        // Vector equality compares element by element, so this checks the order as well as the
        // membership.
        EXPECT_EQ(chain, inputs) << "tab order of page " << p + 1;
    }
    // These are the design-time check states and months value, before any mode change.
    EXPECT_TRUE(form->chkPoUseYn->isChecked());
    EXPECT_TRUE(form->chkDuUseYN->isChecked());
    EXPECT_FALSE(form->chkDuAb->isChecked());
    EXPECT_EQ(form->edtNextPoMonth->value(), 24) << "design value, replaced at the first mode change";
}

// The months edit's two characters limit typing; a longer stored value is still shown whole.
// Each code field is labelled as a code, as its grid column and its required-input message
// call it.
TEST_F(WindowLayout, CodeFieldsAreLabelledAsCodes) {
    // Each tuple holds the group box, its code edit and the caption the label before that edit
    // must carry.
    const std::tuple<const char*, const char*, const char*> pages[] = {{"grpPosition", "edtClsfCd", "직급코드"},
                                                                       {"grpDuty", "edtRspofcCd", "직책코드"}};
    for (const auto& [group, edit, caption] : pages) {
        const QWidget* code = find<QWidget>(edit);
        ASSERT_NE(code, nullptr);
        int found = 0;
        // findChildren searches recursively, so every label anywhere in the group box is checked.
        for (const QLabel* l : find<QWidget>(group)->findChildren<QLabel*>()) {
            // No label in either group box may read 직급이름.
            EXPECT_NE(l->text(), q("직급이름")) << group;
            // The label stands just before the code edit, on its line.
            if (l->text() == q(caption) && l->y() == code->y() && l->geometry().right() < code->x()) ++found;
        }
        // Exactly one label must match; a second caption on the same line would also fail.
        EXPECT_EQ(found, 1) << group;
    }
}

// Typing is cut at two characters: "123" leaves "12". setValue bypasses that limit, so 120, 100
// and -12, three characters each, are stored and shown whole.
TEST_F(WindowLayout, MonthsEditLimitsTypingNotTheStoredValue) {
    form->show();
    QLineEdit* e = form->edtNextPoMonth->lineEdit();
    e->clear();
    QTest::keyClicks(e, "123");
    EXPECT_EQ(form->edtNextPoMonth->text(), "12");
    for (const int stored : {120, 100, -12}) {
        form->edtNextPoMonth->setValue(stored);
        EXPECT_EQ(form->edtNextPoMonth->text(), QString::number(stored));
        EXPECT_EQ(form->edtNextPoMonth->value(), stored);
    }
}

// Lower-case letters are turned to capitals, and a fourth character is refused by the
// three-character rule of both code edits. setText is converted as well, so the conversion does
// not depend on key events.
TEST_F(WindowLayout, CodeEditsTakeCapitalsOnly) {
    form->show();
    for (QLineEdit* e : {form->edtClsfCd, form->edtRspofcCd}) {
        // Key events sent to a disabled widget are dropped, so the edit is enabled before typing.
        e->setEnabled(true);
        e->setFocus();
        QTest::keyClicks(e, "ab1c");
        EXPECT_EQ(e->text(), "AB1") << "upper-cased, the fourth refused";
        e->setText("xy");
        EXPECT_EQ(e->text(), "XY");
    }
}

// In "1x234", 1 is taken, x is refused as a non-digit, 2 is taken, and 3 and 4 are refused at the
// two-digit limit. The result is the text "12" and the value 12.0.
TEST_F(WindowLayout, MonthsEditTakesTwoDigitsAndGivesANumber) {
    form->show();
    auto* months = form->edtNextPoMonth;
    months->lineEdit()->clear();
    months->lineEdit()->setFocus();
    QTest::keyClicks(months->lineEdit(), "1x234");
    EXPECT_EQ(months->text(), "12");
    EXPECT_EQ(months->value(), 12.0);
    months->setValue(36);
    EXPECT_EQ(months->text(), "36");
}

// One expected grid: its object name, seven columns and three flags that vary between the two
// grids.
struct GridCase {
    const char* grid;
    std::vector<std::tuple<const char*, const char*, int, Qt::Alignment>> columns;   // caption, field, width, alignment
    // With multiSelect the grid must use extended selection instead of single selection. With
    // fitColumns the columns are stretched to fill the viewport, so the designed widths are
    // compared only in the model and not on screen. With wrapCaptions the header alignment must
    // include TextWordWrap.
    bool multiSelect, fitColumns, wrapCaptions;
};

TEST_F(WindowLayout, GridsShowTheirColumnsReadOnlyWithIndicatorAndColours) {
    const Qt::Alignment c = Qt::AlignHCenter, l = Qt::AlignLeft, r = Qt::AlignRight;
    const std::vector<GridCase> cases = {
        {"grdClsf",
         {{"직급코드", "hr_po_code", 105, c},
          {"직급명", "hr_po_name", 130, l},
          {"직급명(영문)", "hr_po_ename", 200, l},
          {"승호기간", "hr_next_po_month", 80, r},
          {"사용유무", "hr_use_yn", 80, c},
          {"최종변경사원", "mpst_code", 165, c},
          {"최종변경일시", "p_day", 455, c}},
         false, false, true},
        {"grdRspofc",
         {{"직책코드", "hr_du_code", 105, c},
          {"직책명", "hr_du_name", 130, l},
          {"직책명(영문)", "hr_du_ename", 200, l},
          {"임원구분", "hr_du_ab", 80, c},
          {"사용유무", "hr_use_yn", 80, c},
          {"최종변경사원", "mpst_code", 165, c},
          {"최종변경일시", "p_day", 455, c}},
         true, true, false},
    };
    // The grid is shown so that column widths and viewport size are real and the grabs below
    // render actual pixels.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    for (const GridCase& g : cases) {
        SCOPED_TRACE(g.grid);
        auto* grid = find<CodeGrid>(g.grid);
        ASSERT_NE(grid, nullptr);
        // Each grid's parent is a tab sheet; making that sheet current makes the grid visible for
        // the width checks and the grabs.
        form->PageControl1->setCurrentWidget(grid->parentWidget());
        EXPECT_EQ(grid->geometry(), QRect(3, 93, 1250, 475));
        MemTableModel* model = grid->listModel();
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->columnCount(), 7);
        int total = 0;
        for (int i = 0; i < 7; ++i) {
            const auto& [caption, field, width, align] = g.columns[static_cast<std::size_t>(i)];
            EXPECT_EQ(model->headerData(i, Qt::Horizontal).toString(), q(caption));
            EXPECT_EQ(model->columns()[static_cast<std::size_t>(i)].field, field);
            EXPECT_EQ(model->columns()[static_cast<std::size_t>(i)].width, width);
            EXPECT_EQ(model->columns()[static_cast<std::size_t>(i)].alignment, align);
            if (!g.fitColumns) {
                // The on-screen width equals the designed width only for a grid that does not fit
                // its columns.
                EXPECT_EQ(grid->columnWidth(i), width) << caption;
            }
            total += grid->columnWidth(i);
        }
        if (g.fitColumns) {
            // The designed widths add up to 105+130+200+80+80+165+455 = 1215; on the fitted grid
            // the widths actually shown must add up to exactly the viewport width.
            EXPECT_EQ(total, grid->viewport()->width()) << "columns fill the grid's width";
        }
        // Only the first column's header alignment is read, and it stands for the whole header.
        const auto headerAlign = model->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        EXPECT_EQ((headerAlign & Qt::TextWordWrap) != 0, g.wrapCaptions);
        EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(grid->selectionMode(), g.multiSelect ? QAbstractItemView::ExtendedSelection
                                                       : QAbstractItemView::SingleSelection);
        EXPECT_TRUE(grid->verticalHeader()->isVisible()) << "row indicator";
        // The text shown when there are no rows is a single space.
        EXPECT_EQ(grid->noRowsText(), " ");

        // What the user sees: a blue header with white bold captions over pale blue cells.
        QApplication::processEvents();
        const QImage header = grid->horizontalHeader()->grab().toImage();
        // This is the first column's header section in header coordinates, spanning the full
        // header height.
        const QRect first(grid->horizontalHeader()->sectionViewportPosition(0), 0, grid->columnWidth(0),
                          header.height());
        // The pixel three pixels in from the section's top left corner lies inside it, away from
        // the border, and shows the header background.
        EXPECT_EQ(QColor(header.pixel(first.left() + 3, 3)), QColor(48, 128, 191));
        bool whiteText = false;
        // Any white pixel inside the first section counts as caption text drawn in white; both
        // loops stop at the first one found.
        for (int x = first.left(); x < first.right() && !whiteText; ++x)
            for (int y = 0; y < header.height() && !whiteText; ++y) whiteText = QColor(header.pixel(x, y)) == Qt::white;
        EXPECT_TRUE(whiteText);
        const QImage cells = grid->viewport()->grab().toImage();
        // The centre of the viewport shows the cell background.
        EXPECT_EQ(QColor(cells.pixel(cells.width() / 2, cells.height() / 2)), QColor(230, 243, 255));
    }
}

// Three rows are loaded, and setRecNo(2) selects the second; the assertion below shows the grid's
// focused row as the 0-based 1.
TEST_F(WindowLayout, RowIndicatorMarksTheCurrentRow) {
    db::RowSet rows;
    rows.setFields(form->vtPosition.fieldDefs());
    for (const char* code : {"P01", "P02", "P03"})
        rows.appendRow({code, "name", "ename", "12", "Y", "someone", "2018-05-02 09:00:00"});
    form->vtPosition.assign(std::move(rows));
    form->vtPosition.setRecNo(2);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    CodeGrid* grid = form->grdClsf;
    ASSERT_EQ(grid->focusedRow(), 1);
    QHeaderView* indicator = grid->verticalHeader();
    // The indicator is grabbed once. whiteIn then scans the band of pixels that belongs to one
    // row's section, and only the current row's band should contain white.
    const QImage image = indicator->grab().toImage();
    auto whiteIn = [&](int row) {
        const int top = indicator->sectionViewportPosition(row), height = indicator->sectionSize(row);
        for (int y = top; y < top + height; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)) == Qt::white) return true;
        return false;
    };
    EXPECT_FALSE(whiteIn(0));
    EXPECT_TRUE(whiteIn(1));
    EXPECT_FALSE(whiteIn(2));
}

// Both list tables start active and empty, with seven text fields of size 20 in the same order as
// their grids' column fields. vtTemp has its name but no fields.
TEST_F(WindowLayout, ListTablesStartActiveWithSevenTextFieldsOf20) {
    const std::vector<std::pair<db::MemTable*, std::vector<std::string>>> tables = {
        {&form->vtPosition,
         {"hr_po_code", "hr_po_name", "hr_po_ename", "hr_next_po_month", "hr_use_yn", "mpst_code", "p_day"}},
        {&form->vtDuty, {"hr_du_code", "hr_du_name", "hr_du_ename", "hr_du_ab", "hr_use_yn", "mpst_code", "p_day"}},
    };
    for (const auto& [table, names] : tables) {
        SCOPED_TRACE(table->name());
        EXPECT_TRUE(table->active());
        EXPECT_EQ(table->recordCount(), 0u);
        ASSERT_EQ(table->fieldDefs().size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(table->fieldDefs()[i].name, names[i]);
            EXPECT_EQ(table->fieldDefs()[i].type, db::FieldType::Text);
            EXPECT_EQ(table->fieldDefs()[i].size, 20u);
        }
    }
    EXPECT_TRUE(form->vtTemp.fieldDefs().empty());
    EXPECT_EQ(form->vtTemp.name(), "vtTemp");
}

// Only an optional sign followed by decimal digits within the 32-bit int range passes. 2147483647
// and -2147483648 pass, while 2147483648 fails, and so do empty text, a lone sign, spaces on
// either side, decimals, hex, other prefixes and error text.
TEST(IntegerAnswer, OnlyASignedDecimalCountIsSuccess) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"0", true},          {"17", true},        {"-3", true},           {"+4", true},
        {"-2147483648", true}, {"2147483647", true}, {"2147483648", false}, {"", false},
        {"-", false},          {" 1", false},       {"1 ", false},          {"1.0", false},
        {"0x10", false},       {"$10", false},      {"X:20180426a: 2183:lost", false},
        {"[zevidi]는 등록되지 않은 DB입니다", false},
    };
    for (const auto& [answer, ok] : cases) EXPECT_EQ(isIntegerAnswer(answer), ok) << '"' << answer << '"';
}

}  // namespace
