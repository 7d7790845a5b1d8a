/*
 * Builds the launcher's two windows in code. SignInDialog collects code, password and server
 * number 1 to 3, passes them to the injected sign-in function and accepts itself once a name comes
 * back. LauncherWindow then drives the Launcher: a 200 ms timer polls it, moves its log stream
 * into the log view and redraws the slot list. The start path also reads that stream, so the
 * launcher's messages reach the window only through takeLog. The object names let tests find the
 * widgets.
 */
#include "launcher/window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "launcher/launcher.h"
#include "signin/signin.h"

namespace vela {

SignInDialog::SignInDialog(SignInFn signIn, QWidget* parent) : QDialog(parent), signIn_(std::move(signIn)) {
    setWindowTitle(QStringLiteral("vela 로그인"));
    code_ = new QLineEdit(this);
    code_->setObjectName("edtCode");
    code_->setMaxLength(40);
    password_ = new QLineEdit(this);
    password_->setObjectName("edtPassword");
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(200);
    server_ = new QComboBox(this);
    server_->setObjectName("cmbServer");
    server_->addItems({QStringLiteral("서버 1"), QStringLiteral("서버 2"), QStringLiteral("서버 3")});
    message_ = new QLabel(this);
    message_->setObjectName("lblMessage");
    message_->setWordWrap(true);
    auto* ok = new QPushButton(QStringLiteral("로그인"), this);
    ok->setObjectName("btnSignIn");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    cancel->setObjectName("btnCancel");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("사원코드"), code_);
    form->addRow(QStringLiteral("비밀번호"), password_);
    form->addRow(QStringLiteral("서버"), server_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(message_);
    box->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, [this] { trySignIn(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SignInDialog::setCode(const std::string& code) {
    code_->setText(QString::fromStdString(code));
    // With a code already filled in, the cursor goes straight to the password.
    if (!code.empty()) password_->setFocus();
}
// Numbers outside 1..3 fall back to the first server; e.g. 2 selects index 1, while 0 or 7 select
// index 0.
void SignInDialog::setServer(int server) { server_->setCurrentIndex(server >= 1 && server <= 3 ? server - 1 : 0); }
// Surrounding blanks are dropped, so " A12 " signs in as "A12".
std::string SignInDialog::code() const { return code_->text().trimmed().toStdString(); }
int SignInDialog::server() const { return server_->currentIndex() + 1; }
QString SignInDialog::message() const { return message_->text(); }

void SignInDialog::trySignIn() {
    const std::string code = this->code();
    // The password moves into a Secret at once, so this copy is wiped when the call returns. The
    // field is cleared before any check, so it is empty on every outcome.
    const Secret password(password_->text().toStdString());
    password_->clear();
    // On a missing field, focus goes to the code if it is empty and to the password otherwise.
    if (code.empty() || password.text.empty()) {
        message_->setText(QString::fromUtf8(kMsgCodeRequired));
        (code.empty() ? code_ : password_)->setFocus();
        return;
    }
    std::optional<std::string> name;
    try {
        // The sign-in function is expected to throw texts fit for the clerk, so what() is shown as
        // it stands.
        name = signIn_(server(), code, password.text);
    } catch (const std::exception& e) {
        message_->setText(QString::fromUtf8(e.what()));
        password_->setFocus();
        return;
    }
    if (!name) {
        message_->setText(QString::fromUtf8(kMsgSignInFailed));
        password_->setFocus();
        return;
    }
    // The name is stored before accept() so that employeeName answers it once the dialog returns.
    name_ = *name;
    message_->clear();
    accept();
}

LauncherWindow::LauncherWindow(Launcher& launcher, std::ostringstream& log, const QString& who, QWidget* parent)
    : QWidget(parent), launcher_(launcher), log_(log) {
    setWindowTitle(QStringLiteral("vela - ") + who);
    auto* whoLabel = new QLabel(who, this);
    whoLabel->setObjectName("lblWho");
    slots_ = new QListWidget(this);
    slots_->setObjectName("lstSlots");
    message_ = new QLabel(this);
    message_->setObjectName("lblMessage");
    message_->setWordWrap(true);
    logView_ = new QPlainTextEdit(this);
    logView_->setObjectName("txtLog");
    logView_->setReadOnly(true);
    start_ = new QPushButton(QStringLiteral("프로그램 실행"), this);
    start_->setObjectName("btnStart");
    auto* quit = new QPushButton(QStringLiteral("종료"), this);
    quit->setObjectName("btnQuit");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addStretch();
    buttons->addWidget(quit);
    auto* box = new QVBoxLayout(this);
    box->addWidget(whoLabel);
    box->addWidget(slots_);
    box->addWidget(message_);
    box->addWidget(logView_);
    box->addLayout(buttons);
    resize(420, 320);

    // The default is a Yes/No box that starts on No; tests may replace confirm to answer without a
    // dialog.
    confirm = [this](const QString& question) {
        return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    connect(start_, &QPushButton::clicked, this, [this] { startProgram(); });
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] {
        // stopRequested may be left unset, and calling an empty std::function would throw, hence
        // the first test.
        if (stopRequested && stopRequested()) {
            launcher_.closeAll();   // nothing left running, so the close asks nothing
            close();
            return;
        }
        refresh();
    });
    timer_->start(200);
    refresh();
}

bool LauncherWindow::startProgram() {
    message_->clear();
    const bool ok = launcher_.start();
    const QString said = takeLog();
    if (!ok) {
        // The launcher's own words, its last line.
        const QStringList lines = said.split('\n', Qt::SkipEmptyParts);
        message_->setText(lines.isEmpty() ? QStringLiteral("프로그램을 실행할 수 없습니다.") : lines.last());
    }
    refresh();
    return ok;
}

void LauncherWindow::refresh() {
    launcher_.poll();
    takeLog();
    TVelaDllData& rec = launcher_.record();
    const QStringList now = [&] {
        QStringList list;
        for (int slot = 1; slot <= kSlotCount; ++slot) {
            const std::string program = programTitle(toText(*slotProgram(rec, slot)));
            const std::int32_t handle = velaLoad(*slotHandle(rec, slot));
            // A slot counts as empty only with neither a program title nor a handle; e.g. title
            // "X" with handle 0 in slot 2 shows as "2: X (0)".
            if (program.empty() && handle == 0)
                list << QStringLiteral("%1: 비어 있음").arg(slot);
            else
                list << QStringLiteral("%1: %2 (%3)").arg(slot).arg(QString::fromStdString(program)).arg(handle);
        }
        return list;
    }();
    // The list is rebuilt only when a line changed, so the timer's ticks do not clear the user's
    // selection every 200 ms.
    if (now != slotTexts()) {
        slots_->clear();
        slots_->addItems(now);
    }
    start_->setEnabled(launcher_.running() < kSlotCount);
}

QString LauncherWindow::message() const { return message_->text(); }

QStringList LauncherWindow::slotTexts() const {
    QStringList list;
    for (int i = 0; i < slots_->count(); ++i) list << slots_->item(i)->text();
    return list;
}

QString LauncherWindow::takeLog() {
    QString fresh = QString::fromStdString(log_.str());
    if (fresh.isEmpty()) return fresh;
    // Both the buffer and the stream's state flags are reset, so later writes land in an empty,
    // usable stream.
    log_.str({});
    log_.clear();
    while (fresh.endsWith('\n')) fresh.chop(1);
    // appendPlainText starts its own new line, which is why trailing line breaks were removed
    // above.
    logView_->appendPlainText(fresh);
    return fresh;
}

void LauncherWindow::closeEvent(QCloseEvent* e) {
    launcher_.poll();
    // Polling first lets programs that already ended drop out, so the question is asked only when
    // something still runs.
    if (launcher_.running() > 0) {
        if (!confirm(QString::fromUtf8(kMsgQuitWithPrograms))) {
            e->ignore();
            return;
        }
        launcher_.closeAll();
    }
    timer_->stop();
    e->accept();
}

}  // namespace vela
