#include "app/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/HelpView.h"
#include "app/HistoryView.h"
#include "app/SaveBox.h"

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
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kBoxTitle), QString::fromStdString(text),
                    QMessageBox::Ok, boxParent());
    box.exec();
}

bool QtDialogs::confirm(const std::string& text) {
    FocusKeeper keep;
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kBoxTitle), QString::fromStdString(text),
                    QMessageBox::No | QMessageBox::Ok, boxParent());
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() != QMessageBox::No;
}

bool Dialogs::ask(const std::string& text) {
    FocusKeeper keep;
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kBoxTitle), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, boxParent());
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::string documentsFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QFileInfo(docs).isDir()) return docs.toStdString();
    return QDir::homePath().toStdString();
}

std::string Dialogs::saveFileName(const std::string& title, const std::string& suggestedName) {
    FocusKeeper keep;
    // Qt's own box, which speaks Korean with Qt's translations; a desktop theme's box may not.
    KoreanSaveBox box(boxParent(), QString::fromStdString(title),
                      QDir(QString::fromStdString(documentsFolder())).filePath(QString::fromStdString(suggestedName)));
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return {};
    return box.selectedFiles().constFirst().toStdString();
}

void Dialogs::showHistory(const std::string& title, const std::vector<std::string>& entries,
                          const std::vector<std::string>& rowRecord) {
    FocusKeeper keep;
    HistoryDialog box(QString::fromStdString(title), entries, rowRecord, boxParent());
    box.exec();
}

void Dialogs::showHelp(const std::string& title, const std::string& html) {
    FocusKeeper keep;
    HelpDialog box(QString::fromStdString(title), QString::fromStdString(html), boxParent());
    box.exec();
}

Dialogs& dialogs() {
    static QtDialogs desktop;
    return g_dialogs ? *g_dialogs : desktop;
}

void setDialogs(Dialogs* d) { g_dialogs = d; }
