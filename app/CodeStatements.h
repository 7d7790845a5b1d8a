#pragma once
// The write statements of the two code tables, their duplicate-code tests and the history read.
// Every value goes between double quotes escaped for the server, so a quote or backslash typed
// into a name is stored as typed and never changes the statement.
#include <string>
#include <string_view>

namespace codestatements {

enum class Write { Register, Edit, Retire };

struct CodeInput {
    std::string code;     // the new code (register) or the row's code (edit, retire)
    std::string name;
    std::string ename;
    std::string extra;    // months as a number text (position) or the executive flag "A"/"B" (duty)
    std::string useYn;    // "Y" / "N"
    std::string user;     // employee code of the signed-in user
    std::string server;   // server number
};

// The statement without history (history == nullptr) or with the history entry appended to the
// row's history. A NULL history counts as empty text, so the entry is never lost.
std::string positionStatement(Write kind, const CodeInput& in, const std::string* history = nullptr);
std::string dutyStatement(Write kind, const CodeInput& in, const std::string* history = nullptr);

// COUNT(*) as cnt of the rows holding the code.
std::string positionDuplicateTest(std::string_view code);
std::string dutyDuplicateTest(std::string_view code);

// The history of one row with what the row itself records: history, hr_use_yn, hr_mpst_code,
// hr_mpst_name, hr_p_day, mpst_code, mpst_name, p_day.
std::string positionHistoryRead(std::string_view code);
std::string dutyHistoryRead(std::string_view code);

// A month count in its shortest decimal form: 24, not 24.0.
std::string monthsText(double months);

}  // namespace codestatements
