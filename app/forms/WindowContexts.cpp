/*
 * Hands selected parts of the program object to the acquisition window and to the source kinds.
 * Facts that change during a run, such as whether the 3D sensor is open, are passed as functions
 * and evaluated on each call. These functions capture the program by reference, so it must outlive
 * the contexts.
 */
#include "app/forms/WindowContexts.h"

#include "app/forms/PasswordDialog.h"
#include "app/forms/Program.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgFacetorSettings.h"
#include "sensor3d/forms/DlgShape3DCameraPicture.h"

namespace
{
sensor3d::FacetorControlPanel::Links Sensor3DControlLinks(Program &program)
{
    sensor3d::FacetorControlPanel::Links links;
    // Without both forms the links stay as default-constructed, so a caller must be ready for an
    // empty Device.
    if (program.DlgFacetor == nullptr || program.DlgFacetorSettings == nullptr)
        return links;
    links.Device = program.DlgFacetor;
    links.Model = &program.DlgFacetorSettings->Settings;
    links.Settings = &program.Settings;
    links.RunAdvancedSettings = [&program] { return program.DlgFacetorSettings->exec() == QDialog::Accepted; };
    links.AskPassword = [&program] {
        // With no password form the answer is false, the same as a cancelled dialog.
        return program.DlgPassword != nullptr && program.DlgPassword->exec() == QDialog::Accepted;
    };
    return links;
}
} // namespace

acquisition::ProgramContext AcquisitionWindowContext(Program &program)
{
    // Sensor3DLinks builds its result when called, so it reflects the forms that exist then and
    // not those at the time of this call.
    return {
        .Settings = program.Settings,
        .Data3D = program.Data3D,
        .Cloud = program.Cloud,
        .OpenGLThread = program.OpenGLThread,
        .ProfileSensor = program.DaxScanner[0],
        .Sensor3DLinks = [&program] { return Sensor3DControlLinks(program); },
        .Sensor3DOpen = [&program] { return program.DlgFacetor != nullptr && program.DlgFacetor->IsDeviceOpened(); },
        .CameraWindowShowing =
            [&program] {
                return program.DlgShape3DCameraPicture != nullptr && program.DlgShape3DCameraPicture->isVisible();
            }};
}

SourceContext SourceKindContext(Program &program)
{
    // The form pointers in Program are null until CreateForms has run, so a context meant to reach
    // the forms has to be made after it. Designated initialisers must keep the order in which
    // SourceContext declares its fields.
    return {.Settings = program.Settings,
            .DaxScanner = program.DaxScanner,
            .Data3D = program.Data3D,
            .Window = program.DlgNewScannerWindow,
            .DefineScanner = program.DlgDefineScanner,
            .ScannerSettings = program.DlgScannerSettings,
            .Facetor = program.DlgFacetor,
            .InitFacetorProcess = program.DlgInitFacetorProcess,
            .TCPClientWindow = program.DlgTCPClientWindow};
}
