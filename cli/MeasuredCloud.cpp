/*
 * Reads the points of a file for measuring, in one of two ways. Text and PLY files first go
 * through Stream, which packs the positions into one large reserved array; a PLY that the
 * streaming reader leaves as Ignored, and the other kinds, go through LoadCloud into a CData3D
 * store. Whether store is set tells Positions and Points where the points are, so Load releases
 * both holders before it reads.
 */
#include "cli/MeasuredCloud.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "platform/LargeMemory.h"
#include "viewer/PlyFile.h"
#include "viewer/PointCloudFile.h"

namespace cli
{

namespace
{

// The shortest text line that holds a point ("0 0 0" and its line end): no file has more points than
// its size over this.
constexpr std::uintmax_t ShortestPointLine = 6;
constexpr std::size_t MostPositions = static_cast<std::size_t>(std::numeric_limits<int>::max());

viewer::FileResult Refused(std::string reason)
{
    viewer::FileResult r;
    r.Status = viewer::FileStatus::Rejected;
    r.Reason = std::move(reason);
    return r;
}

} // namespace

MeasuredCloud::~MeasuredCloud()
{
    Release();
}

void MeasuredCloud::Release()
{
    // Freeing needs the size that was allocated, so capacity is cleared only after this call.
    platform::FreeLarge(xyz, capacity * 3 * sizeof(float));
    xyz = nullptr;
    capacity = 0;
    count = 0;
    store.reset();
}

viewer::FileResult MeasuredCloud::Load(const std::string &path, FileKind kind)
{
    Release();
    const FileKind named = kind != FileKind::Unknown ? kind : KindOf(path);
    if (named == FileKind::Text || named == FileKind::Ply) {
        viewer::FileResult streamed = Stream(path, named);
        if (streamed.Status != viewer::FileStatus::Ignored)
            return streamed;
        Release(); // an ASCII PLY, or one with elements before its vertices: read whole below
    }
    store = std::make_unique<CData3D>();
    CloudTraits traits;
    return LoadCloud(*store, path, traits, kind);
}

viewer::FileResult MeasuredCloud::Stream(const std::string &path, FileKind kind)
{
    viewer::PlyContents contents;
    bool tooMany = false, noMemory = false;
    // Reserved address space for the most points the file can hold: pages cost memory only once written.
    const auto reserve = [&](std::size_t points) {
        // At least one point, so that an estimate of 0 still allocates; at most the int maximum,
        // so that count cannot overflow.
        capacity = std::clamp<std::size_t>(points, 1, MostPositions);
        xyz = static_cast<float *>(platform::AllocateLarge(capacity * 3 * sizeof(float)));
        return xyz != nullptr;
    };
    if (kind == FileKind::Text) {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(path, error);
        // The extra point covers a last line without a line end: the 5 bytes of "0 0 0" give 5 / 6
        // + 1 = 1 point.
        if (!error && !reserve(static_cast<std::size_t>(bytes / ShortestPointLine + 1)))
            return Refused("not enough memory for the points of the file");
    }
    const viewer::RecordBatchSink take = [&](const PointRecord *records, int n) {
        // A PLY is reserved at its first batch, from the vertex count in contents, because its
        // file size says little about the number of points.
        if (xyz == nullptr && !reserve(static_cast<std::size_t>(kind == FileKind::Ply ? contents.Vertices : 0)))
            return noMemory = true, false;
        for (int i = 0; i < n; ++i) {
            const PointRecord &r = records[i];
            // Records with intensity 0 hold no point, so count can end below the number of records
            // read.
            if (r.intensity == 0)
                continue;
            if (static_cast<std::size_t>(count) >= capacity)
                return tooMany = true, false;
            float *p = xyz + static_cast<std::size_t>(count) * 3;
            p[0] = r.x, p[1] = r.y, p[2] = r.z;
            ++count;
        }
        return true;
    };
    viewer::FileResult r =
        kind == FileKind::Text ? viewer::StreamPointCloudText(path, take) : viewer::StreamPly(path, take, &contents);
    // The flags come before the reader's status, so that a read broken off by the sink is reported
    // with its real reason.
    if (noMemory)
        return Refused("not enough memory for the points of the file");
    if (tooMany)
        return Refused("more points than the file's size or header allows, or than 2,147,483,647");
    if (r.Status == viewer::FileStatus::Ignored && kind == FileKind::Text)
        return Refused("a point-cloud text file must end in \".txt\"");
    if (r.Ok() && kind == FileKind::Text)
        r = RefuseTextWithoutPoints(path, count, r);
    if (r.Ok())
        r.Points = count;
    return r;
}

viewer::PointPositions MeasuredCloud::Positions() const
{
    if (store)
        return viewer::PointPositions::OfRecords(store->points,
                                                 std::clamp(store->amount_of_points, 0, store->capacity()));
    return viewer::PointPositions::OfXyz(xyz, count);
}

long long MeasuredCloud::Points() const
{
    // The store may hold records without a point, which Summarise leaves out; the array never took
    // them in.
    return store ? Summarise(*store).Points : count;
}

} // namespace cli
