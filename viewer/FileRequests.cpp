#include "viewer/FileRequests.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "viewer/DelimitedText.h"
#include "viewer/PcdFile.h"
#include "viewer/PlyFile.h"
#include "viewer/PointCloudFile.h"
#include "viewer/StlLoader.h"
#include "viewer/SurfaceFile.h"

namespace viewer
{

namespace
{

// A saved file always gets its extension, so the operator's choice is never dropped in silence. The
// file dialog asked about replacing the name as typed; with the extension added it names another file,
// which is asked about again when it exists. Empty when the operator keeps that file.
std::string FinalSaveName(const std::string &chosen, const char *extension, FileRequestOperator &ui)
{
    if (chosen.empty() || chosen.find(extension) != std::string::npos)
        return chosen;
    const std::string name = chosen + extension;
    std::error_code error;
    if (std::filesystem::exists(name, error) && !ui.ConfirmReplace(name))
        return {};
    return name;
}

void Report(FileRequestOperator &ui, const FileResult &result)
{
    if (!result.Ok() && result.Status != FileStatus::Cancelled && !result.Reason.empty())
        ui.ShowError(result.Reason);
}

// A refused load names the file and, for a fault in its text, the line, so the operator can find it.
void ReportLoad(FileRequestOperator &ui, const std::string &path, const FileResult &result)
{
    if (result.Ok() || result.Status == FileStatus::Cancelled)
        return;
    std::string text = "Could not load \"" + path + "\"";
    if (result.Line > 0)
        text += ", line " + std::to_string(result.Line);
    ui.ShowError(text + ".\n" + result.Reason);
}

// Runs file work between the operator's busy marks, telling the operator its progress.
FileResult Busy(FileRequestOperator &ui, const FileRequestOperator::FileWork &work)
{
    ui.Busy(true);
    FileResult result = ui.RunWork(work);
    ui.Busy(false);
    return result;
}

// An erased cloud still has its records in memory; saving them would bring back what the operator
// threw away, so an empty cloud is reported before any dialog opens.
bool TellWhenNothingToSave(CData3D &store, FileRequestOperator &ui)
{
    int points;
    {
        std::lock_guard<std::mutex> guard(store.Lock());
        points = store.amount_of_points;
    }
    if (points > 0)
        return false;
    ui.ShowInformation(NothingToSaveText);
    return true;
}

void SavePointCloud(const FileRequests &requests, CData3D &store, FileRequestOperator &ui)
{
    if (TellWhenNothingToSave(store, ui))
        return;
    bool saveIntensity = false;
    if (!ui.AskSavingComponents(saveIntensity))
        return;
    int filterIndex = 1;
    const std::string name = FinalSaveName(ui.AskFile(FileDialogKind::SavePointCloud, filterIndex), ".txt", ui);
    if (name.empty())
        return;
    PointCloudSaveOptions options;
    options.SaveIntensity = saveIntensity;
    options.SaveInScannerCoordinates = requests.SaveInScannerCoordinates;
    options.HeightRange = requests.HeightRange;
    Report(ui, Busy(ui, [&](const ProgressCallback &progress) {
               return SavePointCloudText(store, name, options, progress);
           }));
}

// The lower-case extension of a file name, with its dot; empty when it has none.
std::string ExtensionOf(const std::string &path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

void ExportPointCloud(CData3D &store, FileRequestOperator &ui)
{
    if (TellWhenNothingToSave(store, ui))
        return;
    int filterIndex = 1;
    std::string chosen = ui.AskFile(FileDialogKind::ExportPointCloud, filterIndex);
    // A typed ".ply" or ".pcd" decides; otherwise the filter does, and adds its extension.
    const std::string typed = ExtensionOf(chosen);
    const bool pcd = typed == ".pcd" || (typed != ".ply" && filterIndex == 2);
    const std::string name = FinalSaveName(chosen, pcd ? ".pcd" : ".ply", ui);
    if (name.empty())
        return;
    const bool normals = CloudHasNormals(store);
    if (pcd) {
        PcdSaveOptions options;
        options.WithNormals = normals;
        Report(ui, Busy(ui, [&](const ProgressCallback &progress) { return SavePcd(store, name, options, progress); }));
        return;
    }
    PlySaveOptions options;
    options.WithNormals = normals;
    Report(ui, Busy(ui, [&](const ProgressCallback &progress) { return SavePly(store, name, options, progress); }));
}

void ImportPointCloud(CData3D &store, FileRequestOperator &ui, const std::function<void()> &onAfterLoad,
                      FileRequestOutcome &outcome)
{
    int filterIndex = 1;
    const std::string name = ui.AskFile(FileDialogKind::ImportPointCloud, filterIndex);
    if (name.empty())
        return;
    const std::string extension = ExtensionOf(name);
    const FileResult result = Busy(ui, [&](const ProgressCallback &progress) {
        if (extension == ".ply")
            return LoadPly(store, name, nullptr, progress);
        if (extension == ".pcd")
            return LoadPcd(store, name, nullptr, progress);
        return LoadDelimitedText(store, name, nullptr, progress);
    });
    ReportLoad(ui, name, result);
    if (!result.Ok())
        return;
    outcome.DataChanged = outcome.StoreReplaced = true;
    if (onAfterLoad)
        onAfterLoad();
}

void LoadPointCloud(CData3D &store, int &activeIndexOfFileExtension, FileRequestOperator &ui,
                    const std::function<void()> &onAfterLoad, FileRequestOutcome &outcome)
{
    int filterIndex = activeIndexOfFileExtension >= 1 ? activeIndexOfFileExtension : 1;
    const std::string name = ui.AskFile(FileDialogKind::OpenPointCloud, filterIndex);
    if (name.empty())
        return;
    const FileResult result =
        Busy(ui, [&](const ProgressCallback &progress) { return LoadPointCloudText(store, name, progress); });
    outcome.DataChanged = true;
    outcome.StoreReplaced = outcome.StoreReplaced || result.Ok();
    ReportLoad(ui, name, result);
    activeIndexOfFileExtension = filterIndex;
    if (onAfterLoad)
        onAfterLoad();
}

void SaveSurface(CData3D &store, FileRequestOperator &ui)
{
    int filterIndex = 1;
    const std::string name = FinalSaveName(ui.AskFile(FileDialogKind::SaveSurface, filterIndex), ".sur", ui);
    if (!name.empty())
        Report(ui, Busy(ui, [&](const ProgressCallback &progress) { return SaveSurfaceFile(store, name, progress); }));
}

void LoadSurface(CData3D &store, FileRequestOperator &ui, const std::function<void()> &onAfterLoad,
                 FileRequestOutcome &outcome)
{
    int filterIndex = 1;
    const std::string name = ui.AskFile(FileDialogKind::OpenSurface, filterIndex);
    if (name.empty())
        return;
    const FileResult result =
        Busy(ui, [&](const ProgressCallback &progress) { return LoadSurfaceFile(store, name, progress); });
    // A file that cannot be opened keeps the box text the surface commands always showed.
    if (result.Status == FileStatus::OpenFailed)
        Report(ui, result);
    else
        ReportLoad(ui, name, result);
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
    if (requests.Export)
        ExportPointCloud(store, ui);
    if (requests.Import)
        ImportPointCloud(store, ui, onAfterLoad, outcome);
    if (requests.Stl) {
        // The STL import carries its own file name: it replaces a point-cloud load of the same frame.
        if (!requests.StlFileName.empty()) {
            const FileResult result =
                Busy(ui, [&](const ProgressCallback &) { return LoadStlIntoStore(store, requests.StlFileName); });
            ReportLoad(ui, requests.StlFileName, result);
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
