// The sign-in dialog over the real sign-in and the test servers: one message for every wrong
// sign-in, the code kept and the password cleared, a server that cannot be reached shown
// without its login, and the employee's name on success.
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/error.h"
#include "site/credentials.h"
#include "site/site.h"
#include "site/state.h"
#include "signin/signin.h"
#include "launcher/window.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "tests/support/qt_env.h"
#include "tests/support/support.h"

namespace {

using namespace testsupport;

// These are dialog tests over DbTest's servers, where the sign-in callback calls vela::signIn
// directly.
class SignInWindow : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        auto settings = vela_sql_deviv::generateSecrets();
        addDemoManager(settings);
        // The site settings of this run, including the demo manager, are installed before any
        // sign-in reads them.
        platform::setSiteSettings(settings);
        adminExecute("INSERT INTO zevidi.hr_members (hr_m_code, hr_m_name) VALUES ('E1001', '홍길동')");
        vela::enrol(*adminConnection(), {"zevidi"}, "E1001", "pw-right");
        // Enrolment is written on the primary; waiting lets server 2, a replica, see both the
        // member and the account.
        waitForReplicas();

        // Servers 1 and 2 are the primary and a replica; nothing listens behind server 3.
        dialog_ = std::make_unique<vela::SignInDialog>(
            [this](int server, const std::string& code, const std::string& password) -> std::optional<std::string> {
                // Counts each time the dialog passes a sign-in to the server, so tests can tell
                // refusals made in the dialog from refusals made by the server.
                calls_ += 1;
                const vela::ServerAddress at{server == 1 ? kPrimary : server == 2 ? kReplica1 : kReplica2,
                                             server == 3 ? 1u : dbPort(), "zevidi"};
                try {
                    return vela::signIn(at, code, password);
                } catch (const db::Error& e) {
                    // The dialog receives a std::runtime_error whose text is the database error,
                    // and it shows that text in its message.
                    throw std::runtime_error(e.what());
                }
            });
        // The dialog is shown so that isVisible can tell a dialog that stays open from one that
        // closed.
        dialog_->show();
    }

    void type(const char* code, const char* password) {
        dialog_->findChild<QLineEdit*>("edtCode")->setText(QString::fromUtf8(code));
        dialog_->findChild<QLineEdit*>("edtPassword")->setText(QString::fromUtf8(password));
    }
    QString passwordText() { return dialog_->findChild<QLineEdit*>("edtPassword")->text(); }

    std::unique_ptr<vela::SignInDialog> dialog_;
    int calls_ = 0;
};

TEST_F(SignInWindow, WrongSignInsGetOneMessageAndKeepTheCode) {
    // An empty password is refused with the same message as a missing code, and neither reaches
    // the server. A code made only of spaces counts as missing.
    const struct {
        const char* code;
        const char* password;
        const char* message;
        bool asked;   // the server was asked
    } cases[] = {
        {"E1001", "pw-wrong", vela::kMsgSignInFailed, true},
        {"E9999", "pw-right", vela::kMsgSignInFailed, true},
        {"E1001' OR '1'='1", "pw-right", vela::kMsgSignInFailed, true},
        {"E1001", "", vela::kMsgCodeRequired, false},
        {"  ", "pw-right", vela::kMsgCodeRequired, false},
    };
    for (const auto& c : cases) {
        const int before = calls_;
        type(c.code, c.password);
        dialog_->trySignIn();
        EXPECT_EQ(dialog_->message(), QString::fromUtf8(c.message)) << c.code;
        EXPECT_EQ(calls_ - before, c.asked ? 1 : 0) << c.code;
        EXPECT_EQ(dialog_->result(), QDialog::Rejected) << c.code;
        EXPECT_TRUE(dialog_->isVisible()) << c.code;
        EXPECT_TRUE(passwordText().isEmpty()) << c.code;
        // The kept code is the typed code trimmed, so two spaces leave an empty code.
        EXPECT_EQ(dialog_->code(), QString::fromUtf8(c.code).trimmed().toStdString());
    }
}

TEST_F(SignInWindow, UnreachableServerIsShownAndTheDialogStays) {
    dialog_->setServer(3);
    type("E1001", "pw-right");
    dialog_->trySignIn();
    EXPECT_TRUE(dialog_->isVisible());
    // The message names the host that could not be reached, but never the password.
    EXPECT_TRUE(dialog_->message().contains(QString::fromStdString(kReplica2))) << dialog_->message().toStdString();
    EXPECT_FALSE(dialog_->message().contains("pw-right")) << dialog_->message().toStdString();
    EXPECT_TRUE(passwordText().isEmpty());
}

TEST_F(SignInWindow, RightSignInOnAReplicaAcceptsWithTheName) {
    dialog_->setCode("E1001");
    dialog_->setServer(2);
    dialog_->findChild<QLineEdit*>("edtPassword")->setText("pw-right");
    // Clicking the button on a right sign-in accepts and hides the dialog, and the password field
    // is emptied on success too.
    dialog_->findChild<QPushButton*>("btnSignIn")->click();
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->employeeName(), "홍길동");
    EXPECT_EQ(dialog_->code(), "E1001");
    EXPECT_EQ(dialog_->server(), 2);
    EXPECT_TRUE(passwordText().isEmpty());
}

}  // namespace
