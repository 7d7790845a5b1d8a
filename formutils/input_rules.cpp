#include "formutils/input_rules.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QValidator>

namespace inputrules {

namespace {

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

bool isCodeChar(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The text with what was put in since `before` upper-cased, and the rest as it was.
QString upperCaseInserted(const QString& before, const QString& after) {
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return after.left(head) + after.mid(head, after.size() - head - tail).toUpper() + after.right(tail);
}

class GuardValidator : public QValidator {
public:
    GuardValidator(const Rule& rule, QLineEdit* edit) : QValidator(edit), rule_(rule) {}

    State validate(QString& input, int&) const override {
        // Only what the clerk puts in becomes capitals; a stored code keeps its case.
        if (rule_.chars == Chars::Code) input = upperCaseInserted(accepted_, input);
        refusal_ = breach(rule_, input);
        if (!refusal_.isEmpty()) return Invalid;
        accepted_ = input;
        return Acceptable;
    }

    const Rule& rule() const { return rule_; }
    const QString& lastRefusal() const { return refusal_; }
    void stored(const QString& text) const { accepted_ = text; }

private:
    Rule rule_;
    mutable QString refusal_;
    mutable QString accepted_;   // the edit's text as last let in
};

const GuardValidator* guardOf(const QLineEdit* edit) {
    return edit ? dynamic_cast<const GuardValidator*>(edit->validator()) : nullptr;
}

}  // namespace

int charCount(const QString& text) {
    int n = 0;
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) ++it;
        ++n;
    }
    return n;
}

QString tooLongMessage(const Rule& rule) {
    return QStringLiteral("%1 항목은 %2자까지 입력할 수 있습니다. 입력한 내용은 그대로 두었습니다.")
        .arg(rule.label)
        .arg(rule.maxChars);
}

QString breach(const Rule& rule, const QString& text) {
    for (char32_t c : text.toUcs4()) {
        if (isControl(c))
            return QStringLiteral("%1 항목은 한 줄로 입력합니다. 줄바꿈이나 탭 같은 제어 문자는 입력할 수 없습니다.")
                .arg(rule.label);
        if (rule.chars == Chars::Code && !isCodeChar(c))
            return QStringLiteral("%1 항목에는 영문자와 숫자만 입력할 수 있습니다. 한글 입력 상태라면 영문으로 바꾸어 "
                                  "입력하세요.")
                .arg(rule.label);
        if (rule.chars == Chars::Digits && (c < '0' || c > '9'))
            return QStringLiteral("%1 항목에는 숫자만 입력할 수 있습니다.").arg(rule.label);
    }
    if (charCount(text) > rule.maxChars) return tooLongMessage(rule);
    return {};
}

QString breach(const QLineEdit* edit) {
    const GuardValidator* g = guardOf(edit);
    return g ? breach(g->rule(), edit->text()) : QString();
}

const Rule* ruleOf(const QLineEdit* edit) {
    const GuardValidator* g = guardOf(edit);
    return g ? &g->rule() : nullptr;
}

void guard(QLineEdit* edit, const Rule& rule, std::function<void(const QString&)> say) {
    // The guard counts; a length limit of the edit would cut a paste without a word.
    edit->setMaxLength(32767);
    auto* validator = new GuardValidator(rule, edit);
    edit->setValidator(validator);
    // The edit has put back what was there when this fires; the box waits until the key or
    // paste is over, so that it never opens in the middle of the edit's own change.
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, validator, say = std::move(say)] {
        const QString message = validator->lastRefusal();
        if (message.isEmpty()) return;
        QPointer<QLineEdit> alive(edit);
        QTimer::singleShot(0, edit, [alive, message, say] {
            if (alive) say(message);
        });
    });
}

void showStored(QLineEdit* edit, const QString& text) {
    const QValidator* v = edit->validator();
    edit->setValidator(nullptr);
    edit->setText(text);
    edit->setValidator(v);
    if (const GuardValidator* g = guardOf(edit)) g->stored(text);
}

}  // namespace inputrules
