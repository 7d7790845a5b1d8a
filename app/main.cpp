// codekeep: the code tables window, started by the launcher.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/Dialogs.h"
#include "app/Program.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Qt's own texts (the buttons of message and file boxes) in the user's language.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);
    QtDialogs boxes;
    setDialogs(&boxes);
    const int rc = RunProgram();
    setDialogs(nullptr);
    return rc;
}
