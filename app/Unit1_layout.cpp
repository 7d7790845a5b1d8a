// The window's controls: places, sizes, captions, names and tab order, the list tables with
// their design fields and the grids over them. It calls none of the steps.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <charconv>

#include "app/CodeGrid.h"
#include "app/Dialogs.h"
#include "app/MemTableModel.h"
#include "app/Unit1.h"
#include "formutils/WNumEdit.h"
#include "formutils/input_rules.h"
#include "formutils/zevidi_utils.h"

using zevidi_utils::KindKey;
using zevidi_utils::KindOptional;
using zevidi_utils::KindRequired;

namespace {

// The window is fixed at this size. The toolbar spans the whole width and the status bar is placed
// from the bottom edge, so changing either constant moves both.
constexpr int kClientWidth = 1274;
constexpr int kClientHeight = 716;
// Every edit, check box, combo and caption label shares this height, so captions line up with
// their controls row by row.
constexpr int kEditHeight = 21;

// Refusals of typed or pasted input go through the program's message boxes.
void say(const QString& message) { dialogs().showMessage(message.toStdString()); }

// This draws a 6×6 blue square whose darker one-pixel outline, drawn at 0..5, falls on the
// pixmap's outermost pixels.
QPixmap markerPixmap() {
    QPixmap pm(6, 6);
    pm.fill(QColor(48, 128, 191));
    QPainter p(&pm);
    p.setPen(QColor(24, 64, 96));
    p.drawRect(0, 0, 5, 5);
    return pm;
}

// Captions are written in the source as UTF-8 literals, so they go through fromUtf8 rather than
// the locale's codec.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// A month count that is not a whole number shows as 0, as a new code starts.
double monthsOf(const db::FieldValue& v) {
    const std::string_view s = v.view();
    long long n = 0;
    // The whole field must parse. "24" gives 24, but "24 " stops early and gives 0. An empty field
    // fails with invalid_argument and gives 0, and a number too large fails with
    // result_out_of_range. A leading minus is accepted, so "-3" gives -3.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return static_cast<double>(n);
}

// A caption label that ends just before the control at (x, y), with its marker before it.
void labelBefore(QWidget* parent, const char* caption, int x, int y) {
    // The label's right edge sits 6 px left of the control at x, and the marker is placed 10 px
    // further left of the label's start, leaving a 4 px gap. For example, a caption 60 px wide
    // before a control at x=89 gives w=62: the label spans 21–83 and the marker spans 11–17.
    auto* label = new QLabel(text(caption), parent);
    const int w = label->fontMetrics().horizontalAdvance(label->text()) + 2;
    label->setGeometry(x - 6 - w, y, w, kEditHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* marker = new QLabel(parent);
    marker->setPixmap(markerPixmap());
    // A 6 px marker is centred against the 21 px row: y + (21-6)/2 = y+7 under integer division.
    marker->setGeometry(x - 6 - w - 10, y + (kEditHeight - 6) / 2, 6, 6);
}

QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int width) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(x, y, width, kEditHeight);
    return e;
}

// The box is only 16 px wide because its caption is a separate label drawn by labelBefore.
QCheckBox* checkBox(QWidget* parent, const char* name, int x, int y, bool checked) {
    auto* c = new QCheckBox(parent);
    c->setObjectName(name);
    c->setGeometry(x, y, 16, kEditHeight);
    c->setChecked(checked);
    return c;
}

QGroupBox* inputGroup(QWidget* page, const char* name) {
    auto* g = new QGroupBox(page);
    g->setObjectName(name);
    g->setGeometry(3, 15, 1250, 72);
    // Widgets created inside the group inherit its font, so the plain weight set here also reaches
    // its edits and labels.
    QFont plain = g->font();
    plain.setBold(false);
    g->setFont(plain);
    return g;
}

// The window's own names for a page's controls.
void nameControls(const CodePage& page, QLineEdit*& code, QLineEdit*& name, QLineEdit*& ename, QCheckBox*& useYn,
                  CodeGrid*& grid, MemTableModel*& model) {
    // These are copies of the same pointers, not new controls. The window's named members and the
    // page alias each other.
    code = page.code;
    name = page.name;
    ename = page.ename;
    useYn = page.useYn;
    grid = page.grid;
    model = page.model;
}

}  // namespace

