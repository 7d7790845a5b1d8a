/*
 * Builds the history box: a list of readable entries above a read-only pane that shows the
 * selected entry's stored text, plus a copy button. Each list item carries its stored text under
 * kStoredRole. Selecting an item fills the pane from that role, and the copy button reads the same
 * role, so pane and clipboard always agree. With no entries, the row's own record lines are listed
 * with empty stored text, and a note explains which case applies.
 */
#include "app/HistoryView.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The stored original sits in the item's user role, apart from the display text the list draws.
constexpr int kStoredRole = Qt::UserRole;

}  // namespace

HistoryDialog::HistoryDialog(const QString& title, const std::vector<std::string>& entries,
                             const std::vector<std::string>& rowRecord, QWidget* parent)
    : QDialog(parent) {
    setObjectName("HistoryDialog");
    setWindowTitle(title);
    resize(900, 560);
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName("lstHistory");
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setWordWrap(true);
    list_->setAlternatingRowColors(true);
    list_->setSpacing(3);
    const auto add = [this](const std::string& text, const std::string& stored) {
        auto* item = new QListWidgetItem(QString::fromStdString(text), list_);
        item->setData(kStoredRole, QString::fromStdString(stored));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    };
    // Items are added in the order readHistory returns them. Each shows historyText's reading and
    // keeps the entry's stored field for the pane and for copying.
    for (const zevidi_utils::HistoryEntry& read : zevidi_utils::readHistory(entries))
        add(zevidi_utils::historyText(read), read.stored);
    // The fallback depends on the input entries being empty, not on how many items readHistory
    // produced.
    if (entries.empty()) {
        // Nothing stored to show as the original: the row's own record is all there is.
        for (const std::string& line : rowRecord) add(line, {});
        // An empty rowRecord gives the "no history" note; otherwise the note says the row predates
        // history and only its own record is shown.
        note_ = new QLabel(QString::fromUtf8(rowRecord.empty()
                                                 ? "변경이력이 없습니다."
                                                 : "변경이력이 기록되기 전에 쓰인 행입니다. 행에 남은 기록만 보입니다."),
                           this);
        note_->setObjectName("lblNoHistory");
        layout->addWidget(note_);
    }

    // The selected entry exactly as the row holds it, to read, select and copy.
    auto* storedPane = new QWidget(this);
    auto* storedLayout = new QVBoxLayout(storedPane);
    storedLayout->setContentsMargins(0, 0, 0, 0);
    auto* storedLabel = new QLabel(QString::fromUtf8("저장된 원문"), storedPane);
    stored_ = new QPlainTextEdit(storedPane);
    stored_->setObjectName("txtStored");
    stored_->setReadOnly(true);
    stored_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    storedLabel->setBuddy(stored_);
    storedLayout->addWidget(storedLabel);
    storedLayout->addWidget(stored_);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(list_);
    split->addWidget(storedPane);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    copy_ = buttons->addButton(QString::fromUtf8("원문 복사(&C)"), QDialogButtonBox::ActionRole);
    copy_->setObjectName("btnCopyStored");
    // Without this, the button could become the default when focused, and Enter would copy.
    copy_->setAutoDefault(false);
    // Copy stays disabled in the fallback case, because those items carry empty stored text.
    copy_->setEnabled(!entries.empty());
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // item is null when the list loses its current item, and the pane is then emptied.
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        stored_->setPlainText(item ? item->data(kStoredRole).toString() : QString());
    });
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = list_->currentItem())
            QApplication::clipboard()->setText(item->data(kStoredRole).toString());
    });
    // Selecting row 0 fires currentItemChanged, which fills the pane before the box appears; with
    // an empty list the pane stays empty.
    if (list_->count() > 0) list_->setCurrentRow(0);
    list_->setFocus();
}
