/*
 * Checks required inputs, sets each control's enabled state, read-only state and colour from the
 * window mode and input kind, places the main window and turns write statements into history
 * entries. groupOf sorts controls into groups by class and keeps kit editors (CxControl) out of
 * the plain Qt classes. setObjEnable picks a State from mode and kind, and apply carries it out
 * for the group. chkExtVal reports through showMessage, which uses the sink set by setMessageSink
 * or else a modal box.
 */
#include "formutils/zevidi_utils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <QToolButton>
#include <fmt/format.h>
#include <optional>

#include "platform/clock.h"

namespace zevidi_utils {

namespace {

const QString kValueRequired = QStringLiteral(" 항목은 필수값입니다.");
const QString kChoiceRequired = QStringLiteral(" 항목은 필수선택값입니다.");

// A function-local static, so the sink exists before first use; an empty sink means the default
// box.
std::function<void(const QString&)>& messageSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

void showMessage(const QString& text) {
    if (auto& sink = messageSink()) {
        sink(text);
        return;
    }
    QMessageBox box(QMessageBox::Information, QString(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool isCx(const QWidget* w) { return dynamic_cast<const CxControl*>(w) != nullptr; }

// The plain Qt classes stand for the standard controls only when they are not kit editors.
template <class T>
T* plain(QWidget* w) {
    return isCx(w) ? nullptr : qobject_cast<T*>(w);
}

bool canTakeFocus(const QWidget* w) { return w->isEnabled() && w->isVisible(); }

// Shows the message and moves the focus; answers false for the caller's convenience.
bool refuse(QWidget* w, const QString& message, bool openDropDown = false) {
    showMessage(message);
    // A disabled or hidden control keeps the focus where it is, and its list stays closed.
    if (canTakeFocus(w)) {
        w->setFocus(Qt::OtherFocusReason);
        if (openDropDown) {
            // Only a QComboBox (by qobject_cast) can open its list; any other control just gets
            // the focus.
            if (auto* cb = qobject_cast<QComboBox*>(w)) cb->showPopup();
        }
    }
    return false;
}

int countChecked(const QListWidget* list) {
    int n = 0;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked) ++n;
    }
    return n;
}

constexpr bool isBlankOrControl(char32_t c) { return c <= 0x20; }

// Works on bytes, and UTF-8 lead and continuation bytes are all 0x80 or above, so only ASCII
// blanks and controls are cut and no multi-byte character is split.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlankOrControl(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && isBlankOrControl(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

QStringView trimmed(QStringView s) {
    while (!s.isEmpty() && isBlankOrControl(s.front().unicode())) s = s.mid(1);
    while (!s.isEmpty() && isBlankOrControl(s.back().unicode())) s.chop(1);
    return s;
}

enum class Group { None, TextInput, ListInput, Choice, Memo, Lookup, OtherCx, GroupBox };

// The first match wins, so a CxCurrencyEdit counts as a text input, and a kit control not named
// earlier falls to OtherCx before the group-box test.
Group groupOf(QWidget* w) {
    if (plain<QLineEdit>(w) || qobject_cast<CxCurrencyEdit*>(w)) return Group::TextInput;
    if (plain<QComboBox>(w) || plain<QListWidget>(w) || qobject_cast<CxComboBox*>(w) ||
        qobject_cast<CxCheckListBox*>(w))
        return Group::ListInput;
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) || qobject_cast<QPushButton*>(w) ||
        qobject_cast<QToolButton*>(w) || qobject_cast<CxRadioGroup*>(w))
        return Group::Choice;
    if (plain<QPlainTextEdit>(w) || plain<QTextEdit>(w)) return Group::Memo;
    if (qobject_cast<CxLookupComboBox*>(w)) return Group::Lookup;
    if (isCx(w)) return Group::OtherCx;
    if (plain<QGroupBox>(w)) return Group::GroupBox;
    return Group::None;
}

// What one call does to a control; unset parts are left as they are.
struct State {
    bool enabled;
    std::optional<int> colour;
    bool writable = false;   // memo: not read-only
};

void setReadOnly(QWidget* w, bool ro) {
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setReadOnly(ro);
    else if (auto* t = qobject_cast<QTextEdit*>(w)) t->setReadOnly(ro);
}

// A group box itself is never changed: only its direct children that are not windows get the
// enabled state, and no colour is painted. Text, list and memo controls get colour through the
// palette, and a lookup through its own style. Choices and other kit controls are only enabled or
// disabled.
void apply(QWidget* w, Group g, const State& s) {
    switch (g) {
    case Group::GroupBox:
        for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow()) child->setEnabled(s.enabled);
        }
        return;
    case Group::Memo:
        setReadOnly(w, !s.writable);
        break;
    default:
        break;
    }
    w->setEnabled(s.enabled);
    if (!s.colour) return;
    const QColor c = fromTColor(*s.colour);
    if (g == Group::Lookup) static_cast<CxLookupComboBox*>(w)->setStyleColor(c);
    else if (g == Group::TextInput || g == Group::ListInput || g == Group::Memo) setBackgroundColor(w, c);
}

