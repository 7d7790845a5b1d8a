#pragma once
// Qt's own texts (standard buttons, the file box) in the user's language. The program is
// Korean, so a system that names no language or English gets Korean; any other language the
// system names is followed. Qt Core only, so the launcher can use it too.
#include <QLocale>
#include <QString>

namespace zevidi_utils {

// The locale whose Qt translations are loaded for a system locale.
QLocale qtTranslationLocale(const QLocale& system = QLocale::system());

// Installs Qt's translations (qtbase_<language>.qm) for the locale on the running application,
// from dir or, when dir is empty, Qt's translations folder; Korean when the locale's file is
// missing. True when a file was loaded; false, and nothing changed, when none was found.
bool installQtTranslations(const QLocale& locale = qtTranslationLocale(), const QString& dir = {});

}  // namespace zevidi_utils
