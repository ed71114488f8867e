#include "app/forms/MainWindow.h"
#include "app/forms/Globals.h"
#include "app/forms/Startup.h"
#include "app/settings/ProgramSettings.h"
#include "platform/ui/AquaLightSlate.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    application.setApplicationName("Lumetra Duzu 3D");
    if (!platform::ApplyAquaLightSlate(application))
        QMessageBox::warning(nullptr, "Lumetra Duzu 3D", "The visual style \"Aqua Light Slate\" cannot be applied.");
    try {
        CreateForms(ProgramSettingsPath());
        DlgMainWindow->show();
        application.exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, "Lumetra Duzu 3D", error.what());
    }
    DestroyForms();
    return 0;
}
