// vela: signs the employee in and starts the code programs in the launcher's three slots.
//   vela run [--server N] [--employee CODE] [--password-stdin] [--program PATH] [--start K]
//   vela run --window [--server N] [--employee CODE] [--program PATH] [--start K]
//   vela passwd CODE [--server N] [--password-stdin]
#include <poll.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "db/connection.h"
#include "db/error.h"
#include "formutils/qt_translations.h"
#include "site/credentials.h"
#include "site/site.h"
#include "site/state.h"
#include "launcher/launcher.h"
#include "launcher/settings_notice.h"
#include "signin/signin.h"
#include "launcher/window.h"
#include "platform/failure_log.h"
#include "platform/settings.h"

namespace {

// Set by the SIGTERM and SIGINT handler. Being a volatile sig_atomic_t, it can be written safely
// from the handler and read by the loops below.
volatile std::sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }

using vela::Secret;

// One line from the terminal without echo, or from standard input when asked to.
bool readPassword(const char* prompt, bool fromStdin, Secret& out) {
    // Standard-input mode reads one line. getline drops the '\n' but keeps a trailing '\r'.
    if (fromStdin) return static_cast<bool>(std::getline(std::cin, out.text));
    // /dev/tty keeps the prompt and the answer on the terminal even when stdin or stdout is
    // redirected.
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) {
        std::cerr << "vela: no terminal for the password prompt; use --password-stdin\n";
        return false;
    }
    std::fputs(prompt, tty);
    std::fflush(tty);
    termios old {};
    // Echo is turned off only when the file is a terminal. TCSAFLUSH also discards any input typed
    // before the prompt.
    const bool isTty = tcgetattr(fileno(tty), &old) == 0;
    if (isTty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
    }
    // A line longer than 511 characters is cut off, and the rest of it stays unread on the
    // terminal.
    char buf[512];
    const bool ok = std::fgets(buf, sizeof buf, tty) != nullptr;
    if (isTty) tcsetattr(fileno(tty), TCSAFLUSH, &old);
    // Echo was off, so the user's Enter printed nothing; this moves the terminal to a new line.
    std::fputs("\n", tty);
    std::fclose(tty);
    if (ok) {
        out.text = buf;
        while (!out.text.empty() && (out.text.back() == '\n' || out.text.back() == '\r')) out.text.pop_back();
    }
    // sodium_memzero wipes the stack copy in a way the compiler cannot optimize away.
    sodium_memzero(buf, sizeof buf);
    return ok;
}

// Where an employee of server N signs in.
vela::ServerAddress addressOf(int server, bool forWrites = false) {
    const auto& site = vela_sql_deviv::site();
    // server is 1-based. at() throws std::out_of_range when the site has no such server.
    const auto& srv = site.servers.at(server - 1);
    // A password changes on the server that takes the writes; replication brings it back.
    return {forWrites ? site.writeHostFor(srv.host) : srv.host, site.port, srv.database};
}

// After a refused sign-in: a server that cannot sign anybody in says so, rather than let the
// employee guess at his password. Asked with the day's general login; silent when that fails.
void requireSignInSupport(const vela::ServerAddress& server) {
    std::vector<std::string> missing;
    try {
        // Called with empty strings and the host, it fills state()'s Private_Local_User and
        // Private_Local_Pass, which are read just below.
        vela_sql_deviv::Get_Encrypt_UserPass("", "", "", server.host);
        db::Connection conn("vela_check");
        conn.hostName = server.host;
        conn.port = server.port;
        conn.user = vela_sql_deviv::state().Private_Local_User;
        conn.password = vela_sql_deviv::state().Private_Local_Pass;
        conn.properties = {"codepage=utf8", "connect_timeout=5"};
        conn.connect();
        missing = vela::missingSignInSupport(conn);
    } catch (const std::exception&) {
        // Any failure to connect or to check is silent, so the caller keeps the plain sign-in
        // refusal.
        return;
    }
    // Thrown outside the try block, so it reaches the caller. Only the first missing item is
    // named.
    if (!missing.empty()) throw vela::SignInError("로그인할 수 없는 서버입니다: " + missing.front());
}

