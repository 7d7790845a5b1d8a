#pragma once
// The main program flow: the dialogs and the gateway's host are installed, the one window is
// created (its creation handler runs then) and the message loop runs unless the start ended.

// Creates Form1 and runs its creation handler. A close asked for while the window was being
// created (the gateway's stop) runs the close handler once, right after.
void CreateForm();
// Frees Form1 if it is still there.
void DestroyForm();
// The whole run; the answer is the process exit code (1 for a start that was refused).
int RunProgram();
// Installs the program's gateway host and the employee code the gateway reads.
void InstallGatewayHost();
