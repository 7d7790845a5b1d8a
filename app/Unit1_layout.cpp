// The window's controls: places, sizes, captions, names and tab order, the list tables with
// their design fields, the grids over them, and the bindings of every event.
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
#include <QValidator>

#include "app/CodeGrid.h"
#include "app/Dialogs.h"
#include "app/MemTableModel.h"
#include "app/Unit1.h"
#include "formutils/WNumEdit.h"
#include "formutils/zevidi_utils.h"

namespace {

constexpr int kClientWidth = 1274;
constexpr int kClientHeight = 716;
constexpr int kEditHeight = 21;

// Typed letters become capitals, as the code columns hold them.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

QPixmap markerPixmap() {
    QPixmap pm(6, 6);
    pm.fill(QColor(48, 128, 191));
    QPainter p(&pm);
    p.setPen(QColor(24, 64, 96));
    p.drawRect(0, 0, 5, 5);
    return pm;
}

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// A caption label that ends just before the control at (x, y), with its marker before it.
void labelBefore(QWidget* parent, const char* caption, int x, int y) {
    auto* label = new QLabel(text(caption), parent);
    const int w = label->fontMetrics().horizontalAdvance(label->text()) + 2;
    label->setGeometry(x - 6 - w, y, w, kEditHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* marker = new QLabel(parent);
    marker->setPixmap(markerPixmap());
    marker->setGeometry(x - 6 - w - 10, y + (kEditHeight - 6) / 2, 6, 6);
}

QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int width) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(x, y, width, kEditHeight);
    return e;
}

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
    QFont plain = g->font();
    plain.setBold(false);
    g->setFont(plain);
    return g;
}

std::vector<db::FieldDef> textFields(std::initializer_list<const char*> names) {
    std::vector<db::FieldDef> defs;
    for (const char* n : names) defs.push_back(db::FieldDef{n, db::FieldType::Text, 20, false, false});
    return defs;
}

MemTableModel::Column column(const char* field, const char* caption, int width, Qt::Alignment a) {
    return MemTableModel::Column{field, text(caption), width, a};
}

}  // namespace

