#include "app/forms/Startup.h"

#include "app/forms/AboutBox.h"
#include "app/forms/FormShells.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgInitFacetorProcess.h"
#include "app/forms/PasswordDialog.h"
#include "app/settings/AdminPassword.h"
#include "app/forms/Globals.h"
#include "app/forms/MainWindow.h"
#include "app/forms/ProgramSettingsDialog.h"
#include "app/forms/SelectSource.h"
#include "profile_sensor/settings/forms/ResetSensorProgress.h"
#include "profile_sensor/settings/forms/ScannerMatrixSettings.h"
#include "profile_sensor/settings/forms/ScannerSettings.h"

namespace {
std::vector<std::string> creationOrder;
std::vector<QWidget*> createdForms;
AdminPassword adminPassword;

template <class Form, class... Args>
Form* Create(const char* className, Args&&... args)
{
    auto* form = new Form(std::forward<Args>(args)...);
    creationOrder.emplace_back(className);
    createdForms.push_back(form);
    return form;
}
}  // namespace

void CreateForms(const std::string& settingsPath)
{
    creationOrder.clear();
    DlgMainWindow = Create<TDlgMainWindow>("TDlgMainWindow");
    QWidget* owner = DlgMainWindow;
    DlgProgramSettings = Create<TDlgProgramSettings>("TDlgProgramSettings", owner, settingsPath, DaxScanner[0]);
    DlgNewScannerWindow = Create<TDlgNewScannerWindow>("TDlgNewScannerWindow", nullptr);
    DlgDefineScanner = Create<TDlgDefineScanner>("TDlgDefineScanner", owner);
    DlgScannerSettings =
        Create<TDlgScannerSettings>("TDlgScannerSettings", DaxScanner[0], DlgProgramSettings->ProgramSettings, owner);
    DlgAboutBox = Create<TDlgAboutBox>("TDlgAboutBox", owner);
    DlgAboutBox->SelectedSource = [] { return DlgSelectSource->SelectedSource; };
    DlgScannerMatrixSettings = Create<TDlgScannerMatrixSettings>("TDlgScannerMatrixSettings", owner);
    DlgSelectSource = Create<TDlgSelectSource>("TDlgSelectSource", owner);
    DlgInitFacetorProcess = Create<TDlgInitFacetorProcess>("TDlgInitFacetorProcess", owner);
    DlgFacetor = Create<TDlgFacetor>("TDlgFacetor", owner, DlgProgramSettings->ProgramSettings);
    DlgInitFacetorProcess->SetFacetor(DlgFacetor);
    DlgTCPClientWindow = Create<TDlgTCPClientWindow>("TDlgTCPClientWindow", owner);
    DlgFacetorSettings = Create<TDlgFacetorSettings>("TDlgFacetorSettings", owner);
    DlgShape3DCameraPicture = Create<TDlgShape3DCameraPicture>("TDlgShape3DCameraPicture", owner);
    adminPassword.Load(AdminPasswordPath());
    DlgPassword = Create<TDlgPassword>("TDlgPassword", owner, adminPassword);
    DlgBroadCast = Create<TDlgBroadCast>("TDlgBroadCast", owner);
    DlgSelectSavingComponents = Create<TDlgSelectSavingComponents>("TDlgSelectSavingComponents", owner);
    DlgResetSensorProgress =
        Create<TDlgResetSensorProgress>("TDlgResetSensorProgress", DaxScanner[0].ResetProgress, owner);
    DlgScannerSettings->SetMatrixSettingsForm(DlgScannerMatrixSettings);
    DlgScannerSettings->SetResetProgressForm(DlgResetSensorProgress);
}

void DestroyForms()
{
    // Children of the main window go with it; delete the others first, the main window last.
    for (auto it = createdForms.rbegin(); it != createdForms.rend(); ++it)
        if ((*it)->parent() == nullptr && *it != DlgMainWindow)
            delete *it;
    delete DlgMainWindow;
    createdForms.clear();
    DlgMainWindow = nullptr;
    DlgProgramSettings = nullptr;
}

const std::vector<std::string>& FormCreationOrder() { return creationOrder; }
