#include "app/forms/FileRequests.h"

#include "app/forms/Globals.h"
#include "app/settings/ProgramSettings.h"
#include "platform/ui/UserDialogs.h"
#include "viewer/PointCloudFile.h"
#include "viewer/StlLoader.h"
#include "viewer/SurfaceFile.h"
#include "viewer/render/OpenGLThread.h"

#include <QApplication>

namespace {
const char* const PointCloudFilter = "Point cloud X Y Z|*.txt|Point cloud X Y Z I|*.txt";
const char* const SurfaceFilter = "Surface files|*.sur";

// The file named by the request, or one the operator chooses; empty when cancelled.
std::string ChooseFile(const std::string& requested, bool save, const char* filter, int& filterIndex)
{
    if (!requested.empty())
        return requested;
    QString fileName;
    platform::IUserDialogs& dialogs = platform::UserDialogs();
    const bool chosen = save ? dialogs.SaveFile("", filter, filterIndex, fileName)
                             : dialogs.OpenFile("", filter, filterIndex, fileName);
    return chosen ? fileName.toStdString() : std::string();
}

void Report(const viewer::FileResult& result)
{
    if (!result.Ok() && !result.Reason.empty())
        platform::ShowError(QString::fromStdString(result.Reason));
}

std::string WithExtension(std::string name, const char* extension)
{
    if (name.find(extension) == std::string::npos)
        name += extension;
    return name;
}
}  // namespace

void HandleRenderFileRequests(TOpenGLThread& thread)
{
    TProgramSettings& settings = Settings();
    if (thread.SaveRequested.exchange(false)) {
        int filterIndex = settings.ActiveIndexOfFileExtension + 1;
        const std::string name = ChooseFile(thread.SaveFileName(), true, PointCloudFilter, filterIndex);
        if (!name.empty()) {
            viewer::PointCloudSaveOptions options;
            options.SaveIntensity = filterIndex == 2;
            options.SaveInScannerCoordinates = thread.SaveInScannerCoordinates;
            options.HeightRange = thread.GetHeightRange();
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const viewer::FileResult result = viewer::SavePointCloudText(Data3D, WithExtension(name, ".txt"), options);
            QApplication::restoreOverrideCursor();
            Report(result);
        }
    }
    if (thread.StlRequested.exchange(false)) {
        thread.LoadRequested = false;  // the load name carries the STL file
        const std::string name = thread.LoadFileName();
        if (!name.empty()) {
            Report(viewer::LoadStlIntoStore(Data3D, name));
            thread.DataChanged = true;
        }
    }
    if (thread.LoadRequested.exchange(false)) {
        int filterIndex = settings.ActiveIndexOfFileExtension + 1;
        const std::string name = ChooseFile(thread.LoadFileName(), false, PointCloudFilter, filterIndex);
        if (!name.empty()) {
            settings.ActiveIndexOfFileExtension = filterIndex >= 1 && filterIndex <= 3 ? filterIndex - 1 : 0;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const viewer::FileResult result = viewer::LoadPointCloudText(Data3D, name);
            QApplication::restoreOverrideCursor();
            Report(result);
            thread.DataChanged = true;
        }
    }
    if (thread.SaveSurfaceRequested.exchange(false)) {
        int filterIndex = 1;
        const std::string name = ChooseFile("", true, SurfaceFilter, filterIndex);
        if (!name.empty())
            Report(viewer::SaveSurfaceFile(Data3D, WithExtension(name, ".sur")));
    }
    if (thread.LoadSurfaceRequested.exchange(false)) {
        int filterIndex = 1;
        const std::string name = ChooseFile("", false, SurfaceFilter, filterIndex);
        if (!name.empty()) {
            Report(viewer::LoadSurfaceFile(Data3D, name));
            thread.DataChanged = true;
        }
    }
}
