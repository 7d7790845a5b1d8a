#include "app/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/HistoryView.h"

namespace {

QWidget* boxParent() { return QApplication::activeWindow(); }

Dialogs* g_dialogs = nullptr;

// While a box is up the focus is in the box. Afterwards it goes back where it was, as a keyboard
// move does, so that the control shows its focus frame and the keys go on working there.
class FocusKeeper {
public:
    FocusKeeper() : widget_(QApplication::focusWidget()) {}
    ~FocusKeeper() {
        if (!widget_ || !widget_->isVisible() || !widget_->isEnabled()) return;
        QWidget* window = widget_->window();
        // What the styles look at to draw the focus frame.
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        window->activateWindow();
        widget_->setFocus(Qt::OtherFocusReason);
        widget_->update();
    }
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
    QPointer<QWidget> widget_;
};

}  // namespace

void QtDialogs::showMessage(const std::string& text) {
    FocusKeeper keep;
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, boxParent());
    box.exec();
}

bool QtDialogs::confirm(const std::string& text) {
    FocusKeeper keep;
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::No | QMessageBox::Ok, boxParent());
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() != QMessageBox::No;
}

bool Dialogs::ask(const std::string& text) {
    FocusKeeper keep;
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, boxParent());
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::string Dialogs::saveFileName(const std::string& title, const std::string& suggestedName) {
    FocusKeeper keep;
    // Qt's own box, which speaks Korean with Qt's translations; a desktop theme's box may not.
    return QFileDialog::getSaveFileName(boxParent(), QString::fromStdString(title),
                                        QString::fromStdString(suggestedName), QStringLiteral("CSV (*.csv)"),
                                        nullptr, QFileDialog::DontUseNativeDialog)
        .toStdString();
}

void Dialogs::showHistory(const std::string& title, const std::vector<std::string>& entries) {
    FocusKeeper keep;
    HistoryDialog box(QString::fromStdString(title), entries, boxParent());
    box.exec();
}

Dialogs& dialogs() {
    static QtDialogs desktop;
    return g_dialogs ? *g_dialogs : desktop;
}

void setDialogs(Dialogs* d) { g_dialogs = d; }
