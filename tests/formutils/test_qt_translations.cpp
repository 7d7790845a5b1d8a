// Qt's own texts in Korean: the standard buttons of a message box and the file box, loaded from
// Qt's translations as the program and the launcher load them at start.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>

#include "formutils/qt_translations.h"
#include "tests/support/qt_env.h"

using zevidi_utils::installQtTranslations;
using zevidi_utils::qtTranslationLocale;

namespace {

QStringList buttonTexts(QWidget* w) {
    QStringList texts;
    for (auto* b : w->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty()) texts << b->text();
    return texts;
}

QStringList labelTexts(QWidget* w) {
    QStringList texts;
    for (auto* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty()) texts << l->text();
    return texts;
}

TEST(QtTranslations, KoreanUnlessTheSystemNamesAnotherLanguage) {
    const struct {
        const char* system;
        const char* chosen;
    } cases[] = {{"C", "ko_KR"}, {"en_US", "ko_KR"}, {"en_GB", "ko_KR"}, {"ko_KR", "ko_KR"}, {"ja_JP", "ja_JP"},
                 {"de_DE", "de_DE"}};
    for (const auto& c : cases)
        EXPECT_EQ(qtTranslationLocale(QLocale(QString::fromLatin1(c.system))).name().toStdString(), c.chosen)
            << c.system;
}

// One test, in this order: translators stay installed for the rest of the process.
TEST(QtTranslations, MissingFileChangesNothingThenStandardBoxesSpeakKorean) {
    QMessageBox before(QMessageBox::NoIcon, "t", "x", QMessageBox::Ok | QMessageBox::No);
    EXPECT_FALSE(installQtTranslations(QLocale(QLocale::Korean), QDir::tempPath() + "/codekeep-no-such-folder"));
    EXPECT_EQ(before.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));

    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    ASSERT_TRUE(QFile::exists(folder + "/qtbase_ko.qm")) << "qt6-translations-l10n is not installed (scripts/install-deps)";
    // A language without Qt's file falls back to Korean.
    ASSERT_TRUE(installQtTranslations(QLocale(QLocale::Welsh)));

    QMessageBox box(QMessageBox::Question, "t", "x",
                    QMessageBox::Ok | QMessageBox::No | QMessageBox::Yes | QMessageBox::Close | QMessageBox::Cancel);
    const std::pair<QMessageBox::StandardButton, const char*> buttons[] = {
        {QMessageBox::Ok, "확인"}, {QMessageBox::No, "아니요(&N)"}, {QMessageBox::Yes, "예(&Y)"},
        {QMessageBox::Close, "닫기"}, {QMessageBox::Cancel, "취소"}};
    for (const auto& [which, text] : buttons) EXPECT_EQ(box.button(which)->text(), QString::fromUtf8(text));

    // Qt's own file box, as the export's save box uses it.
    QFileDialog files(nullptr, "저장", QDir::tempPath(), "CSV (*.csv)");
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    auto* accept = files.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->text(), QStringLiteral("저장(&S)"));
    EXPECT_TRUE(labelTexts(&files).contains(QStringLiteral("파일 이름(&N):"))) << labelTexts(&files).join('|').toStdString();
    // No English word on any button or label, nor in the detail view's column headers.
    const QRegularExpression latin("[A-Za-z]{2,}");
    for (const QString& t : buttonTexts(&files) + labelTexts(&files))
        EXPECT_FALSE(latin.match(t).hasMatch()) << t.toStdString();
    auto* view = files.findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        const QString header = view->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_FALSE(latin.match(header).hasMatch()) << header.toStdString();
    }
}

}  // namespace
