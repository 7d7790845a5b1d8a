#pragma once
// What the clerk may put into a one-line input, checked as it is typed or pasted: at most as
// many characters as the column holds, no line break or other control character, and in a
// code or number field only the characters such a value has. Input that breaks a rule is
// refused whole (what was there stays) and a Korean message names the field and the rule.
#include <QString>
#include <functional>

class QLineEdit;

namespace inputrules {

enum class Chars {
    Text,     // any printable character
    Code,     // letters A-Z and digits; typed letters become capitals
    Digits,   // 0-9 only
};

struct Rule {
    QString label;   // the field's name in the messages
    int maxChars;    // characters (code points), as the column counts them
    Chars chars;
};

// Guards the edit with the rule; refusals are told through `say`, after the key or paste has
// been handled.
void guard(QLineEdit* edit, const Rule& rule, std::function<void(const QString&)> say);

// Shows a stored value as it is stored, past the guard: a code written in lower case by
// another program stays in lower case, a longer stored number is not cut.
void showStored(QLineEdit* edit, const QString& text);

// The message for the first rule the text breaks; empty when it keeps them all.
QString breach(const Rule& rule, const QString& text);
// The same for the edit's own rule and text; empty for an edit without a guard.
QString breach(const QLineEdit* edit);
// The edit's rule; nullptr for an edit without a guard.
const Rule* ruleOf(const QLineEdit* edit);

// Characters as the server counts them: code points, not UTF-16 units.
int charCount(const QString& text);

// The message for a value longer than the field takes.
QString tooLongMessage(const Rule& rule);

}  // namespace inputrules