std::string timeStamp() {
    const platform::LocalTime t = platform::clock().now();
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

// Takes the low three bytes as red, green and blue; e.g. 0x0000FF gives red 255, green 0, blue 0.
QColor fromTColor(int tcolor) {
    const auto v = static_cast<unsigned>(tcolor);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// Setting a role without naming a colour group sets it in every group, so the colour also shows on
// a disabled control.
void setBackgroundColor(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Button, c);
    w->setPalette(p);
}

QColor backgroundColor(const QWidget* w) { return w->palette().color(QPalette::Active, QPalette::Base); }

void setMessageSink(std::function<void(const QString&)> sink) { messageSink() = std::move(sink); }

bool chkExtVal(QWidget* obj, const QString& lab) {
    if (!obj) return true;
    if (auto* e = plain<QLineEdit>(obj)) {
        // isEmpty is true when text remains after trimming, so an edit that is blank or holds only
        // spaces is refused.
        return isEmpty(e->text()) || refuse(obj, lab + kValueRequired);
    }
    if (auto* cb = plain<QComboBox>(obj)) {
        // Index 0 counts as missing only when its text is a placeholder: a first item "전체" left
        // selected is refused, while a first item without "선택" that is not "전체" passes.
        if (cb->currentIndex() != 0) return true;
        const QString first = cb->itemText(0);
        const bool placeholder = first.contains(QStringLiteral("선택")) || first == QStringLiteral("전체");
        return !placeholder || refuse(obj, lab + kChoiceRequired, true);
    }
    if (auto* cb = qobject_cast<CxComboBox*>(obj)) {
        // Index 0 and -1 (nothing chosen) are both refused; this list is opened, but a lookup's
        // list is not.
        return cb->currentIndex() >= 1 || refuse(obj, lab + kChoiceRequired, true);
    }
    if (auto* cb = qobject_cast<CxLookupComboBox*>(obj)) {
        return cb->currentIndex() >= 1 || refuse(obj, lab + kChoiceRequired);
    }
    if (auto* ce = qobject_cast<CxCurrencyEdit*>(obj)) {
        return ce->value() != 0.0 || refuse(obj, lab + kValueRequired);
    }
    if (plain<QListWidget>(obj)) {
        return getCklChkCnt(obj) != 0 || refuse(obj, lab + kChoiceRequired);
    }
    return true;
}

bool isEmpty(const QString& str) { return !trimmed(QStringView(str)).isEmpty(); }

bool isEmpty(std::string_view str) { return !trimmed(str).empty(); }

std::int32_t getCklChkCnt(QWidget* cklNm) {
    if (!cklNm) return 0;
    if (auto* l = plain<QListWidget>(cklNm)) return countChecked(l);
    if (auto* l = qobject_cast<CxCheckListBox*>(cklNm)) return countChecked(l);
    return 0;
}

std::string getYn(bool b) { return b ? "Y" : "N"; }

bool getBool(std::string_view yn) { return yn == "Y" || yn == "1"; }

bool getBool(const QString& yn) { return yn == u"Y" || yn == u"1"; }

// Controls outside every group, and modes other than the four, are left untouched.
void setObjEnable(QWidget* obj, std::int32_t mode, std::int32_t e) {
    if (!obj) return;
    const Group g = groupOf(obj);
    if (g == Group::None) return;

    const int live = e == KindOptional ? clWhite : clRequired;
    std::optional<State> s;
    switch (mode) {
    case ModeView:
    case ModeDelete:
        s = State{false, clInactive, false};
        break;
    case ModeRegister:
        s = State{true, live, true};
        break;
    case ModeEdit:
        // The branches are tried in order. With KindKey an edit is disabled and painted
        // clInactive, while a memo of the same kind stays writable in clRequired. A choice or
        // group box reaches the last branch only for a kind other than the three named ones; it is
        // then enabled and keeps its colour.
        if (e == KindOptional || e == KindRequired) {
            s = State{true, live, true};
        } else if (g == Group::Memo) {
            s = State{true, clRequired, true};   // a memo stays writable even for a key
        } else if (e == KindKey) {
            s = State{false, clInactive, false};
        } else if (g == Group::Choice || g == Group::GroupBox) {
            s = State{true, std::nullopt, true};
        }
        break;
    default:
        break;
    }
    if (!s) return;
    // Group boxes only pass the state on to their children; they enable them in edit mode
    // whatever the kind.
    if (g == Group::GroupBox && mode == ModeEdit) s->enabled = true;
    apply(obj, g, *s);
}

void Set_MainPosition(QWidget* app_main) {
    if (!app_main) return;
    // Falls back to the primary screen when the window has none yet; with no screen at all the
    // window is not moved.
    QScreen* screen = app_main->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    Set_MainPosition(app_main, screen->geometry());
}

void Set_MainPosition(QWidget* app_main, const QRect& screen) {
    if (!app_main) return;
    const QRect frame = app_main->frameGeometry();
    // Example: a 1920-wide screen and a 1600-wide frame give d = 320, so the window sits 160 in
    // from the left at the top. A 2000-wide frame gives d < 0 and is centred both ways, 40 past
    // the left edge.
    const int d = screen.width() - frame.width();
    if (d < 0) {
        app_main->move(screen.x() + (screen.width() - frame.width()) / 2,
                       screen.y() + (screen.height() - frame.height()) / 2);
        return;
    }
    app_main->move(screen.x() + d / 2, screen.y());
}

std::string SQLToHistory(std::string_view my_sql, std::string_view mpst_name, std::string_view mpst_code) {
    // Blanks and control bytes around the statement are dropped first, so a trailing line break
    // does not double the entry's own.
    const std::string_view s = trimmed(my_sql);
    std::string out;
    out.reserve(s.size() + 64);
    static constexpr std::string_view kNow = "NOW()";
    static constexpr std::string_view kQuoteMark = "\u222C";   // DOUBLE INTEGRAL, UTF-8
    for (std::size_t i = 0; i < s.size();) {
        // Compares after upper-casing ASCII letters, so now() and Now() match; the length test
        // keeps the look-ahead inside the text.
        bool isNow = s.size() - i >= kNow.size();
        for (std::size_t k = 0; isNow && k < kNow.size(); ++k) {
            char c = s[i + k];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            isNow = c == kNow[k];
        }
        if (isNow) {
            // Each call takes the clock anew; its quotes become marks like every other quote.
            out += kQuoteMark;
            out += timeStamp();
            out += kQuoteMark;
            i += kNow.size();
            continue;
        }
        if (s[i] == '"' || s[i] == '\'') out += kQuoteMark;
        else out += s[i];
        ++i;
    }
    std::string entry;
    entry.reserve(out.size() + mpst_name.size() + mpst_code.size() + 32);
    // The header's time is taken after any NOW() in the statement; the header has the form
    // isHistoryHeader accepts.
    entry.append(mpst_name).append("[").append(mpst_code).append("]-(").append(timeStamp()).append(")\r\n");
    entry.append(out).append("\r\n");
    return entry;
}

}  // namespace zevidi_utils
