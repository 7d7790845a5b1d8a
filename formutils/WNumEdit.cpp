/*
 * Wraps a QLineEdit in a margin-free layout and hands it the focus; every text change, typed or
 * set, is emitted as the number it parses to.
 */
#include "formutils/WNumEdit.h"

#include "formutils/input_rules.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <cmath>

namespace zevidi_utils {

WNumEdit::WNumEdit(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_);
    // The validator limits typing only; setValue may show a longer stored number.
    edit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), edit_));
    edit_->setAlignment(Qt::AlignRight);
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);
    connect(edit_, &QLineEdit::textChanged, this, [this] { emit valueChanged(value()); });
}

double WNumEdit::value() const {
    bool ok = false;
    const double v = edit_->text().trimmed().toDouble(&ok);
    // Empty, unreadable, infinite or NaN text reads as 0.
    return ok && std::isfinite(v) ? v : 0.0;
}

void WNumEdit::setValue(double v) {
    if (!std::isfinite(v)) v = 0.0;
    // Up to 15 significant digits, so 120 shows as "120" and is not cut to the two typed digits.
    inputrules::showStored(edit_, QString::number(v, 'g', 15));
}

QString WNumEdit::text() const { return edit_->text(); }

}  // namespace zevidi_utils