void TForm1::buildLayout() {
    QFont font;
    font.setFamilies({QStringLiteral("Gulim"), text("굴림"), QStringLiteral("NanumGothic"),
                      QStringLiteral("NanumBarunGothic")});
    font.setPixelSize(13);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);

    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    setCentralWidget(client);

    // Toolbar.
    ToolBar1 = new QToolBar(client);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setGeometry(0, 0, kClientWidth, 33);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { border-top: 1px solid #a0a0a0; border-bottom: 1px solid "
                                           "#a0a0a0; padding: 4px; spacing: 0px; }"));
    auto button = [this](const char* name, const char* caption) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(name);
        b->setText(text(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFixedSize(57, 21);
        b->setFocusPolicy(Qt::NoFocus);   // toolbar buttons never take the focus
        ToolBar1->addWidget(b);
        return b;
    };
    btnInquiry = button("btnInquiry", "조회(F9)");
    btnInsert = button("btnInsert", "등록(F2)");
    btnUpdate = button("btnUpdate", "수정(F3)");
    btnSave = button("btnSave", "저장(F4)");
    btnInit = button("btnInit", "취소(F5)");
    btnDelete = button("btnDelete", "삭제(F6)");
    btnHistory = button("btnHistory", "이력(F7)");
    btnHistory->setToolTip(text("현재 행의 변경이력"));
    btnExport = button("btnExport", "엑셀(F8)");
    btnExport->setToolTip(text("조회된 목록을 CSV 파일로 저장"));
    btnClose = button("btnClose", "종료");

    // Condition group.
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
    {
        QPalette p = cbCondUseYn->palette();
        p.setColor(QPalette::Text, Qt::black);
        p.setColor(QPalette::ButtonText, Qt::black);
        cbCondUseYn->setPalette(p);
    }
    labelBefore(grpCondition, "사용여부", 76, 16);

    // Pages.
    PageControl1 = new QTabWidget(client);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(0, 101, 1266, 620);
    {
        QFont bold = PageControl1->tabBar()->font();
        bold.setBold(true);
        PageControl1->tabBar()->setFont(bold);
        PageControl1->tabBar()->setExpanding(false);
    }
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    PageControl1->addTab(TabSheet1, text("  직급"));
    PageControl1->addTab(TabSheet2, text("  직책"));
    PageControl1->setCurrentIndex(0);

    // Position page.
    {
        QGroupBox* g = inputGroup(TabSheet1, "grpPosition");
        edtClsfCd = edit(g, "edtClsfCd", 89, 10, 121);
        edtClsfCd->setMaxLength(3);
        edtClsfCd->setValidator(new UpperCaseValidator(edtClsfCd));
        zevidi_utils::setBackgroundColor(edtClsfCd, zevidi_utils::fromTColor(zevidi_utils::clRequired));
        labelBefore(g, "직급이름", 89, 10);
        edtClsfNm = edit(g, "edtClsfNm", 314, 10, 195);
        zevidi_utils::setBackgroundColor(edtClsfNm, zevidi_utils::fromTColor(zevidi_utils::clRequired));
        labelBefore(g, "직급명", 314, 10);
        edtEngClsfNm = edit(g, "edtEngClsfNm", 629, 10, 132);
        labelBefore(g, "직급명(영문)", 629, 10);
        edtNextPoMonth = new zevidi_utils::WNumEdit(g);
        edtNextPoMonth->setObjectName("edtNextPoMonth");
        edtNextPoMonth->setGeometry(143, 42, 40, kEditHeight);
        // Typing is limited to two digits by the edit's validator; a length limit here would cut
        // a longer stored value when it is shown.
        edtNextPoMonth->setValue(24);
        zevidi_utils::setBackgroundColor(edtNextPoMonth, Qt::white);
        labelBefore(g, "차기직급승호기간", 143, 42);
        auto* months = new QLabel(text("개월"), g);
        months->setGeometry(143 + 40 + 4, 42, 30, kEditHeight);
        chkPoUseYn = checkBox(g, "chkPoUseYn", 314, 42, true);
        labelBefore(g, "사용여부", 314, 42);
        QWidget::setTabOrder(edtClsfCd, edtClsfNm);
        QWidget::setTabOrder(edtClsfNm, edtEngClsfNm);
        QWidget::setTabOrder(edtEngClsfNm, edtNextPoMonth);
        QWidget::setTabOrder(edtNextPoMonth, chkPoUseYn);

        grdClsf = new CodeGrid(TabSheet1);
        grdClsf->setObjectName("grdClsf");
        grdClsf->setGeometry(3, 93, 1250, 475);
    }

    // Duty page.
    {
        QGroupBox* g = inputGroup(TabSheet2, "grpDuty");
        edtRspofcCd = edit(g, "edtRspofcCd", 89, 10, 121);
        edtRspofcCd->setMaxLength(3);
        edtRspofcCd->setValidator(new UpperCaseValidator(edtRspofcCd));
        zevidi_utils::setBackgroundColor(edtRspofcCd, zevidi_utils::fromTColor(zevidi_utils::clRequired));
        labelBefore(g, "직책코드", 89, 10);
        edtRspofcNm = edit(g, "edtRspofcNm", 314, 10, 195);
        zevidi_utils::setBackgroundColor(edtRspofcNm, zevidi_utils::fromTColor(zevidi_utils::clRequired));
        labelBefore(g, "직책명", 314, 10);
        edtEngRspofcNm = edit(g, "edtEngRspofcNm", 629, 10, 171);
        zevidi_utils::setBackgroundColor(edtEngRspofcNm, Qt::white);
        labelBefore(g, "직책명(영문)", 629, 10);
        chkDuUseYN = checkBox(g, "chkDuUseYN", 314, 42, true);
        labelBefore(g, "사용여부", 314, 42);
        chkDuAb = checkBox(g, "chkDuAb", 88, 42, false);
        labelBefore(g, "임원여부", 88, 42);
        QWidget::setTabOrder(edtRspofcCd, edtRspofcNm);
        QWidget::setTabOrder(edtRspofcNm, edtEngRspofcNm);
        QWidget::setTabOrder(edtEngRspofcNm, chkDuUseYN);
        QWidget::setTabOrder(chkDuUseYN, chkDuAb);

        grdRspofc = new CodeGrid(TabSheet2);
        grdRspofc->setObjectName("grdRspofc");
        grdRspofc->setGeometry(3, 93, 1250, 475);
    }

    // Status bar and the hidden statement log.
    StatusBar1 = new QStatusBar(client);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, kClientHeight - 19, kClientWidth, 19);
    StatusBar1Panel = new QLabel(text("F1-도움말, F2-등록, F3-수정, F4-저장, F5-취소, F6-삭제, F9-조회"), StatusBar1);
    StatusBar1Panel->setObjectName("StatusBar1Panel");
    StatusBar1->addWidget(StatusBar1Panel, 1);
    StatusBar1->raise();

    Memo1 = new QPlainTextEdit(client);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(900, 40, 185, 41);
    Memo1->setPlainText(QString());
    Memo1->setVisible(false);

    // List tables with their design fields, active from the start.
    vtPosition.setFieldDefs(textFields(
        {"hr_po_code", "hr_po_name", "hr_po_ename", "hr_next_po_month", "hr_use_yn", "mpst_code", "p_day"}));
    vtDuty.setFieldDefs(
        textFields({"hr_du_code", "hr_du_name", "hr_du_ename", "hr_du_ab", "hr_use_yn", "mpst_code", "p_day"}));
    vtPosition.open();
    vtDuty.open();

    const Qt::Alignment centre = Qt::AlignHCenter, left = Qt::AlignLeft, right = Qt::AlignRight;
    dsPosition = new MemTableModel(vtPosition,
                                   {column("hr_po_code", "직급코드", 105, centre),
                                    column("hr_po_name", "직급명", 130, left),
                                    column("hr_po_ename", "직급명(영문)", 200, left),
                                    column("hr_next_po_month", "승호기간", 80, right),
                                    column("hr_use_yn", "사용유무", 80, centre),
                                    column("mpst_code", "최종변경사원", 165, centre),
                                    column("p_day", "최종변경일시", 455, centre)},
                                   this);
    dsPosition->setObjectName("dsPosition");
    dsPosition->setHeaderWrap(true);
    grdClsf->setListModel(dsPosition);

    dsDuty = new MemTableModel(vtDuty,
                               {column("hr_du_code", "직책코드", 105, centre),
                                column("hr_du_name", "직책명", 130, left),
                                column("hr_du_ename", "직책명(영문)", 200, left),
                                column("hr_du_ab", "임원구분", 80, centre),
                                column("hr_use_yn", "사용유무", 80, centre),
                                column("mpst_code", "최종변경사원", 165, centre),
                                column("p_day", "최종변경일시", 455, centre)},
                               this);
    dsDuty->setObjectName("dsDuty");
    grdRspofc->setListModel(dsDuty);
    grdRspofc->setFitColumns(true);
    grdRspofc->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void TForm1::bindEvents() {
    connect(btnInquiry, &QToolButton::clicked, this, [this] { btnInquiryClick(btnInquiry); });
    connect(btnInsert, &QToolButton::clicked, this, [this] { btnInsertClick(btnInsert); });
    connect(btnUpdate, &QToolButton::clicked, this, [this] { btnUpdateClick(btnUpdate); });
    connect(btnSave, &QToolButton::clicked, this, [this] { btnSaveClick(btnSave); });
    connect(btnInit, &QToolButton::clicked, this, [this] { btnInitClick(btnInit); });
    connect(btnDelete, &QToolButton::clicked, this, [this] { btnDeleteClick(btnDelete); });
    connect(btnHistory, &QToolButton::clicked, this, [this] { btnHistoryClick(btnHistory); });
    connect(btnExport, &QToolButton::clicked, this, [this] { btnExportClick(btnExport); });
    connect(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(btnClose); });

    // Only a choice of the user lists again; setMode's reset of the index does not.
    connect(cbCondUseYn, &QComboBox::activated, this, [this](int) { btnInquiryClick(cbCondUseYn); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) { PageControl1Change(PageControl1); });
    connect(grdClsf, &QTableView::clicked, this, [this](const QModelIndex&) { grdClsfDBTableView1CellClick(grdClsf); });
    connect(grdRspofc, &QTableView::clicked, this,
            [this](const QModelIndex&) { grdRspofcDBTableView1CellClick(grdRspofc); });

    for (db::MemTable* t : {&vtPosition, &vtDuty}) {
        t->afterOpen = [this](db::MemTable& ds) { vtdutyAfterOpen(ds); };
        t->afterScroll = [this](db::MemTable& ds) { vtdutyAfterScroll(ds); };
    }

    // Key preview: the window sees every key before the focused control. The same filter
    // takes the grids' wheel turns and the duty name's key presses.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TForm1::applicationStateChanged);

    // Required-input messages go through the program's message boxes.
    zevidi_utils::setMessageSink([](const QString& message) { dialogs().showMessage(message.toStdString()); });
}