void TForm1::buildLayout() {
    // The steps are ordered because each parents its controls to something built earlier. Every
    // step needs the client area. The two page builders use TabSheet1 and TabSheet2, which are set
    // by buildPageControl.
    QWidget* client = buildClientArea();
    buildToolbar(client);
    buildConditionGroup(client);
    buildPageControl(client);
    buildPositionPage();
    buildDutyPage();
    buildStatusBar(client);
    buildStatementLog(client);
}

QWidget* TForm1::buildClientArea() {
    QFont font;
    // The families form a fallback list tried in order. A pixel size, not a point size, keeps the
    // fixed layout's text the same height whatever the screen's DPI.
    font.setFamilies({QStringLiteral("Gulim"), text("굴림"), QStringLiteral("NanumGothic"),
                      QStringLiteral("NanumBarunGothic")});
    font.setPixelSize(13);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);

    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    // The main window takes ownership of the client area; every later control is a descendant of
    // it.
    setCentralWidget(client);
    return client;
}

void TForm1::buildToolbar(QWidget* client) {
    ToolBar1 = new QToolBar(client);
    ToolBar1->setObjectName("ToolBar1");
    // The toolbar is a plain child placed by geometry, not docked with addToolBar, so it cannot be
    // moved or floated away from this spot.
    ToolBar1->setGeometry(0, 0, kClientWidth, 33);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { border-top: 1px solid #a0a0a0; border-bottom: 1px solid "
                                           "#a0a0a0; padding: 4px; spacing: 0px; }"));
    auto button = [this](const char* name, const char* caption, const char* tip) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(name);
        b->setText(text(caption));
        b->setToolTip(text(tip));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFixedSize(57, 21);
        b->setFocusPolicy(Qt::NoFocus);   // toolbar buttons never take the focus
        ToolBar1->addWidget(b);
        return b;
    };
    // Buttons appear left to right in the order they are added here. FormKeyDown reaches them
    // through these members, not by position.
    btnInquiry = button("btnInquiry", "조회(F9)", kTipInquiry);
    btnInsert = button("btnInsert", "등록(F2)", kTipInsert);
    btnUpdate = button("btnUpdate", "수정(F3)", kTipUpdate);
    btnSave = button("btnSave", "저장(F4)", kTipSave);
    btnInit = button("btnInit", "취소(F5)", kTipInit);
    btnDelete = button("btnDelete", "삭제(F6)", kTipDelete);
    btnHistory = button("btnHistory", "이력(F7)", kTipHistory);
    btnExport = button("btnExport", "엑셀(F8)", kTipExport);
    btnClose = button("btnClose", "종료", kTipClose);
}

void TForm1::buildConditionGroup(QWidget* client) {
    grpCondition = new QGroupBox(client);
    grpCondition->setObjectName("grpCondition");
    grpCondition->setGeometry(4, 39, 1262, 56);
    cbCondUseYn = new QComboBox(grpCondition);
    cbCondUseYn->setObjectName("cbCondUseYn");
    cbCondUseYn->setGeometry(76, 16, 90, kEditHeight);
    cbCondUseYn->setEditable(false);
    cbCondUseYn->addItems({text("전체"), text("사용함"), text("사용안함")});
    cbCondUseYn->setCurrentIndex(0);
    zevidi_utils::setBackgroundColor(cbCondUseYn, Qt::white);
    // Black text and button text are set so the entries stay readable on the white background the
    // helper sets.
    QPalette p = cbCondUseYn->palette();
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    cbCondUseYn->setPalette(p);
    labelBefore(grpCondition, "사용여부", 76, 16);
}

void TForm1::buildPageControl(QWidget* client) {
    PageControl1 = new QTabWidget(client);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(0, 101, 1266, 620);
    QFont bold = PageControl1->tabBar()->font();
    bold.setBold(true);
    PageControl1->tabBar()->setFont(bold);
    // With expanding off, each tab is sized to its caption instead of stretching across the bar.
    PageControl1->tabBar()->setExpanding(false);
    // The loop order fixes the tab indexes: the position page is 0 and the duty page is 1.
    // currentPage maps the indexes to pages in the same order.
    for (const CodePageText* t : {&kPositionPage, &kDutyPage}) {
        // The sheet is created without a parent; addTab reparents it to the tab widget.
        auto* sheet = new QWidget;
        sheet->setObjectName(t->sheetName);
        PageControl1->addTab(sheet, text(t->tabCaption));
    }
    TabSheet1 = PageControl1->widget(0);
    TabSheet2 = PageControl1->widget(1);
    PageControl1->setCurrentIndex(0);
}

