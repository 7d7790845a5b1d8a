#pragma once
// F1's help: one Korean page with the keys, the ways through the window and what its messages
// mean, read-only in a box of its own.
#include <QDialog>
#include <string>

class QTextBrowser;

// The help page as HTML.
std::string helpPage();

class HelpDialog : public QDialog {
    Q_OBJECT
public:
    HelpDialog(const QString& title, const QString& html, QWidget* parent = nullptr);
    QTextBrowser* page() const { return page_; }

private:
    QTextBrowser* page_;
};
