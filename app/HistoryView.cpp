#include "app/HistoryView.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

std::string_view withoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool isBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

bool isHistoryHeader(std::string_view line) {
    // "]-(" + "yyyy-mm-dd hh:mm:ss" + ")" at the end; the time separator is the user's, so any
    // one byte stands in for it.
    static constexpr std::string_view kShape = "]-(9999-99-99 99:99:99)";
    if (line.size() < kShape.size() + 1) return false;
    const std::size_t at = line.size() - kShape.size();
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char want = kShape[i], got = line[at + i];
        if (want == '9' ? (got < '0' || got > '9') : want == ':' ? false : got != want) return false;
    }
    // The employee code in brackets before it, holding no bracket itself.
    const std::size_t open = line.rfind('[', at);
    return open != std::string_view::npos && line.substr(open + 1, at - open - 1).find(']') == std::string_view::npos;
}

std::vector<std::string> splitHistory(std::string_view history) {
    std::vector<std::string> entries;
    bool open = false;   // the last entry may still take lines
    std::size_t start = 0;
    while (start <= history.size()) {
        std::size_t end = history.find('\n', start);
        if (end == std::string_view::npos) end = history.size();
        const std::string_view line = withoutCr(history.substr(start, end - start));
        start = end + 1;
        if (isBlank(line)) continue;
        if (isHistoryHeader(line) || !open) {
            entries.emplace_back(line);
            open = true;
        } else {
            entries.back().append("\n").append(line);
        }
    }
    std::reverse(entries.begin(), entries.end());
    return entries;
}

HistoryDialog::HistoryDialog(const QString& title, const std::vector<std::string>& entries, QWidget* parent)
    : QDialog(parent) {
    setObjectName("HistoryDialog");
    setWindowTitle(title);
    resize(900, 480);
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName("lstHistory");
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setWordWrap(true);
    list_->setAlternatingRowColors(true);
    for (const std::string& e : entries) {
        auto* item = new QListWidgetItem(QString::fromStdString(e), list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    if (entries.empty()) {
        auto* none = new QLabel(QString::fromUtf8("변경이력이 없습니다."), this);
        none->setObjectName("lblNoHistory");
        layout->addWidget(none);
    }
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
