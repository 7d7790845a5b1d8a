#pragma once
// The program's message boxes answered by a test: every text shown is kept, confirmations are
// answered from a queue (OK when empty; the question of unsaved input: No) and save boxes from another (cancelled when empty);
// history lists and help pages are kept, not shown.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/Dialogs.h"

class RecordingDialogs : public Dialogs {
public:
    void showMessage(const std::string& text) override {
        shown.push_back(text);
        if (whileOpen) whileOpen(text);
    }
    bool confirm(const std::string& text) override { return answer(text, true); }
    // The question of unsaved input: answered from the same queue; unanswered, its default No.
    bool ask(const std::string& text) override { return answer(text, false); }
    std::string saveFileName(const std::string& title, const std::string&) override {
        shown.push_back(title);
        if (fileNames.empty()) return {};
        std::string name = fileNames.front();
        fileNames.pop_front();
        return name;
    }
    void showHistory(const std::string& title, const std::vector<std::string>& entries,
                     const std::vector<std::string>& rowRecord) override {
        shown.push_back(title);
        histories.push_back(entries);
        rowRecords.push_back(rowRecord);
    }
    void showHelp(const std::string& title, const std::string& html) override {
        shown.push_back(title);
        helpPages.push_back(html);
    }
    std::vector<std::string> shown;          // messages and confirmations, in order
    std::vector<std::string> confirmations;  // confirmations only
    std::deque<bool> answers;                // true = OK or Yes, false = No
    std::deque<std::string> fileNames;       // answers of save boxes; empty text = cancel
    std::vector<std::vector<std::string>> histories;   // every history list shown
    std::vector<std::vector<std::string>> rowRecords;  // the row's own record shown with each
    std::vector<std::string> helpPages;                // every help page shown
    std::function<void(const std::string&)> whileOpen;   // runs while a box is up

private:
    bool answer(const std::string& text, bool unanswered) {
        shown.push_back(text);
        confirmations.push_back(text);
        if (whileOpen) whileOpen(text);
        if (answers.empty()) return unanswered;
        const bool given = answers.front();
        answers.pop_front();
        return given;
    }
};

