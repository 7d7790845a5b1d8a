/*
 * Picks and installs Qt's own translations: a C or English system gets Korean, and loading falls
 * back to the Korean file when the locale's file is missing.
 */
#include "formutils/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace zevidi_utils {

QLocale qtTranslationLocale(const QLocale& system) {
    // "C"/POSIX reads as English; an English system is most often just the machine's default.
    if (system.language() == QLocale::C || system.language() == QLocale::English)
        return QLocale(QLocale::Korean, QLocale::SouthKorea);
    return system;
}

bool installQtTranslations(const QLocale& locale, const QString& dir) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    const QString folder = dir.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : dir;
    // The application owns the translator and keeps it alive while it is installed; it is deleted
    // below when nothing loads or installing fails.
    auto* translator = new QTranslator(app);
    const bool loaded =
        translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
        translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"), QStringLiteral("_"),
                         folder);
    if (!loaded || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace zevidi_utils