std::string defaultProgram() {
    std::error_code ec;
    // /proc/self/exe gives the launcher's own path, so the candidates are found relative to the
    // launcher. Returns empty when the path cannot be read or no candidate exists.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto dir = self.parent_path();
    // Beside the launcher (installed), in the build tree, then where the build installs it.
    for (const auto& p : {dir / "codekeep", dir / ".." / "app" / "codekeep",
                          std::filesystem::path(CODEKEEP_INSTALLED_PROGRAM)})
        if (std::filesystem::exists(p, ec)) return std::filesystem::weakly_canonical(p, ec).string();
    return {};
}

bool resolveProgram(std::string& program) {
    if (program.empty()) program = defaultProgram();
    // Covers both cases: no program was found, or the given path is not executable. Callers turn
    // false into exit status 2.
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        std::cerr << "vela: program not found" << (program.empty() ? "" : ": " + program) << " (use --program)\n";
        return false;
    }
    return true;
}

// The site's three servers, each with the general daily login, for the record.
vela::Session sessionFor(int server, const std::string& code, const std::string& prompt) {
    vela::Session session;
    session.server = server;
    session.employeeCode = code;
    session.prompt = prompt;
    const auto& site = vela_sql_deviv::site();
    for (int i = 0; i < 3; ++i) {
        // Each call refreshes state()'s daily login for that host before it is copied, so each
        // server gets its own login. The sign-in password itself is not stored in the session.
        vela_sql_deviv::Get_Encrypt_UserPass("", "", "", site.servers[i].host);
        session.servers[i] = {site.servers[i].host, site.servers[i].database,
                              vela_sql_deviv::state().Private_Local_User, vela_sql_deviv::state().Private_Local_Pass};
    }
    return session;
}

std::optional<std::string> signInAt(int server, const std::string& code, std::string_view password) {
    const auto address = addressOf(server);
    // An empty optional means the code and password were refused. The server is then checked,
    // which may throw SignInError instead.
    auto name = vela::signIn(address, code, password);
    if (!name) requireSignInSupport(address);
    return name;
}

// Exit status: 2 when the program cannot be found, 1 for failed input or a refused sign-in,
// otherwise 0.
int runLauncher(int server, std::string code, bool pwStdin, std::string program, int startCount, std::string prompt,
                int handOverMs) {
    if (!resolveProgram(program)) return 2;
    if (code.empty()) {
        std::cout << "사원코드: " << std::flush;
        if (!std::getline(std::cin, code)) return 1;
    }
    Secret password;
    if (!readPassword("비밀번호: ", pwStdin, password)) return 1;

    std::optional<std::string> name;
    try {
        name = signInAt(server, code, password.text);
    } catch (const vela::SignInError& e) {
        std::cerr << e.what() << "\n";
        platform::logFailure("vela", "sign-in of " + code + " refused: " + e.what());
        return 1;
    }
    // Built before the refusal check and dropped when the sign-in fails.
    vela::Session session = sessionFor(server, code, prompt);
    if (!name) {
        std::cerr << vela::kMsgSignInFailed << "\n";
        platform::logFailure("vela", "sign-in of " + code + " refused: " + vela::kMsgSignInFailed);
        return 1;
    }
    session.employeeName = *name;

    // The constructor may throw std::invalid_argument; main turns that into exit status 2.
    vela::Launcher launcher(session, program, std::cout);
    launcher.handOverTimeout = std::chrono::milliseconds(handOverMs);
    std::cout << session.employeeName << "[" << code << "] 서버 " << server << " 연결" << std::endl;
    // Stops early when a signal arrived during the earlier starts.
    for (int i = 0; i < startCount && !g_stop; ++i) launcher.start();

    const bool interactive = isatty(STDIN_FILENO);
    bool input = true;
    if (interactive) std::cout << "Enter: 프로그램 실행, q: 종료" << std::endl;
    // Each pass reaps ended programs. After "q" or end of input, input is false and the loop just
    // waits for running() to reach 0. The 100 ms poll timeout lets g_stop and the children be
    // checked about ten times a second.
    while (!g_stop) {
        launcher.poll();
        if (!input && launcher.running() == 0) break;
        if (!input) {
            usleep(100 * 1000);
            continue;
        }
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) continue;
        std::string line;
        if (!std::getline(std::cin, line)) {
            input = false;
            continue;
        }
        if (line == "q" || line == "quit") {
            input = false;
        } else if (line.empty() || line == "start") {
            launcher.start();
        } else {
            std::cout << "Enter: 프로그램 실행, q: 종료" << std::endl;
        }
    }
    // Only a signal closes the programs. After "q" the loop has already waited for all of them to
    // end, and the Launcher destructor then cleans up.
    if (g_stop) launcher.closeAll();
    return 0;
}

