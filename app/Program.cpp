#include "app/Program.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <csignal>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "db/connection.h"
#include "gateway/deviv.h"
#include "site/site.h"
#include "site/state.h"
#include "platform/failure_log.h"

namespace {

bool g_creating = false;

// What the gateway sees of the program.
class AppHost : public vela_sql_deviv::Host {
public:
    void showMessage(const std::string& text) override {
        platform::logFailure("codekeep", vela_sql_deviv::withoutLogins(text));
        dialogs().showMessage(text);
    }
    void requestTerminate() override {
        // While the window is being created there is no main window yet; CreateForm closes it.
        if (Form1 && !g_creating) Form1->Close();
        Application::Terminate();
    }
    std::string applicationTitle() const override { return Application::Title(); }
    std::string executablePath() const override { return Application::ExeName(); }
};

AppHost g_host;

// SIGTERM/SIGINT close the window like the user would, so the launcher slot is given back.
int g_signalFds[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalFds[1], &c, 1);
}

void watchTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(g_signalFds[0], &c, 1);
        if (Form1) Form1->Close();
        Application::Terminate();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

void InstallGatewayHost() {
    vela_sql_deviv::setHost(&g_host);
    vela_sql_deviv::setEmployeeCode(&mpst_code);
}

void CreateForm() {
    Form1 = new TForm1();
    g_creating = true;
    Form1->FormCreate(Form1);
    g_creating = false;
    if (Application::Terminated() && Form1) Form1->Close();
}

void DestroyForm() {
    delete Form1;   // the destructor clears Form1
    Form1 = nullptr;
}

// The site's database port is the default port of every connection (the gateway never sets one).
void UseSitePort() {
    try {
        if (const unsigned port = vela_sql_deviv::site().port) db::Connection::setDefaultPort(port);
    } catch (const std::exception&) {
        // No readable settings: the gateway's start reports it.
    }
}

int RunProgram() {
    InstallGatewayHost();
    UseSitePort();
    watchTerminationSignals();
    CreateForm();
    int rc = 1;
    if (!Application::Terminated()) {
        QPointer<TForm1> form = Form1;
        form->show();
        // A new main window is the active one, as on the desktop it was written for; without
        // a window manager (a bare X server) nothing else would activate it, and the first
        // activation is what lists the codes.
        form->activateWindow();
        rc = QApplication::exec();
    }
    DestroyForm();
    return rc;
}
