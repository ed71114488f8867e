/*
 * Loads, saves and sums up point clouds, choosing the viewer's reader or writer by a FileKind that
 * KindOf takes from the extension. LoadCloud fills the store and reports in CloudTraits what the
 * file held; a caller can turn these into CloudSaveOptions so that SaveCloud keeps the same
 * columns. STL and delimited text can be loaded but not saved. Failures travel as a FileResult,
 * which DescribeFailure turns into one line for the user.
 */
#include "cli/CloudFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/ByteOrderMark.h"
#include "platform/RegularFile.h"
#include "viewer/DelimitedText.h"
#include "viewer/PcdFile.h"
#include "viewer/PlyFile.h"
#include "viewer/PointCloudFile.h"
#include "viewer/StlLoader.h"
#include "viewer/SurfaceFile.h"

namespace cli
{

namespace
{

std::string LowerExtension(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "scans.v2/cloud" has no extension, while
    // "a/Cloud.PLY" gives ".ply". The dot is part of the result, and only the last one counts.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

viewer::FileResult Failure(viewer::FileStatus status, std::string reason)
{
    viewer::FileResult r;
    r.Status = status;
    r.Reason = std::move(reason);
    return r;
}

} // namespace

// Counts the runs of non-blank characters in the first line, so "1.0 2.0 3.0 87" gives 4. The
// result is 0 both for a file that cannot be opened and for an empty first line. Whether the
// fields are numbers is not looked at.
int TextFirstLineFields(const std::string &path)
{
    platform::RegularFileOpen opened;
    std::FILE *file = platform::OpenRegularStream(path, opened);
    if (file == nullptr)
        return 0;
    // At most 255 bytes are read, so a longer first line is counted only as far as that.
    char line[256] = {};
    const std::size_t got = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    int fields = 0;
    bool inField = false;
    // Starts behind a byte order mark: followed by a blank, the mark would otherwise count as a
    // field of its own and turn three columns into four.
    for (std::size_t i = platform::ByteOrderMarkBytes(line, got);
         i < got && line[i] != '\n' && line[i] != '\r' && line[i] != '\0'; ++i) {
        const bool blank = line[i] == ' ' || line[i] == '\t';
        // A field is counted at its first character; inField keeps the rest of it from being
        // counted again.
        if (!blank && !inField)
            ++fields;
        inField = !blank;
    }
    return fields;
}

viewer::FileResult RefuseTextWithoutPoints(const std::string &path, long long points, const viewer::FileResult &read)
{
    const int fields = TextFirstLineFields(path);
    // Both signs are needed. A file that gave points is accepted despite an odd first line, and a
    // first line of 3 or 4 fields is accepted without points, in which case the loader's own
    // result stands. "hello world" with no points has 2 fields and is rejected.
    if (points == 0 && fields != 3 && fields != 4)
        return Failure(viewer::FileStatus::Rejected, "not a point-cloud text file (X Y Z or X Y Z I per line)");
    return read;
}

// Goes by the name alone and never opens the file, so it also serves outputs that do not exist
// yet.
FileKind KindOf(const std::string &path)
{
    const std::string ext = LowerExtension(path);
    if (ext == ".txt")
        return FileKind::Text;
    if (ext == ".sur")
        return FileKind::Surface;
    if (ext == ".stl")
        return FileKind::Stl;
    if (ext == ".ply")
        return FileKind::Ply;
    if (ext == ".pcd")
        return FileKind::Pcd;
    if (ext == ".csv")
        return FileKind::Delimited;
    return FileKind::Unknown;
}

// Has to agree with the kinds SaveCloud hands to a writer and with those CheckWritable lets pass;
// a new output format must be added in all three places.
bool Writable(FileKind kind)
{
    return kind == FileKind::Text || kind == FileKind::Surface || kind == FileKind::Ply || kind == FileKind::Pcd;
}

viewer::FileResult LoadCloud(CData3D &store, const std::string &path, CloudTraits &traits, FileKind kind)
{
    // Cleared first, so a load that fails early leaves nothing behind from a previous file.
    traits = {};
    switch (kind != FileKind::Unknown ? kind : KindOf(path)) {
    case FileKind::Text: {
        viewer::FileResult r = viewer::LoadPointCloudText(store, path);
        // DescribeFailure has no words of its own for Ignored, so the status is replaced by a
        // rejection that carries a reason.
        if (r.Status == viewer::FileStatus::Ignored)
            return Failure(viewer::FileStatus::Rejected, "a point-cloud text file must end in \".txt\"");
        if (!r.Ok())
            return r;
        // The loader does not report its columns here, so the first line is read again: four
        // fields mean intensities, three mean none.
        traits.HasIntensity = TextFirstLineFields(path) == 4;
        return RefuseTextWithoutPoints(path, store.amount_of_points, r);
    }
    case FileKind::Surface: {
        viewer::FileResult r = viewer::LoadSurfaceFile(store, path);
        traits.HasIntensity = true;
        // The store is asked about normals only after a successful load; after a failure it would
        // not describe this file.
        traits.HasNormals = r.Ok() && viewer::CloudHasNormals(store);
        return r;
    }
    case FileKind::Stl:
        traits.HasNormals = true;
        return viewer::LoadStlIntoStore(store, path);
    case FileKind::Ply: {
        viewer::PlyContents contents;
        viewer::FileResult r = viewer::LoadPly(store, path, &contents);
        traits.HasIntensity = contents.HasIntensity;
        traits.HasNormals = contents.HasNormals;
        return r;
    }
    case FileKind::Pcd: {
        viewer::PcdContents contents;
        viewer::FileResult r = viewer::LoadPcd(store, path, &contents);
        traits.HasIntensity = contents.HasIntensity;
        traits.HasNormals = contents.HasNormals;
        return r;
    }
    case FileKind::Delimited: {
        viewer::DelimitedContents contents;
        viewer::FileResult r = viewer::LoadDelimitedText(store, path, &contents);
        traits.HasIntensity = contents.HasIntensity;
        return r;
    }
    case FileKind::Unknown:
        break;
    }
    return Failure(viewer::FileStatus::Rejected, "unknown file kind (use .txt, .sur, .stl, .ply, .pcd or .csv)");
}

viewer::FileResult SaveCloud(CData3D &store, const std::string &path, const CloudSaveOptions &options)
{
    switch (KindOf(path)) {
    case FileKind::Text: {
        viewer::PointCloudSaveOptions text;
        text.SaveIntensity = options.Intensity;
        text.SaveInScannerCoordinates = options.SensorCoordinates;
        text.HeightRange = options.HeightRange;
        return viewer::SavePointCloudText(store, path, text);
    }
    case FileKind::Surface:
        // None of the options reach this writer, so intensity, normals and sensor coordinates
        // chosen by the caller make no difference to a .sur file.
        return viewer::SaveSurfaceFile(store, path);
    case FileKind::Ply: {
        viewer::PlySaveOptions ply;
        ply.WithIntensity = options.Intensity;
        ply.WithNormals = options.Normals;
        ply.SaveInScannerCoordinates = options.SensorCoordinates;
        ply.HeightRange = options.HeightRange;
        ply.Format = options.PlyAscii ? viewer::PlyFormat::Ascii : viewer::PlyFormat::BinaryLittleEndian;
        return viewer::SavePly(store, path, ply);
    }
    case FileKind::Pcd: {
        viewer::PcdSaveOptions pcd;
        pcd.WithIntensity = options.Intensity;
        pcd.WithNormals = options.Normals;
        pcd.SaveInScannerCoordinates = options.SensorCoordinates;
        pcd.HeightRange = options.HeightRange;
        return viewer::SavePcd(store, path, pcd);
    }
    case FileKind::Stl:
        return Failure(viewer::FileStatus::Rejected, "STL files can be read, not written");
    case FileKind::Delimited:
        return Failure(viewer::FileStatus::Rejected, "delimited text (.csv) files can be read, not written");
    case FileKind::Unknown:
        break;
    }
    return Failure(viewer::FileStatus::Rejected, "unknown output kind (use .txt, .sur, .ply or .pcd)");
}

CloudSummary Summarise(CData3D &store)
{
    CloudSummary s;
    // Held for the whole loop, so the count and the records belong to the same state of the store.
    std::lock_guard<std::mutex> guard(store.Lock());
    // The count is limited to the capacity, so the loop cannot run past the buffer whatever
    // amount_of_points says.
    const int n = std::clamp(store.amount_of_points, 0, store.capacity());
    for (int i = 0; i < n; ++i) {
        const PointRecord &r = store.points[i];
        // Records of intensity 0 do not count as points, so Points can be lower than
        // amount_of_points and such records do not stretch the ranges.
        if (r.intensity == 0)
            continue;
        // Records keep the height in y and the travel in z, files the other way round. A record
        // with x 1, y 5, z 2 is summed up as 1, 2, 5.
        const float v[3] = {r.x, r.z, r.y};
        for (int a = 0; a < 3; ++a) {
            // The first counted record sets both ends of every range, whatever they held before.
            // That is why Points is raised only at the end of the pass.
            if (s.Points == 0 || v[a] < s.Min[a])
                s.Min[a] = v[a];
            if (s.Points == 0 || v[a] > s.Max[a])
                s.Max[a] = v[a];
        }
        if (s.Points == 0 || r.intensity < s.MinIntensity)
            s.MinIntensity = r.intensity;
        if (s.Points == 0 || r.intensity > s.MaxIntensity)
            s.MaxIntensity = r.intensity;
        ++s.Points;
    }
    return s;
}

std::string DescribeFailure(const viewer::FileResult &result, const std::string &path, bool writing)
{
    std::string text = path + ": ";
    switch (result.Status) {
    case viewer::FileStatus::OpenFailed:
        text += writing ? "cannot write the file" : "cannot open the file";
        break;
    case viewer::FileStatus::WriteFailed:
        text += "cannot write the file";
        break;
    default:
        break;
    }
    if (!result.Reason.empty()) {
        if (result.Status == viewer::FileStatus::OpenFailed || result.Status == viewer::FileStatus::WriteFailed)
            text += " (" + result.Reason + ")";
        else
            text += result.Reason;
    }
    if (result.Line > 0)
        text += " (line " + std::to_string(result.Line) + ")";
    // A path or reason may contain line breaks; replacing them keeps each error on a single line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

} // namespace cli
