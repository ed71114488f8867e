#include "viewer/FileRequests.h"

#include "viewer/PlyFile.h"
#include "viewer/PointCloudFile.h"
#include "viewer/StlLoader.h"
#include "viewer/SurfaceFile.h"

namespace viewer
{

namespace
{

// A saved file always gets its extension, so the operator's choice is never dropped in silence.
std::string WithExtension(std::string name, const char *extension)
{
    if (name.find(extension) == std::string::npos)
        name += extension;
    return name;
}

void Report(FileRequestOperator &ui, const FileResult &result)
{
    if (!result.Ok() && result.Status != FileStatus::Cancelled && !result.Reason.empty())
        ui.ShowError(result.Reason);
}

// Runs file work between the operator's busy marks.
template <typename Work> FileResult Busy(FileRequestOperator &ui, Work work)
{
    ui.Busy(true);
    FileResult result = work();
    ui.Busy(false);
    return result;
}

void SavePointCloud(const FileRequests &requests, CData3D &store, FileRequestOperator &ui)
{
    bool saveIntensity = false;
    if (!ui.AskSavingComponents(saveIntensity))
        return;
    int filterIndex = 1;
    const std::string name = ui.AskFile(FileDialogKind::SavePointCloud, filterIndex);
    if (name.empty())
        return;
    PointCloudSaveOptions options;
    options.SaveIntensity = saveIntensity;
    options.SaveInScannerCoordinates = requests.SaveInScannerCoordinates;
    options.HeightRange = requests.HeightRange;
    Report(ui, Busy(ui, [&] { return SavePointCloudText(store, WithExtension(name, ".txt"), options); }));
}

void ExportPly(CData3D &store, FileRequestOperator &ui)
{
    int filterIndex = 1;
    const std::string name = ui.AskFile(FileDialogKind::ExportPly, filterIndex);
    if (name.empty())
        return;
    PlySaveOptions options;
    options.WithNormals = CloudHasNormals(store);
    Report(ui, Busy(ui, [&] { return SavePly(store, WithExtension(name, ".ply"), options); }));
}

void LoadPointCloud(CData3D &store, int &activeIndexOfFileExtension, FileRequestOperator &ui,
                    const std::function<void()> &onAfterLoad, FileRequestOutcome &outcome)
{
    int filterIndex = activeIndexOfFileExtension >= 1 ? activeIndexOfFileExtension : 1;
    const std::string name = ui.AskFile(FileDialogKind::OpenPointCloud, filterIndex);
    if (name.empty())
        return;
    const FileResult result = Busy(ui, [&] { return LoadPointCloudText(store, name); });
    outcome.DataChanged = true;
    outcome.StoreReplaced = outcome.StoreReplaced || result.Ok();
    Report(ui, result);
    activeIndexOfFileExtension = filterIndex;
    if (onAfterLoad)
        onAfterLoad();
}

void SaveSurface(CData3D &store, FileRequestOperator &ui)
{
    int filterIndex = 1;
    const std::string name = ui.AskFile(FileDialogKind::SaveSurface, filterIndex);
    if (!name.empty())
        Report(ui, Busy(ui, [&] { return SaveSurfaceFile(store, WithExtension(name, ".sur")); }));
}

void LoadSurface(CData3D &store, FileRequestOperator &ui, const std::function<void()> &onAfterLoad,
                 FileRequestOutcome &outcome)
{
    int filterIndex = 1;
    const std::string name = ui.AskFile(FileDialogKind::OpenSurface, filterIndex);
    if (name.empty())
        return;
    const FileResult result = Busy(ui, [&] { return LoadSurfaceFile(store, name); });
    Report(ui, result);
    if (!result.Ok())
        return;
    outcome.DataChanged = outcome.StoreReplaced = true;
    if (onAfterLoad)
        onAfterLoad();
}

} // namespace

FileRequestOutcome SynchronizeLoadSave(const FileRequests &requests, CData3D &store, int &activeIndexOfFileExtension,
                                       FileRequestOperator &ui, const std::function<void()> &onAfterLoad)
{
    FileRequestOutcome outcome;
    if (requests.Save)
        SavePointCloud(requests, store, ui);
    if (requests.ExportPly)
        ExportPly(store, ui);
    if (requests.Stl) {
        // The STL import carries its own file name: it replaces a point-cloud load of the same frame.
        if (!requests.StlFileName.empty()) {
            const FileResult result = Busy(ui, [&] { return LoadStlIntoStore(store, requests.StlFileName); });
            Report(ui, result);
            outcome.StoreReplaced = result.Ok();
        }
        outcome.DataChanged = true;
    } else if (requests.Load) {
        LoadPointCloud(store, activeIndexOfFileExtension, ui, onAfterLoad, outcome);
    }
    return outcome;
}

FileRequestOutcome SynchronizeLoadSaveSurface(const FileRequests &requests, CData3D &store, FileRequestOperator &ui,
                                              const std::function<void()> &onAfterLoad)
{
    FileRequestOutcome outcome;
    if (requests.SaveSurface)
        SaveSurface(store, ui);
    if (requests.LoadSurface)
        LoadSurface(store, ui, onAfterLoad, outcome);
    return outcome;
}

} // namespace viewer