// The same with a sign-in dialog and a window that starts the programs.
int runWindow(char* argv0, int server, const std::string& code, std::string program, int startCount,
              const std::string& prompt, int handOverMs) {
    if (!resolveProgram(program)) return 2;
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    // A non-empty QT_QPA_PLATFORM, such as an offscreen platform, also counts as a display.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !(qpa && *qpa)) {
        std::cerr << "vela: --window needs a display (DISPLAY is not set); without one, run under xvfb-run\n";
        return 2;
    }
    // Qt receives only argv[0], so vela's own options never reach QApplication.
    int qtArgc = 1;
    char* qtArgv[] = {argv0, nullptr};
    QApplication app(qtArgc, qtArgv);
    zevidi_utils::installQtTranslations();   // Korean buttons; English when the file is missing

    // The dialog's sign-in check. A refusal is logged and returned as an empty optional.
    // SignInError is logged and rethrown. db::Error becomes a runtime_error naming the server,
    // with logins removed, for the dialog to show.
    vela::SignInDialog dialog([](int srv, const std::string& c, const std::string& pw) {
        try {
            auto name = signInAt(srv, c, pw);
            if (!name) platform::logFailure("vela", "sign-in of " + c + " refused: " + vela::kMsgSignInFailed);
            return name;
        } catch (const vela::SignInError& e) {
            platform::logFailure("vela", "sign-in of " + c + " refused: " + e.what());
            throw;
        } catch (const db::Error& e) {
            const std::string text = "서버 " + std::to_string(srv) + "에 연결할 수 없습니다: " +
                                     vela_sql_deviv::withoutLogins(e.what());
            platform::logFailure("vela", text);
            throw std::runtime_error(text);
        }
    });
    dialog.setCode(code);
    dialog.setServer(server);
    // TERM or Ctrl+C end the launcher while it still asks for the password, too.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &dialog, [&dialog] {
        if (g_stop) dialog.reject();
    });
    stopWatch.start(100);
    const int answer = dialog.exec();
    stopWatch.stop();
    // A signal wins over the dialog's answer and ends with status 0.
    if (g_stop) return 0;
    if (answer != QDialog::Accepted) return 1;

    vela::Session session = sessionFor(dialog.server(), dialog.code(), prompt);
    session.employeeName = dialog.employeeName();
    // The launcher's messages are collected in this stream for the window to show, instead of
    // going to stdout.
    std::ostringstream log;
    vela::Launcher launcher(session, program, log);
    launcher.handOverTimeout = std::chrono::milliseconds(handOverMs);
    const QString who = QString::fromStdString(session.employeeName + "[" + session.employeeCode + "] 서버 " +
                                               std::to_string(session.server) + " 연결");
    for (int i = 0; i < startCount && !g_stop; ++i) launcher.start();
    vela::LauncherWindow window(launcher, log, who);
    // Lets the window stop on SIGTERM or Ctrl+C; g_stop is checked from the window's side.
    window.stopRequested = [] { return g_stop != 0; };
    window.show();
    return app.exec();
}

