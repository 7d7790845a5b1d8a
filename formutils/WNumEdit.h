#pragma once
// Numeric edit for small whole numbers (the months field): typing accepts at most two digits,
// the value is read and set as a number. Deliberately not a QLineEdit, so that the form
// helpers (which treat every QLineEdit as a text input) leave it alone.
#include <QWidget>

class QLineEdit;

namespace zevidi_utils {

class WNumEdit : public QWidget {
    Q_OBJECT
public:
    explicit WNumEdit(QWidget* parent = nullptr);

    // The shown number; an empty or unreadable text reads as 0.
    double value() const;
    // Shows the number as it is, even beyond two digits, so that a stored value is never cut.
    void setValue(double v);

    QString text() const;
    QLineEdit* lineEdit() const { return edit_; }

signals:
    void valueChanged(double value);

private:
    QLineEdit* edit_;
};

}  // namespace zevidi_utils
