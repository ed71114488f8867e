#include "app/forms/Startup.h"
#include "app/settings/ProgramSettings.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    return RunProgram(application, ProgramSettingsPath());
}
