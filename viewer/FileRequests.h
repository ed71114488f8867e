#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "viewer/Data3D.h"
#include "viewer/FileResult.h"

namespace viewer
{

// Filters of the file dialogs ("Description|*.ext").
inline constexpr const char *PointCloudSaveFilter = "3D text format|*.txt";
inline constexpr const char *PointCloudOpenFilter = "3d in Text format|*.txt";
inline constexpr const char *SurfaceFileFilter = "3D surface|*.sur";
inline constexpr const char *ExportFileFilter = "PLY point cloud|*.ply|PCD point cloud|*.pcd";
inline constexpr const char *ImportFileFilter = "Point clouds of other tools|*.ply *.pcd *.csv|PLY point "
                                                "cloud|*.ply|PCD point cloud|*.pcd|Delimited text|*.csv *.txt";

enum class FileDialogKind {
    SavePointCloud,
    OpenPointCloud,
    SaveSurface,
    OpenSurface,
    ExportPointCloud,
    ImportPointCloud
};

// What each file dialog is: a save or an open dialog, and its filter.
struct FileDialogSpec {
    bool Save;
    const char *Filter;
};

constexpr FileDialogSpec DialogSpec(FileDialogKind kind)
{
    switch (kind) {
    case FileDialogKind::SavePointCloud:
        return {true, PointCloudSaveFilter};
    case FileDialogKind::OpenPointCloud:
        return {false, PointCloudOpenFilter};
    case FileDialogKind::SaveSurface:
        return {true, SurfaceFileFilter};
    case FileDialogKind::OpenSurface:
        return {false, SurfaceFileFilter};
    case FileDialogKind::ExportPointCloud:
        return {true, ExportFileFilter};
    case FileDialogKind::ImportPointCloud:
        return {false, ImportFileFilter};
    }
    return {false, SurfaceFileFilter};
}

// What serving the file requests asks of the operator: the forms answer, tests script the answers.
// UI thread only.
class FileRequestOperator
{
public:
    virtual ~FileRequestOperator() = default;
    // "Saving options", modal: true when closed with "Ok"; saveIntensity then holds the variant.
    virtual bool AskSavingComponents(bool &saveIntensity) = 0;
    // A file dialog: the chosen name, empty when cancelled; filterIndex (from 1) in and out.
    virtual std::string AskFile(FileDialogKind kind, int &filterIndex) = 0;
    virtual void ShowError(const std::string &text) = 0;
    // A notice that is no fault (nothing to save).
    virtual void ShowInformation(const std::string &text) = 0;
    // Whether the existing file at path may be replaced (asked only for a name that got its
    // extension after the file dialog, whose own question covered the name without it).
    virtual bool ConfirmReplace(const std::string &path) = 0;
    // Long file work starts (true) and ends (false).
    virtual void Busy(bool) {}
    // Progress of the file work between the Busy marks: done out of total. False asks to cancel; the
    // work then stops and leaves the store, or the file, as it was.
    virtual bool Progress(std::int64_t /*done*/, std::int64_t /*total*/) { return true; }
    // Runs the file work between the Busy marks and returns its result. Here by default, with Progress
    // asked on this thread; the forms run it on a worker while the UI thread shows the progress.
    using FileWork = std::function<FileResult(const ProgressCallback &progress)>;
    virtual FileResult RunWork(const FileWork &work)
    {
        return work([this](std::int64_t done, std::int64_t total) { return Progress(done, total); });
    }
};

// What the 3D view's menus ask for at once (each request ends here, whatever the operator answers).
struct FileRequests {
    bool Save = false;
    bool Load = false;
    bool SaveSurface = false;
    bool LoadSurface = false;
    bool Stl = false;
    bool Export = false; // PLY or PCD, as the operator chooses
    bool Import = false; // PLY, PCD or delimited text
    bool SaveInScannerCoordinates = false;
    double HeightRange = 0.0;
    std::string StlFileName;
};

struct FileRequestOutcome {
    bool DataChanged = false;   // colours and vertex buffer must be redone
    bool StoreReplaced = false; // a file now fills the store: the picking labels go
};

// The point-cloud requests, on the UI thread (the file work through ui.RunWork). Save: "Saving options",
// then the file. Export: the file, PLY or PCD by the dialog's filter or the name's extension, with
// normals when the cloud has them. Import: a PLY, PCD or delimited-text file by its extension (any
// other name as delimited text), then onAfterLoad like a load. Both tell the operator
// NothingToSaveText and ask nothing while the cloud is empty. Load: the file, then the dialog's filter
// index into activeIndexOfFileExtension and onAfterLoad. An STL import replaces a load asked with it. Errors reach
// ui.ShowError.
FileRequestOutcome SynchronizeLoadSave(const FileRequests &requests, CData3D &store, int &activeIndexOfFileExtension,
                                       FileRequestOperator &ui, const std::function<void()> &onAfterLoad);

// The surface requests: save and load of ".sur" files, with their three messages.
FileRequestOutcome SynchronizeLoadSaveSurface(const FileRequests &requests, CData3D &store, FileRequestOperator &ui,
                                              const std::function<void()> &onAfterLoad);

} // namespace viewer
