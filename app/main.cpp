// codekeep: the code tables window, started by the launcher.
#include <QApplication>

#include "app/Dialogs.h"
#include "app/Program.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QtDialogs boxes;
    setDialogs(&boxes);
    const int rc = RunProgram();
    setDialogs(nullptr);
    return rc;
}
