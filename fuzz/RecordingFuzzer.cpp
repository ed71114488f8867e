// Raw recordings: any bytes open or are refused with a reason; an opened file reads up to its end or
// its first damage, seeks back to every record it read, and what it read writes and reads back the same.
// Each input also runs with its header and frame CRCs made right, so that mutations reach the payload
// checks behind them instead of stopping at the CRC.
#include "fuzz/FuzzFile.h"
#include "recording/RecordingReader.h"
#include "recording/RecordingWriter.h"
#include "replay/RecordStackers.h"
#include "replay/ReplayPlayer.h"
#include "viewer/CloudSession.h"
#include "viewer/ViewSettings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace recording;

namespace
{

template <typename T> bool SameBits(const std::vector<T> &a, const std::vector<T> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool Same(const RecordData &a, const RecordData &b)
{
    if (a.index() != b.index())
        return false;
    if (const auto *p = std::get_if<ProfileRecord>(&a)) {
        const auto &q = std::get<ProfileRecord>(b);
        return p->timeUs == q.timeUs && p->encoder == q.encoder && p->state == q.state && SameBits(p->xz, q.xz) &&
               p->intensity == q.intensity;
    }
    if (const auto *s = std::get_if<ScanRecord>(&a)) {
        const auto &t = std::get<ScanRecord>(b);
        return s->timeUs == t.timeUs && s->width == t.width && s->height == t.height && SameBits(s->points, t.points) &&
               s->intensity == t.intensity;
    }
    const auto &n = std::get<NoteRecord>(a);
    const auto &m = std::get<NoteRecord>(b);
    return n.timeUs == m.timeUs && n.text == m.text;
}

bool Push(RecordingWriter &w, const RecordData &r)
{
    if (const auto *p = std::get_if<ProfileRecord>(&r))
        return w.PushProfile(p->timeUs, p->encoder, p->state, p->xz.data(), p->intensity.data(),
                             static_cast<std::uint32_t>(p->xz.size()));
    if (const auto *s = std::get_if<ScanRecord>(&r))
        return w.PushScan(s->timeUs, s->width, s->height, s->points.data(), s->intensity.data());
    const auto &n = std::get<NoteRecord>(r);
    return w.PushNote(n.timeUs, n.text);
}

// Rewrites the header CRC and the CRC of every frame that fits into the bytes.
void MakeCrcsRight(std::vector<std::uint8_t> &bytes)
{
    if (bytes.size() < HeaderFixedBytes)
        return;
    const std::uint64_t headerLength = GetU32(bytes.data() + 12);
    if (headerLength < 4 || headerLength > bytes.size())
        return;
    PutU32(bytes.data() + headerLength - 4, Crc32(bytes.data(), headerLength - 4));
    std::uint64_t at = headerLength;
    while (bytes.size() - at >= FrameBytes) {
        const std::uint64_t length = GetU32(bytes.data() + at + 4);
        if (length > bytes.size() - at - FrameBytes)
            return;
        PutU32(bytes.data() + at + 8, FrameCrc(bytes.data() + at, bytes.data() + at + FrameBytes, length));
        at += FrameBytes + length;
    }
}

void Check(const std::uint8_t *data, std::size_t size);

// The cloud of the replays: a real store and appender; the 2D slots must stay within the packet's.
class FuzzCloud : public pointstream::IStreamSink
{
public:
    FuzzCloud() { cloud.SetViewOpen(true); }
    bool TakesProfiles() override { return true; }
    void SetHeightRange(double zEnd) override { cloud.Appender.HeightRange = zEnd; }
    void AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *intensity, double distance) override
    {
        cloud.Append(xz, intensity, distance);
    }
    void AppendAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *intensity, int count) override
    {
        cloud.AppendRotary(xz, intensity, count);
    }
    void ClearCloud() override { cloud.Appender.Delete3DObject(); }
    void PutInto2DSlot(const std::complex<double> *, int slot) override
    {
        if (slot < 0 || slot >= static_cast<int>(pointstream::MaxProfilesPerPacket))
            __builtin_trap();
    }
    void Set2DSlotCount(int) override {}

    CData3D store{1 << 18};
    viewer::ViewSettings settings;
    viewer::CloudSession cloud{store, settings};
};

// Whatever source a file names, the stackers of all three take its records without harm.
void ReplayThroughEveryStacker(const std::vector<RecordData> &records)
{
    static FuzzCloud target;
    static acquisition::SteppingControls controls;
    const replay::ProfileReplayLinks links{.Controls = &controls, .Stepping = &target.settings, .Sink = &target};
    replay::ProfileSensorStacker profiles(links, 100.0);
    replay::StreamStacker stream(links, &target);
    replay::ScanStacker scans(
        target.store, 300.0, [surface = records.size() % 2 == 0] { return surface; }, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        controls.UseEncoder = pass == 0;
        for (const RecordData &record : records) {
            replay::Deliver(record, profiles);
            replay::Deliver(record, stream);
            replay::Deliver(record, scans);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Check(data, size);
    std::vector<std::uint8_t> fixed(data, data + size);
    MakeCrcsRight(fixed);
    if (fixed.size() > 0 && std::memcmp(fixed.data(), data, size) != 0)
        Check(fixed.data(), fixed.size());
    return 0;
}

namespace
{

void Check(const std::uint8_t *data, std::size_t size)
{
    RecordingReader reader;
    if (!reader.OpenMemory(data, size)) {
        if (reader.Error().empty())
            __builtin_trap();
        return;
    }
    std::vector<RecordData> records;
    RecordData r;
    while (reader.Next(r))
        records.push_back(r);
    const ReadStop stop = reader.Stop();
    if (stop.Damaged != !stop.Reason.empty() ||
        (stop.Damaged && (stop.Offset >= size || stop.RecordsRead != records.size())))
        __builtin_trap();
    const std::uint64_t count = reader.CountRecords();
    // Without an index the scan ends where the sequential read ended; with one, damage may hide later records.
    if (count < records.size() || (!reader.HasFileIndex() && count != records.size()) ||
        (!stop.Damaged && count != records.size()))
        __builtin_trap();
    for (std::size_t i = records.size(); i-- > 0;) {
        if (!reader.Seek(i) || !reader.Next(r) || !Same(r, records[i]))
            __builtin_trap();
    }
    if (reader.Seek(count) || reader.RecordAtTime(static_cast<std::int64_t>(size)) > count)
        __builtin_trap();

    ReplayThroughEveryStacker(records);

    // Notes in the file keep their text; the writer adds no notes of its own here.
    const RecordingHeader header = reader.Header();
    const std::string path = fuzzing::WriteFuzzFile(nullptr, 0, ".ldzrec");
    {
        RecordingWriter writer;
        if (!writer.Open(path, header))
            __builtin_trap();
        for (const RecordData &record : records)
            if (!Push(writer, record))
                __builtin_trap();
        if (!writer.Close())
            __builtin_trap();
    }
    RecordingReader again;
    if (!again.Open(path) || !again.HasFileIndex() || again.Header().sensorInfo != header.sensorInfo ||
        again.Header().settings != header.settings || again.Header().startTimeUs != header.startTimeUs ||
        again.Header().source != header.source)
        __builtin_trap();
    for (const RecordData &record : records)
        if (!again.Next(r) || !Same(r, record))
            __builtin_trap();
    if (again.Next(r) || again.Stop().Damaged)
        __builtin_trap();
    std::remove(path.c_str());
}

} // namespace
