#include "viewer/PointCloudFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ByteOrderMark.h"
#include "platform/OwnThread.h"
#include "viewer/FileIO.h"

namespace viewer
{

using namespace fileio;

namespace
{

constexpr std::size_t MaxLineBytes = 4 * 330 + 16;
constexpr int FirstLineLimit = 255;
// Every stretch of a load asks whether to go on at least this often: a stretch of the smallest
// parallel file (4 MiB over at most 16 stretches) is asked several times.
constexpr std::ptrdiff_t PollEveryBytes = 64 << 10;

// A parsed point before it enters the store, packed: the staging memory is fresh and every byte of
// it costs a page clear.
#pragma pack(push, 1)
struct StagedPoint {
    float x, y, z;
    std::uint8_t intensity;
};
#pragma pack(pop)

} // namespace

int FormatFixed4(char *buf, double v)
{
    return static_cast<int>(WriteFixed4(buf, v) - buf);
}

namespace
{
template <typename Height>
char *WritePointLine(char *p, float x, float z, Height height, int intensity, bool withIntensity)
{
    p = WriteFixed4(p, x);
    std::memcpy(p, "   ", 3);
    p = WriteFixed4(p + 3, z);
    std::memcpy(p, "   ", 3);
    p = WriteFixed4(p + 3, height);
    if (withIntensity) {
        std::memcpy(p, "   ", 3);
        p = WriteInt(p + 3, intensity, 4);
    }
    *p++ = '\n';
    return p;
}
} // namespace

int FormatPointLine(char *buf, double x, double z, double height, int intensity, bool withIntensity)
{
    char *p = WriteFixed4(buf, x);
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

int FormatFixed4(char *buf, float v)
{
    return static_cast<int>(WriteFixed4(buf, v) - buf);
}

namespace
{
// The text files are recognised by ".txt" anywhere in the name, in any case ("scan.TXT").
bool NamesTextFile(const std::string &path)
{
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(".txt") != std::string::npos;
}
} // namespace

FileResult SavePointCloudText(CData3D &store, const std::string &path, const PointCloudSaveOptions &options,
                              const ProgressCallback &progress)
{
    if (!NamesTextFile(path))
        return Fail(FileStatus::Ignored, "The file name does not contain \".txt\".");
    int n;
    {
        std::lock_guard<std::mutex> guard(store.Lock());
        n = std::min(store.amount_of_points, store.capacity());
    }
    if (n < 1)
        return Fail(FileStatus::Rejected, NothingToSaveText);
    PointCloudTextWriter out(options);
    if (!out.Open(path))
        return Fail(FileStatus::OpenFailed, "The file could not be created.");
    std::vector<PointRecord> chunk(SaveChunk);
    for (int first = 0; first < n; first += SaveChunk) {
        const int count = fileio::CopyStoreChunk(store, first, std::min(SaveChunk, n - first), chunk.data());
        out.Write(chunk.data(), count);
        if (progress && !progress(first + count, n)) {
            out.Abandon();
            return Fail(FileStatus::Cancelled, "saving was cancelled");
        }
    }
    if (!out.Close())
        return Fail(FileStatus::WriteFailed, "The file could not be written completely.");
    FileResult result;
    result.Points = out.Written();
    return result;
}

namespace
{

// A value the store (floats) can hold as a finite number.
inline bool FitsFloat(double v)
{
    return std::isfinite(static_cast<float>(v));
}

// The end of the line at p: its LF, or a CR not followed by LF; null when the text ends first.
const char *FindLineEnd(const char *p, const char *end)
{
    for (; p < end; ++p) {
        if (*p == '\n')
            return p;
        if (*p == '\r' && (p + 1 == end || p[1] != '\n'))
            return p;
    }
    return nullptr;
}

// What parsing one stretch of the file found.
struct ParsedRange {
    FileResult Fault;       // Ok, or the first fault (line numbers local to the stretch)
    int Used = 0;           // staged records (points of intensity 0 are read, not staged)
    std::int64_t Lines = 0; // lines looked at
};

// Parses the lines of [begin, end) into at most room staged records: a point beyond them is a fault,
// told as a file with more points than a store of room records holds. keepGoing (may be empty) is
// asked every PollEveryBytes.
ParsedRange ParseRange(const char *begin, const char *end, int fields, StagedPoint *staged, int room,
                       const std::function<bool(const char *)> &keepGoing)
{
    ParsedRange r;
    std::int64_t line = 0;
    auto fault = [&](std::string what) {
        r.Fault = Fail(FileStatus::Rejected, std::move(what), line);
        return r;
    };
    auto store = [&](double a, double b, double c, long long intensity) {
        if (intensity == 0)
            return true;
        if (r.Used == room)
            return false;
        staged[r.Used++] = {static_cast<float>(a), static_cast<float>(c), static_cast<float>(b),
                            static_cast<std::uint8_t>(intensity)}; // intensity taken modulo 256
        return true;
    };
    const char *p = begin;
    const char *nextPoll = begin + std::min(PollEveryBytes, end - begin);
    while (p < end) {
        ++line;
        if (keepGoing && p >= nextPoll) {
            if (!keepGoing(p)) {
                r.Fault = Fail(FileStatus::Cancelled, "loading was cancelled");
                return r;
            }
            nextPoll = p + std::min(PollEveryBytes, end - p);
        }
        double a, b, c;
        long long intensity = 255;
        {
            // Common case first: a complete line of numbers ended by a line feed.
            const char *q = p;
            if (ParseDouble(q, end, a) && ParseDouble(q, end, b) && ParseDouble(q, end, c) &&
                (fields == 3 || (ParseInt(q, end, intensity) && intensity >= INT32_MIN && intensity <= INT32_MAX)) &&
                FitsFloat(a) && FitsFloat(b) && FitsFloat(c)) {
                q = SkipBlanks(q, end);
                const bool carriageReturn = q < end && *q == '\r';
                if (carriageReturn)
                    ++q;
                if (q < end && *q == '\n') {
                    if (!store(a, b, c, intensity))
                        return fault(MorePointsThanTheStoreHoldsText(room));
                    p = q + 1;
                    continue;
                }
                if (carriageReturn) { // a lone CR ends the line, as in old Mac files
                    if (!store(a, b, c, intensity))
                        return fault(MorePointsThanTheStoreHoldsText(room));
                    p = q;
                    continue;
                }
            }
        }
        // Anything else (blank line, last line, a fault) is looked at closely.
        const char *lineEnd = FindLineEnd(p, end);
        const bool terminated = lineEnd != nullptr;
        if (!lineEnd)
            lineEnd = end;
        const char *q = SkipBlanks(p, lineEnd);
        const char *contentEnd = lineEnd;
        if (contentEnd > q && contentEnd[-1] == '\r')
            --contentEnd;
        p = lineEnd < end ? lineEnd + 1 : end;
        if (SkipBlanks(q, contentEnd) == contentEnd)
            continue; // blank line: nothing to read
        if (!terminated)
            break; // the last line has no line end: the point is not stored
        intensity = 255;
        if (!ParseDouble(q, contentEnd, a) || !ParseDouble(q, contentEnd, b) || !ParseDouble(q, contentEnd, c))
            return fault("Expected " + std::to_string(fields) + " numbers, as on the first line.");
        if (fields == 4 && (!ParseInt(q, contentEnd, intensity) || intensity < INT32_MIN || intensity > INT32_MAX))
            return fault("The intensity (the fourth number) is not a whole number.");
        if (SkipBlanks(q, contentEnd) != contentEnd)
            return fault("There is more on the line than the " + std::to_string(fields) +
                         " numbers of the first line.");
        if (!FitsFloat(a) || !FitsFloat(b) || !FitsFloat(c))
            return fault("A coordinate is too large for a point (beyond about 3.4e38).");
        if (!store(a, b, c, intensity))
            return fault(MorePointsThanTheStoreHoldsText(room));
    }
    r.Lines = line;
    return r;
}

// The number of values on the first line: 3 or 4, else a fault for the operator.
FileResult FirstLineFields(const char *begin, const char *end, int &fields)
{
    // First line: up to a line feed, carriage return or NUL, shorter than 255 characters.
    const char *p = begin;
    while (p < end && *p != '\n' && *p != '\r' && *p != '\0' && p - begin < FirstLineLimit)
        ++p;
    if (p - begin >= FirstLineLimit)
        return Fail(FileStatus::Rejected, "The first line is 255 characters or longer; a point needs far fewer.", 1);
    if (p == end)
        return Fail(FileStatus::Rejected, "The file holds no complete line.", 1);
    fields = 0;
    for (const char *q = begin; q < p;) {
        q = SkipBlanks(q, p);
        if (q == p)
            break;
        ++fields;
        while (q < p && !IsBlank(*q))
            ++q;
    }
    if (fields != 3 && fields != 4)
        return Fail(FileStatus::Rejected,
                    "The first line holds " + std::to_string(fields) +
                        " values; a point cloud line holds 3 (x, travel, height) or 4 (with the intensity).",
                    1);
    return {};
}

} // namespace

FileResult LoadPointCloudText(CData3D &store, const std::string &path, const ProgressCallback &progress,
                              const TextLoadSplit &split)
{
    if (!NamesTextFile(path))
        return Fail(FileStatus::Ignored, "The file name does not contain \".txt\".");
    FileContents file;
    if (!file.Open(path))
        return file.OpenFailure(FileOpenErrorText);
    const char *const begin = file.data() + platform::ByteOrderMarkBytes(file.data(), file.size());
    const char *const end = file.data() + file.size();

    int fields = 0;
    if (FileResult first = FirstLineFields(begin, end, fields); !first.Ok())
        return first;

    const int capacity = store.capacity();
    if (capacity <= 0)
        return Fail(FileStatus::Rejected, NoStoreMemoryText);

    std::atomic<bool> cancelled{false};
    auto keepGoing = [&](const char *at) {
        if (progress && !progress(at - begin, end - begin))
            cancelled = true;
        return !cancelled.load();
    };

    // Big files are parsed in stretches on all cores, each into its own staging memory; the stretches
    // are joined in file order. Faults and files beyond the capacity take the one-stretch path, which
    // is the reference for what is read and where a fault lies.
    const unsigned cores = split.Stretches > 0 ? std::min<unsigned>(split.Stretches, StagingMemory::Regions)
                                               : std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    const int stretches = file.size() >= split.ParallelFromBytes ? static_cast<int>(cores) : 1;
    if (stretches > 1) {
        std::vector<const char *> bounds(stretches + 1, end);
        bounds[0] = begin;
        for (int k = 1; k < stretches; ++k) {
            const char *cut = std::max(bounds[k - 1], begin + file.size() / stretches * k);
            const char *nl = static_cast<const char *>(std::memchr(cut, '\n', static_cast<std::size_t>(end - cut)));
            bounds[k] = nl ? nl + 1 : end;
        }
        StagingMemory staging;
        std::vector<StagedPoint *> scratches(stretches);
        std::vector<ParsedRange> parsed(stretches);
        std::vector<int> room(stretches);
        bool ok = true;
        for (int k = 0; k < stretches; ++k) {
            // A point takes at least 6 bytes ("0 0 0\n"), which bounds the records of a stretch.
            const std::size_t bound = static_cast<std::size_t>(bounds[k + 1] - bounds[k]) / 6 + 2;
            room[k] = static_cast<int>(std::min<std::size_t>(bound, static_cast<std::size_t>(capacity)));
            scratches[k] = static_cast<StagedPoint *>(staging.Region(k, room[k] * sizeof(StagedPoint)));
            ok = ok && scratches[k] != nullptr;
        }
        if (ok) {
            std::vector<std::thread> helpers;
            auto parse = [&](int k) {
                auto poll = [&](const char *) { return !cancelled.load(); };
                parsed[k] = ParseRange(bounds[k], bounds[k + 1], fields, scratches[k], room[k],
                                       k == 0 ? std::function<bool(const char *)>(keepGoing)
                                              : std::function<bool(const char *)>(poll));
            };
            for (int k = 1; k < stretches; ++k)
                helpers.emplace_back([&parse, k] {
                    const platform::OwnThread self("text-load");
                    parse(k);
                });
            parse(0);
            for (auto &t : helpers)
                t.join();
            if (cancelled)
                return Fail(FileStatus::Cancelled, "loading was cancelled");
            std::int64_t total = 0;
            bool clean = true;
            for (const auto &r : parsed) {
                total += r.Used;
                clean = clean && r.Fault.Ok();
            }
            if (clean && total <= capacity) {
                {
                    std::lock_guard<std::mutex> guard(store.Lock());
                    store.reset_array();
                    PointRecord *points = store.points;
                    int index = 0;
                    for (int k = 0; k < stretches; ++k) {
                        const StagedPoint *staged = scratches[k];
                        for (int i = 0; i < parsed[k].Used; ++i, ++index) {
                            SetPointWithoutNormal(points[index], staged[i].x, staged[i].y, staged[i].z,
                                                  staged[i].intensity);
                        }
                    }
                    store.amount_of_points = index;
                }
                if (progress)
                    progress(end - begin, end - begin);
                FileResult result;
                result.Points = total;
                return result;
            }
        }
    }

    StagingMemory staging;
    auto *staged =
        static_cast<StagedPoint *>(staging.Region(0, static_cast<std::size_t>(capacity) * sizeof(StagedPoint)));
    if (!staged)
        return Fail(FileStatus::Rejected, NoReadMemoryText);
    ParsedRange r = ParseRange(begin, end, fields, staged, capacity, keepGoing);
    if (!r.Fault.Ok())
        return r.Fault;
    {
        std::lock_guard<std::mutex> guard(store.Lock());
        store.reset_array();
        PointRecord *points = store.points;
        for (int i = 0; i < r.Used; ++i) {
            SetPointWithoutNormal(points[i], staged[i].x, staged[i].y, staged[i].z, staged[i].intensity);
        }
        store.amount_of_points = r.Used;
    }
    if (progress)
        progress(end - begin, end - begin);
    FileResult result;
    result.Points = r.Used;
    return result;
}

namespace
{
// The end of the last complete line of [begin, end): after its LF, or after a lone CR that is not the
// last byte (which may be the first half of a CR LF in the next piece); null when there is none.
const char *LastLineEnd(const char *begin, const char *end)
{
    for (const char *p = end; p > begin; --p) {
        if (p[-1] == '\n')
            return p;
        if (p[-1] == '\r' && p < end && *p != '\n')
            return p;
    }
    return nullptr;
}

// Hands staged points on as store records, a block at a time.
bool HandOver(const StagedPoint *staged, int count, const RecordBatchSink &take)
{
    constexpr int Block = 4096;
    PointRecord records[Block];
    for (int first = 0; first < count; first += Block) {
        const int n = std::min(Block, count - first);
        for (int i = 0; i < n; ++i) {
            const StagedPoint &p = staged[first + i];
            SetPointWithoutNormal(records[i], p.x, p.y, p.z, p.intensity);
            records[i].r = records[i].g = records[i].b = 0;
        }
        if (!take(records, n))
            return false;
    }
    return true;
}
} // namespace

FileResult StreamPointCloudText(const std::string &path, const RecordBatchSink &take, const ProgressCallback &progress,
                                std::size_t pieceBytes)
{
    if (!NamesTextFile(path))
        return Fail(FileStatus::Ignored, "The file name does not contain \".txt\".");
    platform::RegularFileOpen opened;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(platform::OpenRegularStream(path, opened), &std::fclose);
    if (!file)
        return OpenStreamFailure(opened, FileOpenErrorText);
    std::int64_t total = 0;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        total = std::ftell(file.get());
        std::rewind(file.get());
    }
    pieceBytes = std::max<std::size_t>(pieceBytes, 2 * FirstLineLimit);
    // A point takes at least 6 bytes ("0 0 0\n"), which bounds the records of a piece.
    const std::size_t stagedRoom = pieceBytes / 6 + 2;
    std::vector<char> buffer(pieceBytes);
    std::vector<StagedPoint> staged(stagedRoom);

    std::size_t held = 0;
    std::int64_t consumed = 0, lineBase = 0, points = 0;
    int fields = 0;
    bool atEnd = false, first = true;
    bool cancelled = false;
    while (!atEnd || held > 0) {
        if (!atEnd) {
            const std::size_t got = std::fread(buffer.data() + held, 1, buffer.size() - held, file.get());
            held += got;
            if (held < buffer.size()) {
                if (std::ferror(file.get()))
                    return Fail(FileStatus::OpenFailed, "The file could not be read.");
                atEnd = true;
            }
        }
        const char *begin = buffer.data(), *end = begin + held;
        if (first) {
            begin += platform::ByteOrderMarkBytes(begin, held);
            if (FileResult check = FirstLineFields(begin, end, fields); !check.Ok())
                return check;
            first = false;
        }
        const char *stop = atEnd ? end : LastLineEnd(begin, end);
        if (stop == nullptr)
            return Fail(FileStatus::Rejected,
                        "A line is longer than " + std::to_string(pieceBytes >> 10) + " KiB; a point needs far fewer.",
                        lineBase + 1);
        auto keepGoing = [&](const char *at) {
            if (progress && !progress(consumed + (at - begin), total))
                cancelled = true;
            return !cancelled;
        };
        const ParsedRange r = ParseRange(begin, stop, fields, staged.data(), static_cast<int>(stagedRoom), keepGoing);
        if (!r.Fault.Ok()) {
            FileResult fault = r.Fault;
            if (fault.Line > 0)
                fault.Line += lineBase;
            return fault;
        }
        if (!HandOver(staged.data(), r.Used, take))
            return Fail(FileStatus::Cancelled, "loading was cancelled");
        points += r.Used;
        lineBase += r.Lines;
        consumed += stop - begin;
        held = static_cast<std::size_t>(end - stop);
        std::memmove(buffer.data(), stop, held);
        if (atEnd)
            break; // the last piece was parsed whole
    }
    if (progress)
        progress(total, total);
    FileResult result;
    result.Points = points;
    return result;
}

PointCloudTextWriter::PointCloudTextWriter(const PointCloudSaveOptions &options)
    : sensorCoordinates(options.SaveInScannerCoordinates && options.HeightRange > 0.0),
      withIntensity(options.SaveIntensity), heightRange(options.HeightRange)
{
}

PointCloudTextWriter::~PointCloudTextWriter() = default;

bool PointCloudTextWriter::Open(const std::string &path)
{
    out = std::make_unique<TextWriter>();
    return out->Open(path);
}

void PointCloudTextWriter::Write(const PointRecord *records, int count)
{
    for (int i = 0; i < count; ++i) {
        const PointRecord &r = records[i];
        if (r.intensity == 0)
            continue;
        char *p = out->Reserve(MaxLineBytes);
        if (sensorCoordinates)
            out->Commit(WritePointLine(p, r.x, r.z, heightRange - r.y, r.intensity, withIntensity));
        else
            out->Commit(WritePointLine(p, r.x, r.z, r.y, r.intensity, withIntensity));
        ++written;
    }
}

bool PointCloudTextWriter::Close()
{
    return out->Close();
}

void PointCloudTextWriter::Abandon()
{
    out->Abandon();
}

} // namespace viewer
