/*
 * Keeps the style colour and applies it as the control's background.
 */
#include "formutils/cx_controls.h"

#include "formutils/zevidi_utils.h"

namespace zevidi_utils {

void CxLookupComboBox::setStyleColor(const QColor& c) {
    styleColor_ = c;
    setBackgroundColor(this, c);
}

}  // namespace zevidi_utils
