#pragma once
// The launcher's windows: the sign-in dialog and, once signed in, the window that starts the
// programs in the three slots and shows what runs in them.
#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>
#include <sstream>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace vela {

class Launcher;

inline constexpr const char* kMsgCodeRequired = "사원코드와 비밀번호를 입력하십시요.";
inline constexpr const char* kMsgQuitWithPrograms = "실행 중인 프로그램을 모두 닫고 종료하시겠습니까?";

class SignInDialog : public QDialog {
public:
    // Answers the employee's name when code and password are right, nothing when they are not;
    // throws (with a text fit to show) when the server cannot be asked.
    using SignInFn =
        std::function<std::optional<std::string>(int server, const std::string& code, const std::string& password)>;

    explicit SignInDialog(SignInFn signIn, QWidget* parent = nullptr);

    void setCode(const std::string& code);
    void setServer(int server);   // 1..3
    std::string code() const;
    int server() const;
    const std::string& employeeName() const { return name_; }
    QString message() const;

    // Tries the sign-in with what is typed: accepts the dialog on success, otherwise shows why,
    // keeps the code and clears the password.
    void trySignIn();

private:
    SignInFn signIn_;
    std::string name_;
    QLineEdit* code_;
    QLineEdit* password_;
    QComboBox* server_;
    QLabel* message_;
};

class LauncherWindow : public QWidget {
public:
    // log is the stream the launcher writes its messages to.
    LauncherWindow(Launcher& launcher, std::ostringstream& log, const QString& who, QWidget* parent = nullptr);

    // Starts one more program; a refusal (all slots taken, cannot start) is shown in the window.
    bool startProgram();
    // Reaps ended programs and shows the slots as they are now.
    void refresh();
    QString message() const;
    QStringList slotTexts() const;

    // Asked before programs are closed with the launcher; a question box unless replaced.
    std::function<bool(const QString&)> confirm;
    // Polled with the slots; when it answers true the launcher closes its programs and the window.
    std::function<bool()> stopRequested;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // Moves what the launcher wrote since the last call into the log view, and answers it.
    QString takeLog();

    Launcher& launcher_;
    std::ostringstream& log_;
    QLabel* message_;
    QListWidget* slots_;
    QPlainTextEdit* logView_;
    QPushButton* start_;
    QTimer* timer_;
};

}  // namespace vela
