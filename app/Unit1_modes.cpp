// Modes and the inputs they govern, the toolbar's simple buttons, keys, the wheel on the
// grids and the list tables' events. The lowest step: it calls none of the others.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTabBar>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QWheelEvent>

#include "app/CodeGrid.h"
#include "app/Dialogs.h"
#include "app/HelpView.h"
#include "app/MemTableModel.h"
#include "app/Unit1.h"
#include "formutils/WNumEdit.h"
#include "formutils/input_rules.h"
#include "formutils/zevidi_utils.h"

using zevidi_utils::KindKey;
using zevidi_utils::KindOptional;
using zevidi_utils::KindRequired;
using zevidi_utils::setObjEnable;

namespace {

QString qtext(const db::FieldValue& v) {
    const std::string_view s = v.view();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

const CodePage* TForm1::currentPage() const {
    switch (PageControl1->currentIndex()) {
    case 0: return &positionPage_;
    case 1: return &dutyPage_;
    default: return nullptr;
    }
}

void TForm1::setMode(std::int32_t mode) {
    modeInt = mode;
    cbCondUseYn->setCurrentIndex(0);   // programmatic: lists nothing

    if (const CodePage* page = currentPage()) {
        for (const auto& [input, kind] : page->inputs) {
            setObjEnable(input, mode, kind);
            // The numeric edit is outside the helper's classes; it is read-only outside entry
            // like every other input.
            if (auto* number = qobject_cast<zevidi_utils::WNumEdit*>(input); number && mode >= 0 && mode <= 3) {
                const bool live = mode == 1 || mode == 2;
                number->setEnabled(live);
                zevidi_utils::setBackgroundColor(number, live ? QColor(Qt::white)
                                                             : zevidi_utils::fromTColor(zevidi_utils::clInactive));
            }
        }
        if (mode == 1) page->code->setFocus(Qt::OtherFocusReason);
        else if (mode == 2) page->name->setFocus(Qt::OtherFocusReason);
    }

    if (mode == 0) {
        if (insertYn == "Y") {
            btnInsert->setEnabled(true);
            btnUpdate->setEnabled(true);
        } else {
            btnInsert->setEnabled(false);
            btnUpdate->setEnabled(editYn == "Y");
        }
        btnDelete->setEnabled(true);
        btnSave->setEnabled(false);
        btnInit->setEnabled(false);
    } else if (mode >= 1 && mode <= 3) {
        btnInsert->setEnabled(false);
        btnUpdate->setEnabled(false);
        btnDelete->setEnabled(false);
        btnSave->setEnabled(true);
        btnInit->setEnabled(true);
    }

    setValue();
}

void TForm1::setInit() {
    const CodePage* page = currentPage();
    if (!page) return;
    page->code->clear();
    page->name->clear();
    page->ename->clear();
    page->clearExtra();
    page->useYn->setChecked(true);
}

void TForm1::setValue() {
    setInit();
    const CodePage* page = currentPage();
    if (modeInt != 1 && page && page->isListed()) {
        const db::MemTable& t = *page->list;
        // As stored: the inputs' rules are for what the clerk types.
        inputrules::showStored(page->code, qtext(t.fieldByName(page->text->codeField)));
        inputrules::showStored(page->name, qtext(t.fieldByName(page->text->nameField)));
        inputrules::showStored(page->ename, qtext(t.fieldByName(page->text->enameField)));
        page->showExtra(t);
        page->useYn->setChecked(zevidi_utils::getBool(t.fieldByName("hr_use_yn").view()));
    }
    shownInputs_ = page ? inputsText(*page) : QString();
}

QString TForm1::inputsText(const CodePage& page) const {
    const QChar sep(0x1f);
    return page.code->text() + sep + page.name->text() + sep + page.ename->text() + sep +
           QString::fromStdString(page.extraValue()) + sep + (page.useYn->isChecked() ? u'Y' : u'N');
}

bool TForm1::hasUnsavedInput(const CodePage* page) const {
    return (modeInt == 1 || modeInt == 2) && page && inputsText(*page) != shownInputs_;
}

bool TForm1::mayClose() { return !hasUnsavedInput(currentPage()) || dialogs().ask(kMsgAskLeaveUnsaved); }

// Leaving a page in the middle of an entry drops its typing: the same question as closing.
// Yes gives the typing up, so that the page change itself asks nothing more.
bool TForm1::mayLeavePage(const CodePage* page) {
    if (!hasUnsavedInput(page)) return true;
    if (!dialogs().ask(kMsgAskLeaveUnsaved)) return false;
    shownInputs_ = inputsText(*page);
    return true;
}

// After a save, a cancel or a retire the keys act on the list again.
void TForm1::focusGrid() {
    if (const CodePage* page = currentPage()) page->grid->setFocus(Qt::OtherFocusReason);
}

bool TForm1::pageKey(int key, Qt::KeyboardModifiers modifiers) {
    modifiers &= ~Qt::KeypadModifier;
    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    int step = 0;
    if (modifiers == ctrl && (key == Qt::Key_Tab || key == Qt::Key_PageDown)) step = 1;
    else if ((modifiers == ctrlShift && (key == Qt::Key_Tab || key == Qt::Key_Backtab)) ||
             (modifiers == ctrl && key == Qt::Key_PageUp))
        step = -1;
    if (step == 0) return false;
    // Asked before the page moves, so that a No leaves the window exactly as it was.
    if (!mayLeavePage(currentPage())) return true;
    const int count = PageControl1->count();
    PageControl1->setCurrentIndex((PageControl1->currentIndex() + step + count) % count);
    focusGrid();
    return true;
}

void TForm1::btnInsertClick(QObject*) { setMode(1); }

void TForm1::btnUpdateClick(QObject*) {
    rowsave1 = vtPosition.recNo();
    rowsave2 = vtDuty.recNo();
    // Any page but the first tests the duty list.
    const CodePage& page = currentPage() == &positionPage_ ? positionPage_ : dutyPage_;
    if (!page.isListed()) {
        dialogs().showMessage(kMsgListFirst);
        return;
    }
    setMode(2);
}

void TForm1::btnInitClick(QObject*) {
    setMode(0);
    focusGrid();
}

void TForm1::grdClsfDBTableView1CellClick(QObject*) { setMode(0); }

void TForm1::grdRspofcDBTableView1CellClick(QObject*) { setMode(0); }

void TForm1::FormKeyDown(QObject*, int& Key, Qt::KeyboardModifiers Shift) {
    Shift &= ~Qt::KeypadModifier;
    if (Shift == Qt::AltModifier || Shift == Qt::ControlModifier) return;
    // A key acts as a click on its button, so it does exactly what the button does and
    // nothing while the button is disabled.
    auto press = [&](QToolButton* button) {
        if (button->isEnabled()) button->click();
        Key = 0;
    };
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
        focusNextChild();
        Key = 0;
        break;
    case Qt::Key_Escape: press(btnClose); break;
    case Qt::Key_F1:
        dialogs().showHelp(std::string(kCaption) + " 도움말", helpPage());
        Key = 0;
        break;
    case Qt::Key_F2: press(btnInsert); break;
    case Qt::Key_F3: press(btnUpdate); break;
    case Qt::Key_F4: press(btnSave); break;
    case Qt::Key_F5: press(btnInit); break;
    case Qt::Key_F6: press(btnDelete); break;
    case Qt::Key_F7: press(btnHistory); break;
    case Qt::Key_F8: press(btnExport); break;
    case Qt::Key_F9: press(btnInquiry); break;
    default: break;
    }
}

void TForm1::grdviMouseWheel(QObject* Sender, Qt::KeyboardModifiers, int WheelDelta, const QPoint&, bool& Handled) {
    Handled = true;
    auto* grid = qobject_cast<CodeGrid*>(Sender);
    if (!grid || !grid->listModel()) return;
    const int rows = grid->listModel()->rowCount();
    const int row = grid->focusedRow();
    if (rows == 0) return;
    QItemSelectionModel* selection = grid->selectionModel();
    if (row >= 0) {
        selection->select(grid->listModel()->index(row, 0),
                          QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    int target = row;
    if (WheelDelta < 0) target = std::min(row + 1, rows - 1);
    else target = std::max(row - 1, 0);
    grid->focusRow(target, false);
}

void TForm1::vtdutyAfterOpen(db::MemTable&) { isScroll = false; }

void TForm1::vtdutyAfterScroll(db::MemTable& DataSet) {
    if (DataSet.active() && DataSet.recordCount() >= 1 && isScroll) setValue();
}

void TForm1::edtRspofcNmKeyPress(QObject*, const QString&) {
    if (!edtRspofcNm->text().contains(QLatin1Char(' '))) return;
    dialogs().showMessage(kMsgBlankName);
    edtRspofcNm->clear();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->window() != this) break;
        auto* ke = static_cast<QKeyEvent*>(event);
        // The page keys work wherever the focus is, before any control sees them.
        if (pageKey(ke->key(), ke->modifiers())) return true;
        int key = ke->key();
        FormKeyDown(w, key, ke->modifiers());
        if (key == 0) return true;
        // The blank check sees the text before the key goes into it.
        if (watched == edtRspofcNm && !ke->text().isEmpty()) edtRspofcNmKeyPress(edtRspofcNm, ke->text());
        break;
    }
    case QEvent::InputMethod:
        if (watched == edtRspofcNm) {
            const auto* ie = static_cast<QInputMethodEvent*>(event);
            if (!ie->commitString().isEmpty()) edtRspofcNmKeyPress(edtRspofcNm, ie->commitString());
        }
        break;
    case QEvent::MouseButtonPress:
        // A click on another tab asks before the tab bar moves (pageChanged would ask too, but
        // only once the other page is already shown).
        if (watched == PageControl1->tabBar()) {
            const auto* me = static_cast<QMouseEvent*>(event);
            const int tab = PageControl1->tabBar()->tabAt(me->position().toPoint());
            if (me->button() == Qt::LeftButton && tab >= 0 && tab != PageControl1->currentIndex() &&
                !mayLeavePage(currentPage()))
                return true;
        }
        break;
    case QEvent::Wheel:
        if (watched == grdClsf->viewport() || watched == grdRspofc->viewport()) {
            auto* we = static_cast<QWheelEvent*>(event);
            // The grid's own handler sees only vertical turns; sideways ones scroll as usual.
            const int delta = we->angleDelta().y();
            if (delta == 0) break;
            QObject* grid = watched == grdClsf->viewport() ? static_cast<QObject*>(grdClsf) : grdRspofc;
            bool handled = false;
            grdviMouseWheel(grid, we->modifiers(), delta, we->position().toPoint(), handled);
            if (handled) return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
