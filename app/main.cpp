// codekeep: the code tables window, started by the launcher.
#include <QApplication>

#include "app/Dialogs.h"
#include "app/Program.h"
#include "formutils/qt_translations.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zevidi_utils::installQtTranslations();   // Korean buttons; English when the file is missing
    QtDialogs boxes;
    setDialogs(&boxes);
    const int rc = RunProgram();
    setDialogs(nullptr);
    return rc;
}