// The inputs both pages share: code, name and English name edits and the use check box.
QGroupBox* TForm1::buildPageInputs(CodePage& page, const CodePageText& t, QWidget* sheet, db::MemTable& list,
                                   std::int32_t* rowsave) {
    // The page keeps pointers to the list table and row-save member. Both are members of the
    // window, so they live as long as the page does.
    page.text = &t;
    page.sheet = sheet;
    page.list = &list;
    page.rowsave = rowsave;
    QGroupBox* g = inputGroup(sheet, t.groupName);
    page.code = edit(g, t.codeEditName, 89, 10, 121);
    inputrules::guard(page.code, {text(t.codeLabel), kCodeChars, inputrules::Chars::Code}, say);
    // The code and name are the key and required inputs and get the required colour. The English
    // name is optional and stays white.
    zevidi_utils::setBackgroundColor(page.code, zevidi_utils::fromTColor(zevidi_utils::clRequired));
    labelBefore(g, t.codeCaption, 89, 10);
    page.name = edit(g, t.nameEditName, 314, 10, 195);
    inputrules::guard(page.name, {text(t.nameLabel), kNameChars, inputrules::Chars::Text}, say);
    zevidi_utils::setBackgroundColor(page.name, zevidi_utils::fromTColor(zevidi_utils::clRequired));
    labelBefore(g, t.nameCaption, 314, 10);
    page.ename = edit(g, t.enameEditName, 629, 10, t.enameWidth);
    inputrules::guard(page.ename, {text(t.enameCaption), kEnameChars, inputrules::Chars::Text}, say);
    zevidi_utils::setBackgroundColor(page.ename, Qt::white);
    labelBefore(g, t.enameCaption, 629, 10);
    // A new page starts with the use box checked, the same state setInit restores.
    page.useYn = checkBox(g, t.useCheckName, 314, 42, true);
    labelBefore(g, "사용여부", 314, 42);
    return g;
}

// Tab order of the inputs, then the grid over the page's list table with its design fields.
void TForm1::finishPage(CodePage& page, std::vector<std::pair<QWidget*, int>> inputs) {
    page.inputs = std::move(inputs);
    // Each input is chained to the one after it. Five inputs give four setTabOrder calls, and an
    // empty or one-item list gives none. The kind stored with each input is read later by setMode.
    for (std::size_t i = 1; i < page.inputs.size(); ++i)
        QWidget::setTabOrder(page.inputs[i - 1].first, page.inputs[i].first);

    const CodePageText& t = *page.text;
    page.grid = new CodeGrid(page.sheet);
    page.grid->setObjectName(t.gridName);
    // The grid starts at y=93, just below the input group, which ends at 15+72=87.
    page.grid->setGeometry(3, 93, 1250, 475);

    std::vector<db::FieldDef> defs;
    std::vector<MemTableModel::Column> columns;
    for (const CodeColumn& c : columnsOf(t)) {
        // Every column is defined as a 20-character text field whatever it holds, which is why
        // monthsOf parses the month count from text.
        defs.push_back(db::FieldDef{c.field, db::FieldType::Text, 20, false, false});
        columns.push_back({c.field, text(c.caption), c.width, c.alignment});
    }
    // The field definitions are set before the table is opened, and the model is built over the
    // opened table.
    page.list->setFieldDefs(defs);
    page.list->open();   // active from the start

    page.model = new MemTableModel(*page.list, std::move(columns), this);
    page.model->setObjectName(t.modelName);
    page.grid->setListModel(page.model);
}

