#pragma once
// Form helpers of the code window: required-input checks with their messages, control state
// and colour by window mode and input kind, placement of the main window, flag conversions
// and the history entry of a write statement. Free functions in namespace zevidi_utils;
// they keep no state apart from the installed message sink.
//
// The helpers decide by the control's class, first match wins. Class mapping:
//   edit                        QLineEdit (but not a CxControl)
//   drop-down list              QComboBox (but not a CxControl)
//   check list                  QListWidget with checkable items (but not a CxControl)
//   check box / radio button    QCheckBox / QRadioButton
//   button / speed button       QPushButton / QToolButton
//   memo                        QPlainTextEdit or QTextEdit
//   group box                   QGroupBox (but not a CxControl)
//   grid kit editors            CxComboBox, CxLookupComboBox, CxCurrencyEdit, CxCheckListBox,
//                               CxRadioGroup; any other CxControl (e.g. CxTextEdit) is the
//                               "other kit control" group (cx_controls.h)
//   numeric months edit         WNumEdit (WNumEdit.h): in no group, never changed
//
// Colours are painted as the widget's palette background (Base and Button roles, all colour
// groups, so a disabled control shows them too); backgroundColor() reads them back.
#include <QColor>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "formutils/cx_controls.h"

class QWidget;

namespace zevidi_utils {

// Window modes and input kinds as passed to setObjEnable.
enum Mode : std::int32_t { ModeView = 0, ModeRegister = 1, ModeEdit = 2, ModeDelete = 3 };
enum Kind : std::int32_t { KindOptional = 0, KindRequired = 1, KindKey = 2 };

// Colour values as stored by the form designer: 0x00BBGGRR.
inline constexpr int clWhite = 16777215;
inline constexpr int clRequired = 13827839;   // pale yellow
inline constexpr int clInactive = 16579836;   // light grey
QColor fromTColor(int tcolor);

void setBackgroundColor(QWidget* w, const QColor& c);
QColor backgroundColor(const QWidget* w);

// Where chkExtVal's messages go. Default: a modal information box. nullptr restores it.
void setMessageSink(std::function<void(const QString&)> sink);

// True when the input holds a value; otherwise shows lab + the required-value or
// required-choice message, moves the focus to the control and answers false. A control that
// cannot take the focus (disabled or hidden) keeps the focus where it is and gets no
// drop-down; the answer is false all the same. Controls outside the checked classes (and a
// null pointer) always pass.
bool chkExtVal(QWidget* obj, const QString& lab);

// True when the text still holds something after removing leading and trailing blanks and
// control characters (code points up to U+0020); false when nothing remains.
bool isEmpty(const QString& str);
bool isEmpty(std::string_view str);

// Checked items of a check list (QListWidget or CxCheckListBox); 0 for any other control.
std::int32_t getCklChkCnt(QWidget* cklNm);

// "Y" / "N".
std::string getYn(bool b);
// True for exactly "Y" or "1".
bool getBool(std::string_view yn);
bool getBool(const QString& yn);

// Enabled state, read-only state and colour of one control for a mode and an input kind.
void setObjEnable(QWidget* obj, std::int32_t mode, std::int32_t e);

// Places the main window at the top of the screen, centred across; centres it on the screen
// when it is wider than the screen. The second form takes the screen's geometry.
void Set_MainPosition(QWidget* app_main);
void Set_MainPosition(QWidget* app_main, const QRect& screen);

// History entry of a write statement: "name[code]-(yyyy-mm-dd hh:mm:ss)\r\n" + statement +
// "\r\n", with every NOW() (any letter case) replaced by the quoted workstation time and every
// double and single quote turned into U+222C. Time from platform::clock(). UTF-8 in and out.
// Backslashes are kept: a caller that splices the entry into SQL must still escape it.
std::string SQLToHistory(std::string_view my_sql, std::string_view mpst_name, std::string_view mpst_code);

}  // namespace zevidi_utils
