#pragma once
// Every message box of the program goes through one Dialogs object, so that tests can
// answer the boxes and see what was shown.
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
    // A modal box with the buttons Yes and No, No the default (also the box's cancel key);
    // true only for Yes.
    virtual bool ask(const std::string& text);
    // A save-file box offering the suggested name in the user's documents folder; the chosen
    // path, or empty when cancelled.
    virtual std::string saveFileName(const std::string& title, const std::string& suggestedName);
    // A modal, read-only list of texts (a row's change history, newest first), with the row's own
    // record (rowRecordText) for a row that has no history.
    virtual void showHistory(const std::string& title, const std::vector<std::string>& entries,
                             const std::vector<std::string>& rowRecord);
    // A modal page of help text (HTML).
    virtual void showHelp(const std::string& title, const std::string& html);
};

// Every box is titled with the program's name.
inline constexpr const char* kBoxTitle = "HR인사코드정보";

// The folder the save box opens in: the user's documents folder, else his home.
std::string documentsFolder();

// The boxes of the desktop.
class QtDialogs : public Dialogs {
public:
    void showMessage(const std::string& text) override;
    bool confirm(const std::string& text) override;
};

// The program's dialogs; QtDialogs until another is installed.
Dialogs& dialogs();
void setDialogs(Dialogs* d);   // nullptr restores the desktop boxes
