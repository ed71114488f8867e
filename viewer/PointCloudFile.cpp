#include "viewer/PointCloudFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "viewer/FileIO.h"

namespace viewer {

using namespace fileio;

namespace {

constexpr int SaveChunk = 16384;  // records copied out of the store per lock
constexpr std::size_t MaxLineBytes = 4 * 330 + 16;
constexpr int FirstLineLimit = 255;
constexpr std::int64_t ProgressEveryLines = 1 << 18;

// A parsed point before it enters the store.
struct StagedPoint {
    float x, y, z;
    std::uint8_t intensity;
};

FileResult Fail(FileStatus status, std::string reason, std::int64_t line = 0)
{
    FileResult r;
    r.Status = status;
    r.Reason = std::move(reason);
    r.Line = line;
    return r;
}

}  // namespace

int FormatFixed4(char* buf, double v) { return static_cast<int>(WriteFixed4(buf, v) - buf); }

int FormatPointLine(char* buf, double x, double z, double height, int intensity, bool withIntensity)
{
    char* p = WriteFixed4(buf, x);
    std::memcpy(p, "   ", 3);
    p = WriteFixed4(p + 3, z);
    std::memcpy(p, "   ", 3);
    p = WriteFixed4(p + 3, height);
    if (withIntensity) {
        std::memcpy(p, "   ", 3);
        p = WriteInt(p + 3, intensity, 4);
    }
    *p++ = '\n';
    return static_cast<int>(p - buf);
}

FileResult SavePointCloudText(CData3D& store, const std::string& path, const PointCloudSaveOptions& options,
                              const ProgressCallback& progress)
{
    if (path.find(".txt") == std::string::npos)
        return Fail(FileStatus::Ignored, "the file name does not contain \".txt\"");
    TextWriter out;
    if (!out.Open(path))
        return Fail(FileStatus::OpenFailed, "the file could not be created");

    int n;
    {
        std::lock_guard<std::mutex> guard(store.Lock());
        n = store.amount_of_points;
        if (n < 1)
            n = store.capacity();  // an empty store: every record still in memory is examined
    }
    const bool sensorCoordinates = options.SaveInScannerCoordinates && options.HeightRange > 0.0;
    std::vector<PointRecord> chunk(SaveChunk);
    std::int64_t written = 0;
    for (int first = 0; first < n; first += SaveChunk) {
        int count = std::min(SaveChunk, n - first);
        {
            // Copy out under the lock, format outside it, so appends are held up only briefly.
            std::lock_guard<std::mutex> guard(store.Lock());
            count = std::clamp(std::min(count, store.capacity() - first), 0, SaveChunk);
            if (count > 0)
                std::memcpy(chunk.data(), store.points + first, count * sizeof(PointRecord));
        }
        for (int i = 0; i < count; ++i) {
            const PointRecord& r = chunk[i];
            if (r.intensity == 0)
                continue;
            const double height = sensorCoordinates ? options.HeightRange - r.y : r.y;
            char* p = out.Reserve(MaxLineBytes);
            out.Commit(p + FormatPointLine(p, r.x, r.z, height, r.intensity, options.SaveIntensity));
            ++written;
        }
        if (progress && !progress(first + count, n)) {
            out.Abandon(path);
            return Fail(FileStatus::Cancelled, "saving was cancelled");
        }
    }
    if (!out.Close())
        return Fail(FileStatus::WriteFailed, "the file could not be written completely");
    FileResult result;
    result.Points = written;
    return result;
}

FileResult LoadPointCloudText(CData3D& store, const std::string& path, const ProgressCallback& progress)
{
    if (path.find(".txt") == std::string::npos)
        return Fail(FileStatus::Ignored, "the file name does not contain \".txt\"");
    MappedFile file;
    if (!file.Open(path))
        return Fail(FileStatus::OpenFailed, "the file could not be opened");
    const char* const begin = file.data();
    const char* const end = begin + file.size();

    // First line: up to a line feed, carriage return or NUL, shorter than 255 characters.
    const char* p = begin;
    while (p < end && *p != '\n' && *p != '\r' && *p != '\0' && p - begin < FirstLineLimit)
        ++p;
    if (p - begin >= FirstLineLimit)
        return Fail(FileStatus::Rejected, "the first line is 255 characters or longer", 1);
    if (p == end)
        return Fail(FileStatus::Rejected, "the first line has no line end", 1);
    int fields = 0;
    for (const char* q = begin; q < p;) {
        q = SkipBlanks(q, p);
        if (q == p)
            break;
        ++fields;
        while (q < p && !IsBlank(*q))
            ++q;
    }
    if (fields != 3 && fields != 4)
        return Fail(FileStatus::Rejected,
                    "the first line holds " + std::to_string(fields) + " fields instead of 3 or 4", 1);

    const int capacity = store.capacity();
    if (capacity <= 0)
        return Fail(FileStatus::Rejected, "the point store has no memory");
    ScratchBuffer scratch(static_cast<std::size_t>(capacity) * sizeof(StagedPoint));
    if (!scratch.ok())
        return Fail(FileStatus::Rejected, "not enough memory to read the file");
    auto* staged = static_cast<StagedPoint*>(scratch.data());

    int j = 0;              // next record, as the store will count it
    int usedRecords = 0;    // records holding data (the last may lie beyond j at capacity)
    std::int64_t reads = 0; // points read, at most the capacity
    std::int64_t line = 0;
    p = begin;
    while (p < end && reads < capacity) {
        ++line;
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const bool terminated = lineEnd != nullptr || (end > p && end[-1] == '\r');
        if (!lineEnd)
            lineEnd = end;
        const char* q = SkipBlanks(p, lineEnd);
        const char* contentEnd = lineEnd;
        if (contentEnd > q && contentEnd[-1] == '\r')
            --contentEnd;
        if (SkipBlanks(q, contentEnd) == contentEnd) {  // blank line: nothing to read
            p = lineEnd < end ? lineEnd + 1 : end;
            continue;
        }
        if (!terminated)
            break;  // the last line has no line end: the point is not stored
        double a, b, c;
        long long intensity = 255;
        if (!ParseDouble(q, contentEnd, a) || !ParseDouble(q, contentEnd, b) || !ParseDouble(q, contentEnd, c))
            return Fail(FileStatus::Rejected, "line " + std::to_string(line) + ": expected " +
                                                  std::to_string(fields) + " finite numbers", line);
        if (fields == 4 && (!ParseInt(q, contentEnd, intensity) || intensity < INT32_MIN || intensity > INT32_MAX))
            return Fail(FileStatus::Rejected, "line " + std::to_string(line) + ": the intensity is not an integer",
                        line);
        if (SkipBlanks(q, contentEnd) != contentEnd)
            return Fail(FileStatus::Rejected,
                        "line " + std::to_string(line) + ": unexpected text after " + std::to_string(fields) +
                            " fields",
                        line);
        ++reads;
        if (intensity != 0) {
            staged[j] = {static_cast<float>(a), static_cast<float>(c), static_cast<float>(b),
                         static_cast<std::uint8_t>(intensity)};
            usedRecords = std::max(usedRecords, j + 1);
            if (j < capacity - 1)
                ++j;  // at capacity the last record is overwritten
        }
        p = lineEnd < end ? lineEnd + 1 : end;
        if (progress && line % ProgressEveryLines == 0 && !progress(p - begin, end - begin))
            return Fail(FileStatus::Cancelled, "loading was cancelled");
    }

    {
        std::lock_guard<std::mutex> guard(store.Lock());
        store.reset_array();
        PointRecord* points = store.points;
        for (int i = 0; i < usedRecords; ++i) {
            points[i].x = staged[i].x;
            points[i].y = staged[i].y;
            points[i].z = staged[i].z;
            points[i].intensity = staged[i].intensity;
        }
        store.amount_of_points = j;
    }
    if (progress)
        progress(end - begin, end - begin);
    FileResult result;
    result.Points = j;
    return result;
}

}  // namespace viewer
