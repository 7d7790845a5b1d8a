#include "app/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/HistoryView.h"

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

std::string Dialogs::saveFileName(const std::string& title, const std::string& suggestedName) {
    return QFileDialog::getSaveFileName(boxParent(), QString::fromStdString(title),
                                        QString::fromStdString(suggestedName), QStringLiteral("CSV (*.csv)"))
        .toStdString();
}

void Dialogs::showHistory(const std::string& title, const std::vector<std::string>& entries) {
    HistoryDialog box(QString::fromStdString(title), entries, boxParent());
    box.exec();
}

Dialogs& dialogs() {
    static QtDialogs desktop;
    return g_dialogs ? *g_dialogs : desktop;
}

void setDialogs(Dialogs* d) { g_dialogs = d; }