int changePassword(const std::string& code, int server, bool pwStdin) {
    // Enrolment is the administrator's (deviv-admin set-password): only an account's own
    // password changes here, signed in with the current one before the new one is asked for.
    std::unique_ptr<db::Connection> account;
    {
        Secret current;
        if (!readPassword("현재 비밀번호: ", pwStdin, current)) return 1;
        try {
            // The write host is used, per addressOf(server, true). A refusal returns null, while a
            // server that cannot sign anyone in throws.
            account = vela::openOwnAccount(addressOf(server, true), code, current.text);
        } catch (const vela::SignInError& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    if (!account) {
        std::cerr << vela::kMsgSignInFailed << "\n";
        return 1;
    }
    // The current password's Secret went out of scope with the block above, before these are read.
    Secret fresh, again;
    if (!readPassword("새 비밀번호: ", pwStdin, fresh)) return 1;
    // With --password-stdin there is no confirmation line, so standard input carries the current
    // password, then the new one.
    if (!pwStdin) {
        if (!readPassword("새 비밀번호 확인: ", false, again)) return 1;
        if (again.text != fresh.text) {
            std::cerr << "두 비밀번호가 서로 다릅니다.\n";
            return 1;
        }
    }
    // An empty password is rejected only after the two entries have been compared.
    if (fresh.text.empty()) {
        std::cerr << "비밀번호가 비어 있습니다.\n";
        return 1;
    }
    try {
        vela::setOwnPassword(*account, fresh.text);
    } catch (const vela::SignInError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << "비밀번호를 저장했습니다.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"vela: signs in and starts the code programs"};
    // Exactly one subcommand is required, so when run was not given, passwd was.
    app.require_subcommand(1);

    int server = 1, startCount = 1, handOverMs = 10000;
    std::string code, program, prompt;
    bool pwStdin = false;
    auto* run = app.add_subcommand("run", "sign in and start the program");
    run->add_option("--server", server, "server to connect to (1-3)")->check(CLI::Range(1, 3));
    run->add_option("--employee", code, "employee code (asked when absent)");
    run->add_flag("--password-stdin", pwStdin, "read the password as one line of standard input");
    bool window = false;
    run->add_flag("--window", window, "sign in through a window and start the programs from the launcher's window")
        ->excludes("--password-stdin");
    run->add_option("--program", program,
                    "program to start (default: codekeep beside vela, else " CODEKEEP_INSTALLED_PROGRAM ")");
    // 0 starts nothing at once; programs are then started only from the prompt or the window.
    run->add_option("--start", startCount, "programs to start at once")->check(CLI::Range(0, 9));
    run->add_option("--prompt", prompt, "prompt marker handed to the programs");
    run->add_option("--handover-timeout", handOverMs, "ms to wait for a program to take the hand-over")
        ->check(CLI::Range(0, 600000));

    std::string pwCode;
    int pwServer = 1;
    bool pwFromStdin = false;
    auto* passwd = app.add_subcommand("passwd", "change one's own launcher password (asks for the current one)");
    passwd->add_option("code", pwCode, "employee code")->required();
    passwd->add_option("--server", pwServer, "server whose write host takes the change (1-3)")->check(CLI::Range(1, 3));
    passwd->add_flag("--password-stdin", pwFromStdin,
                     "read the passwords as lines of standard input (current one first when set)");

    CLI11_PARSE(app, argc, argv);

    // Installed after parsing, so --help and parse errors exit with the default handling. With
    // sa_flags zero there is no SA_RESTART, so a blocking call interrupted by the signal returns
    // early.
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // The settings first: a clerk who cannot use them is told before anything is asked.
    try {
        platform::siteSettings();
    } catch (const platform::SettingsError& e) {
        platform::logFailure("vela", std::string("start refused: ") + e.what());
        const std::string notice = vela::settingsNotice(e.what());
        // The message box appears only for run --window when a display variable is set. Every path
        // still prints the notice and exits with status 2.
        if (*run && window && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ||
                               std::getenv("QT_QPA_PLATFORM"))) {
            int qtArgc = 1;
            char* qtArgv[] = {argv[0], nullptr};
            QApplication qt(qtArgc, qtArgv);
            zevidi_utils::installQtTranslations();
            // A message box sizes itself to its text, so nothing is clipped.
            QMessageBox box(QMessageBox::Critical, "HR인사코드정보", QString::fromStdString(notice), QMessageBox::Ok);
            box.setTextInteractionFlags(Qt::TextSelectableByMouse);
            box.exec();
        }
        std::cerr << notice << "\n";
        return 2;
    }
    try {
        // A negative return from sodium_init ends in the std::exception handler with status 2.
        if (sodium_init() < 0) throw std::runtime_error("the password library cannot start");
        if (*run && window) return runWindow(argv[0], server, code, program, startCount, prompt, handOverMs);
        if (*run) return runLauncher(server, code, pwStdin, program, startCount, prompt, handOverMs);
        return changePassword(pwCode, pwServer, pwFromStdin);
    } catch (const platform::SettingsError& e) {
        std::cerr << "vela: " << e.what() << "\n";
        platform::logFailure("vela", e.what());
    } catch (const db::Error& e) {
        // A failed log-in names the day's account.
        const std::string text = "database: " + vela_sql_deviv::withoutLogins(e.what());
        std::cerr << "vela: " << text << "\n";
        platform::logFailure("vela", text);
    } catch (const std::exception& e) {
        std::cerr << "vela: " << vela_sql_deviv::withoutLogins(e.what()) << "\n";
        platform::logFailure("vela", vela_sql_deviv::withoutLogins(e.what()));
    }
    // Reached only after one of the handlers above; every caught exception exits with status 2.
    return 2;
}
