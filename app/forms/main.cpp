/*
 * Starts Qt and runs the program with its settings path.
 */
#include "app/forms/Program.h"
#include "settings/ProgramSettings.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    return RunProgram(application, ProgramSettingsPath());
}