void TForm1::buildPositionPage() {
    CodePage& page = positionPage_;
    QGroupBox* g = buildPageInputs(page, kPositionPage, TabSheet1, vtPosition, &rowsave1);
    edtNextPoMonth = new zevidi_utils::WNumEdit(g);
    edtNextPoMonth->setObjectName("edtNextPoMonth");
    edtNextPoMonth->setGeometry(143, 42, 40, kEditHeight);
    // Two digits when typed; a longer stored value is still shown whole (setValue).
    inputrules::guard(edtNextPoMonth->lineEdit(), {text("차기직급승호기간"), 2, inputrules::Chars::Digits}, say);
    // The initial 24 stays shown only until the first setInit, whose clearExtra sets 0.
    edtNextPoMonth->setValue(24);
    zevidi_utils::setBackgroundColor(edtNextPoMonth, Qt::white);
    labelBefore(g, "차기직급승호기간", 143, 42);
    auto* months = new QLabel(text("개월"), g);
    // The unit caption sits 4 px right of the 40 px edit: 143+40+4 = 187.
    months->setGeometry(143 + 40 + 4, 42, 30, kEditHeight);
    // setInit, setValue, inputsText and inputOf use these three hooks to reach the page's extra
    // control without knowing its type.
    page.clearExtra = [this] { edtNextPoMonth->setValue(0); };
    page.showExtra = [this](const db::MemTable& t) { edtNextPoMonth->setValue(monthsOf(t.fieldByName("hr_next_po_month"))); };
    page.extraValue = [this] { return codestatements::monthsText(edtNextPoMonth->value()); };
    finishPage(page, {{page.code, KindKey}, {page.name, KindRequired}, {page.ename, KindOptional},
                      {edtNextPoMonth, KindOptional}, {page.useYn, KindOptional}});
    page.model->setHeaderWrap(true);
    nameControls(page, edtClsfCd, edtClsfNm, edtEngClsfNm, chkPoUseYn, grdClsf, dsPosition);
}

void TForm1::buildDutyPage() {
    CodePage& page = dutyPage_;
    QGroupBox* g = buildPageInputs(page, kDutyPage, TabSheet2, vtDuty, &rowsave2);
    chkDuAb = checkBox(g, "chkDuAb", 88, 42, false);
    labelBefore(g, "임원여부", 88, 42);
    // The list shows an executive duty with this word (the list statement's IF).
    page.clearExtra = [this] { chkDuAb->setChecked(false); };
    page.showExtra = [this](const db::MemTable& t) { chkDuAb->setChecked(t.fieldByName("hr_du_ab").view() == "임원"); };
    // The stored value is a letter: B when checked, A otherwise. inputsText compares this same
    // string, so toggling the box counts as unsaved input.
    page.extraValue = [this] { return std::string(chkDuAb->isChecked() ? "B" : "A"); };
    // On this page the executive box comes after the use box in the tab order. On the position
    // page the month edit comes before it.
    finishPage(page, {{page.code, KindKey}, {page.name, KindRequired}, {page.ename, KindOptional},
                      {page.useYn, KindOptional}, {chkDuAb, KindOptional}});
    page.grid->setFitColumns(true);
    // Several rows can be selected here. The wheel handler deselects only the focused row before
    // moving the focus.
    page.grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    nameControls(page, edtRspofcCd, edtRspofcNm, edtEngRspofcNm, chkDuUseYN, grdRspofc, dsDuty);
}

void TForm1::buildStatusBar(QWidget* client) {
    StatusBar1 = new QStatusBar(client);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    // The bar sits on the last 19 px: 716-19 = 697.
    StatusBar1->setGeometry(0, kClientHeight - 19, kClientWidth, 19);
    StatusBar1Panel = new QLabel(text(kStatusKeys), StatusBar1);
    StatusBar1Panel->setObjectName("StatusBar1Panel");
    // A stretch of 1 lets the key panel take the remaining width. The permanent widget added next
    // stays at the right edge.
    StatusBar1->addWidget(StatusBar1Panel, 1);
    // The window's other keys, after the panel's own.
    StatusBar1Keys = new QLabel(text(kStatusMoreKeys), StatusBar1);
    StatusBar1Keys->setObjectName("StatusBar1Keys");
    StatusBar1Keys->setContentsMargins(0, 0, 8, 0);
    StatusBar1->addPermanentWidget(StatusBar1Keys);
    // The page control reaches y=721, past the bottom of the client area, so raising the status
    // bar keeps it drawn over the page control's lower edge.
    StatusBar1->raise();
}

// The hidden statement log, to which every write statement is appended.
void TForm1::buildStatementLog(QWidget* client) {
    Memo1 = new QPlainTextEdit(client);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(900, 40, 185, 41);
    Memo1->setPlainText(QString());
    // The log is hidden from the start, so its geometry matters only if it is ever made visible.
    Memo1->setVisible(false);
}
