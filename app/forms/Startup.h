#pragma once
#include <string>
class QApplication;
#include <vector>

// Creates every form once, in the program's fixed order, and records the order for checks.
// settingsPath: where the options form loads and saves the settings.
void CreateForms(const std::string& settingsPath);
// Destroys the forms in reverse order.
void DestroyForms();
// Class names of the forms in the order they were created.
const std::vector<std::string>& FormCreationOrder();

// The whole program run of main(): visual style, forms, main window, message loop until the main window
// closes (by "Exit", the window's close button, SIGTERM, SIGINT, SIGHUP or the end of the session), then the
// settings are saved (a failure shows the error box) and the forms are destroyed. Whole-program tests call it too, so
// they run exactly what the operator runs. Returns the process exit code.
int RunProgram(QApplication& application, const std::string& settingsPath);
