// The form: creation (the layout, then each event bound to its step) and close. It sits above
// the steps, which never call back into it.
#include "app/Unit1.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLocale>
#include <QTabWidget>
#include <QToolButton>
#include <cstdio>
#include <exception>

#include "app/Application.h"
#include "app/CodeGrid.h"
#include "app/Dialogs.h"
#include "app/MemTableModel.h"
#include "app/site_values.h"
#include "formutils/zevidi_utils.h"
#include "gateway/deviv.h"

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form1");
    setWindowTitle(QString::fromUtf8(kCaption));
    // Design values of the connection; the creation handler overwrites them from the launcher.
    db_zevidi.hostName.clear();
    db_zevidi.port = 0;
    db_zevidi.database = "zevidi";
    db_zevidi.user.clear();
    db_zevidi.password.clear();
    db_zevidi.protocol = "mysql-5";
    db_zevidi.properties = {"codepage=utf8"};
    buildLayout();
    bindEvents();
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
    if (qApp) qApp->removeEventFilter(this);
    // The list tables are members and go before the window's children: the grids and the models
    // that watch the tables must go first.
    delete grdClsf;
    delete grdRspofc;
    delete dsPosition;
    delete dsDuty;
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
    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::pageChanged);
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

void TForm1::refuseStart(const std::string& message) {
    dialogs().showMessage(message);
    Close();
    Application::Terminate();
}

void TForm1::FormCreate(QObject*) {
    GetVelaData(&VelaData);
    // Without a record there is no launcher behind this start.
    if (!VelaData) {
        refuseStart(kMsgNoLauncher);
        return;
    }
    TVelaDllData& vela = *VelaData;
    ThisHandleNum = velaLoad(vela.menuclick);
    if (velaLoad(vela.Main_Handle) == 0) {
        refuseStart(kMsgNoLauncher);
        return;
    }
    if (velaLoad(vela.menuclick) == 0) {
        refuseStart(kMsgNoReservation);
        return;
    }
    // The reservation is consumed before any further test.
    velaStore(vela.menuclick, 0);
    if (velaLoad(vela.SvrConn) == 0) {
        refuseStart(kMsgNoServer);
        return;
    }
    switch (ThisHandleNum) {
        case 1: velaStore(vela.Handle1, Application::Handle()); break;
        case 2: velaStore(vela.Handle2, Application::Handle()); break;
        case 3: velaStore(vela.Handle3, Application::Handle()); break;
        default: refuseStart(kMsgTryLater); return;
    }

    mpst_code = toText(vela.mpst_code);
    mpst_name = toText(vela.mpst_name);
    svrconn = velaLoad(vela.SvrConn);
    PromptStr = toText(vela.prompt_ab);

    const std::string devCode = site_values::developerCode();
    if (!devCode.empty() && mpst_code == devCode && PromptStr == site_values::developerPrompt()) {
        if (!dialogs().confirm(kMsgDebugPrompt)) PromptStr.clear();
    }

    auto target = [this](const ShortText& host, const ShortText& name, const ShortText& login,
                         const ShortText& password) {
        db_zevidi.hostName = toText(host);
        db_zevidi.database = toText(name);
        db_zevidi.user = toText(login);
        db_zevidi.password = toText(password);
    };
    switch (svrconn) {
        case 1: target(vela.DBHost_1st, vela.DBName_1st, vela.DBLogin_1st, vela.DBPassword_1st); break;
        case 2: target(vela.DBHost_2nd, vela.DBName_2nd, vela.DBLogin_2nd, vela.DBPassword_2nd); break;
        case 3: target(vela.DBHost_3rd, vela.DBName_3rd, vela.DBLogin_3rd, vela.DBPassword_3rd); break;
        default: break;   // the design values stay
    }
    db_zevidi.protocol = "mysql-5";

    try {
        vela_sql_deviv::MySQL_Initiate(db_zevidi, qrysql);
    } catch (const std::exception& e) {
        dialogs().showMessage(e.what());
    }

    struct stat st {};
    if (stat(Application::ExeName().c_str(), &st) == 0) {
        const std::string title = buildTitle(windowTitle().toStdString(), st.st_mtime, userDateSeparator(),
                                             userTimeSeparator());
        setWindowTitle(QString::fromStdString(title));
    }

    zevidi_utils::Set_MainPosition(Form1);

    insertYn = "Y";
    editYn = "Y";
    setMode(0);
}

void TForm1::FormClose(QObject*, TCloseAction& Action) {
    qrysql.close();
    vtPosition.close();
    vtDuty.close();
    db_zevidi.disconnect();
    Action = TCloseAction::caFree;
    if (!VelaData) return;
    TVelaDllData& vela = *VelaData;
    switch (ThisHandleNum) {
        case 1: velaStore(vela.Handle1, 0); vela.Program1.len = 0; break;
        case 2: velaStore(vela.Handle2, 0); vela.Program2.len = 0; break;
        case 3: velaStore(vela.Handle3, 0); vela.Program3.len = 0; break;
        default: break;
    }
    velaAdd(vela.ProgramCount, -1);
}

void TForm1::Close() {
    if (closeHandled_) return;
    programClose_ = true;
    QWidget::close();
    // A window that never had a native window still gets its close handler.
    if (!closeHandled_) {
        QCloseEvent ev;
        closeEvent(&ev);
    }
    programClose_ = false;
}

void TForm1::btnCloseClick(QObject*) {
    if (mayClose()) Close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (closeHandled_) {
        event->accept();
        return;
    }
    // The window's own close button asks like Esc; the program's own close never asks.
    if (!programClose_ && !mayClose()) {
        event->ignore();
        return;
    }
    TCloseAction action = TCloseAction::caHide;
    FormClose(this, action);
    if (action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    closeHandled_ = true;
    if (action == TCloseAction::caFree) setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}

std::string buildTitle(const std::string& caption, std::time_t fileTime, const std::string& dateSep,
                       const std::string& timeSep) {
    std::tm tm {};
    localtime_r(&fileTime, &tm);
    tm.tm_sec -= tm.tm_sec % 2;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d%s%02d%s%02d %02d%s%02d%s%02d", tm.tm_year + 1900, dateSep.c_str(),
                  tm.tm_mon + 1, dateSep.c_str(), tm.tm_mday, tm.tm_hour, timeSep.c_str(), tm.tm_min,
                  timeSep.c_str(), tm.tm_sec);
    return caption + " (" + "Build: " + buf + ")";
}

namespace {

// The first character of a locale format that is neither a field letter nor a blank.
std::string separatorOf(const QString& format, const char* fallback) {
    for (const QChar c : format) {
        if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\'')) return QString(c).toStdString();
    }
    return fallback;
}

}  // namespace

std::string userDateSeparator() { return separatorOf(QLocale().dateFormat(QLocale::ShortFormat), "/"); }

std::string userTimeSeparator() { return separatorOf(QLocale().timeFormat(QLocale::ShortFormat), ":"); }
