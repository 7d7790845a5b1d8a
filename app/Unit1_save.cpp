// Save and delete of the active page's code. Not written yet: the buttons and keys are bound
// to these handlers, which change nothing for now.
#include "app/Unit1.h"

void TForm1::btnSaveClick(QObject*) {}

void TForm1::btnDeleteClick(QObject*) {}
