#pragma once
// Every message box of the program goes through one Dialogs object, so that tests can
// answer the boxes and see what was shown.
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QWidget;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal box with an OK button.
    virtual void showMessage(const std::string& text) = 0;
    // A modal box with the buttons No and OK; false only when the answer is No.
    virtual bool confirm(const std::string& text) = 0;
    // A save-file box offering the suggested name; the chosen path, or empty when cancelled.
    virtual std::string saveFileName(const std::string& title, const std::string& suggestedName);
    // A modal, read-only list of texts (a row's change history, newest first).
    virtual void showHistory(const std::string& title, const std::vector<std::string>& entries);
};

// The boxes of the desktop.
class QtDialogs : public Dialogs {
public:
    void showMessage(const std::string& text) override;
    bool confirm(const std::string& text) override;
};

// For tests: keeps every text shown and answers confirmations from a queue (OK when empty) and
// save boxes from another (cancelled when empty); history lists are kept, not shown.
class RecordingDialogs : public Dialogs {
public:
    void showMessage(const std::string& text) override {
        shown.push_back(text);
        if (whileOpen) whileOpen(text);
    }
    bool confirm(const std::string& text) override {
        shown.push_back(text);
        confirmations.push_back(text);
        if (whileOpen) whileOpen(text);
        if (answers.empty()) return true;
        const bool ok = answers.front();
        answers.pop_front();
        return ok;
    }
    std::string saveFileName(const std::string& title, const std::string&) override {
        shown.push_back(title);
        if (fileNames.empty()) return {};
        std::string name = fileNames.front();
        fileNames.pop_front();
        return name;
    }
    void showHistory(const std::string& title, const std::vector<std::string>& entries) override {
        shown.push_back(title);
        histories.push_back(entries);
    }
    std::vector<std::string> shown;          // messages and confirmations, in order
    std::vector<std::string> confirmations;  // confirmations only
    std::deque<bool> answers;                // true = OK, false = No
    std::deque<std::string> fileNames;       // answers of save boxes; empty text = cancel
    std::vector<std::vector<std::string>> histories;   // every history list shown
    std::function<void(const std::string&)> whileOpen;   // runs while a box is up
};

// The program's dialogs; QtDialogs until another is installed.
Dialogs& dialogs();
void setDialogs(Dialogs* d);   // nullptr restores the desktop boxes
