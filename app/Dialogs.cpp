#include "app/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QWidget* boxParent() { return QApplication::activeWindow(); }

Dialogs* g_dialogs = nullptr;

}  // namespace

void QtDialogs::showMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, boxParent());
    box.exec();
}

bool QtDialogs::confirm(const std::string& text) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::No | QMessageBox::Ok, boxParent());
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() != QMessageBox::No;
}

Dialogs& dialogs() {
    static QtDialogs desktop;
    return g_dialogs ? *g_dialogs : desktop;
}

void setDialogs(Dialogs* d) { g_dialogs = d; }
