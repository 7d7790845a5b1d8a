#pragma once
// Stand-ins for the grid kit's editor classes. They share the CxControl marker so that the
// form helpers can tell them from the plain Qt controls they derive from: a CxComboBox is a
// QComboBox for Qt, but it follows its own rules in chkExtVal and setObjEnable.
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>

namespace zevidi_utils {

// Marker of every control of the grid kit's editor family.
class CxControl {
public:
    virtual ~CxControl() = default;
};

// Drop-down list; its index 0 counts as "no choice".
class CxComboBox : public QComboBox, public CxControl {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
};

// Lookup list; coloured through its style colour rather than its own.
class CxLookupComboBox : public QComboBox, public CxControl {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    QColor styleColor() const { return styleColor_; }
    void setStyleColor(const QColor& c);
private:
    QColor styleColor_ = Qt::white;
};

// Amount edit; filled when its value is not 0.
class CxCurrencyEdit : public QDoubleSpinBox, public CxControl {
    Q_OBJECT
public:
    using QDoubleSpinBox::QDoubleSpinBox;
};

// Check list (items made checkable by the caller).
class CxCheckListBox : public QListWidget, public CxControl {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
};

// Radio group; counts as a choice control, not as a group box.
class CxRadioGroup : public QGroupBox, public CxControl {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
};

// Plain text edit of the kit: only enabled or disabled, never coloured.
class CxTextEdit : public QLineEdit, public CxControl {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

}  // namespace zevidi_utils
