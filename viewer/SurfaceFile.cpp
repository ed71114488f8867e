/*
 * Writes the store's points to a text file, one record per line, and reads such a file back into
 * the store. Saving takes the record count once, then copies, formats and writes the records chunk
 * by chunk. Loading parses the whole file into a scratch buffer and replaces the store's contents
 * under its lock only when every line has passed.
 */
#include "viewer/SurfaceFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ByteOrderMark.h"
#include "viewer/FileIO.h"

namespace viewer
{

using namespace fileio;

namespace
{

// FormatSurfaceLine checks no bounds, so this must cover the longest line. Besides the six numbers
// it needs 22 bytes, which the 64 cover: 18 for separators, up to 3 intensity digits and the line
// feed.
constexpr std::size_t MaxLineBytes = 6 * 330 + 64;

char *FormatSurfaceLine(char *p, const PointRecord &r)
{
    const float values[6] = {r.x, r.y, r.z, r.nx, r.ny, r.nz}; // floats: the exact integer path applies
    for (float v : values) {
        p = WriteFixed4(p, v);
        std::memcpy(p, "   ", 3);
        p += 3;
    }
    p = WriteInt(p, r.intensity, 1);
    *p++ = '\n';
    return p;
}

} // namespace

FileResult SaveSurfaceFile(CData3D &store, const std::string &path, const ProgressCallback &progress)
{
    TextWriter out;
    if (!out.Open(path))
        return Fail(FileStatus::OpenFailed, SurfaceWriteErrorText);
    int n;
    {
        // The guard ends with this block, so it is not held while lines are formatted or progress
        // is called.
        std::lock_guard<std::mutex> guard(store.Lock());
        n = store.amount_of_points;
    }
    if (n < 3) {
        out.Abandon(); // an existing file keeps its surface
        return Fail(FileStatus::Rejected, SurfaceTooSmallText);
    }
    std::vector<PointRecord> chunk(SaveChunk);
    for (int first = 0; first < n; first += SaveChunk) {
        const int count = fileio::CopyStoreChunk(store, first, std::min(SaveChunk, n - first), chunk.data());
        for (int i = 0; i < count; ++i) {
            char *p = out.Reserve(MaxLineBytes);
            out.Commit(FormatSurfaceLine(p, chunk[i]));
        }
        if (progress && !progress(first + count, n)) {
            out.Abandon();
            return Fail(FileStatus::Cancelled, "saving was cancelled");
        }
    }
    // Reserve and Commit report nothing in the loop above, so this is where a failed write becomes
    // an error.
    if (!out.Close())
        return Fail(FileStatus::WriteFailed, SurfaceWriteErrorText);
    FileResult result;
    result.Points = n;
    return result;
}

FileResult LoadSurfaceFile(CData3D &store, const std::string &path, const ProgressCallback &progress)
{
    FileContents file;
    if (!file.Open(path))
        return file.OpenFailure(SurfaceOpenErrorText);
    const int capacity = store.capacity();
    if (capacity <= 0)
        return Fail(FileStatus::Rejected, NoStoreMemoryText);
    // Staging room for a full store, so that a bad line or a cancel can return without having
    // touched the store.
    ScratchBuffer scratch(static_cast<std::size_t>(capacity) * sizeof(PointRecord));
    if (!scratch.ok())
        return Fail(FileStatus::Rejected, NoReadMemoryText);
    auto *staged = static_cast<PointRecord *>(scratch.data());

    const char *const begin = file.data();
    const char *const end = begin + file.size();
    const char *p = begin + platform::ByteOrderMarkBytes(begin, file.size());
    int j = 0;
    std::int64_t line = 0;
    while (p < end) {
        // Counted before blank lines are skipped, so an error's line number matches what a text
        // editor shows.
        ++line;
        const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!lineEnd)
            lineEnd = end;
        const char *contentEnd = lineEnd;
        if (contentEnd > p && contentEnd[-1] == '\r')
            --contentEnd;
        const char *q = SkipBlanks(p, contentEnd);
        // Moves on before parsing, so the blank-line skip cannot loop forever and progress counts
        // this line as read.
        p = lineEnd < end ? lineEnd + 1 : end;
        if (q == contentEnd)
            continue; // blank line
        float v[6];
        long long intensity = 0;
        for (float &f : v) {
            if (!ParseFloat(q, contentEnd, f))
                return Fail(FileStatus::Rejected,
                            "Expected 6 numbers (position and normal) and an intensity on the line.", line);
        }
        if (!ParseInt(q, contentEnd, intensity))
            return Fail(FileStatus::Rejected, "The intensity (the seventh value) is missing or not a whole number.",
                        line);
        if (SkipBlanks(q, contentEnd) != contentEnd)
            return Fail(FileStatus::Rejected, "There is more on the line than its 7 values.", line);
        // Tested only once a record has parsed: blank lines after the last record that fits are
        // still accepted.
        if (j == capacity)
            return Fail(FileStatus::Rejected, MorePointsThanTheStoreHoldsText(capacity), line);
        PointRecord &r = staged[j++];
        r.x = v[0], r.y = v[1], r.z = v[2], r.nx = v[3], r.ny = v[4], r.nz = v[5];
        // For example, 256 becomes 0, 300 becomes 44 and -1 becomes 255.
        r.intensity = static_cast<std::uint8_t>(intensity); // read as an unsigned byte: modulo 256
        if (progress && line % ProgressEvery == 0 && !progress(p - begin, end - begin))
            return Fail(FileStatus::Cancelled, "loading was cancelled");
    }

    {
        std::lock_guard<std::mutex> guard(store.Lock());
        store.reset_array();
        PointRecord *points = store.points;
        for (int i = 0; i < j; ++i) {
            const PointRecord &s = staged[i];
            PointRecord &r = points[i];
            r.x = s.x, r.y = s.y, r.z = s.z, r.nx = s.nx, r.ny = s.ny, r.nz = s.nz;
            r.intensity = s.intensity;
        }
        store.amount_of_points = j;
        store.surface_generated = true;
    }
    // The answer is ignored because the store is already replaced and there is nothing left to
    // cancel.
    if (progress)
        progress(end - begin, end - begin);
    FileResult result;
    result.Points = j;
    return result;
}

} // namespace viewer
