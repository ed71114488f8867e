// The raw recording: exact round trips, files cut or damaged anywhere, the version rules, and a
// writer whose disk stalls while the acquisition keeps pushing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recording/RecordingFormat.h"
#include "recording/RecordingReader.h"
#include "recording/RecordingWriter.h"

using namespace recording;

namespace
{

// Each instance owns its own fresh directory and deletes it with everything in it at the end of
// the scope, so an ASSERT that returns early still cleans up. Pass it by reference: a copy would
// hold the same path and remove the directory a second time, while the first owner still uses it.
// The forked children leave through _exit or a signal, which run no destructor, so only the parent
// removes the files.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal. The returned pointer leads into this array, and the
        // assignment to the string copies the name before the array goes away.
        char pattern[] = "/tmp/lumetra-recording-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string File(const std::string &name) const { return path + "/" + name; }

private:
    std::string path;
};

// A file that cannot be opened gives an empty vector, because the stream iterators then meet the
// end at once.
std::vector<std::uint8_t> ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the same header on every call. WriteClosed counts on that when it encodes the header a
// second time just to learn its length, and the tests compare against fresh calls instead of
// keeping a copy.
RecordingHeader TestHeader()
{
    RecordingHeader h;
    h.source = SourceKind::PointStream;
    h.startTimeUs = 1'797'000'000'123'456;
    h.sensorInfo = "Sensor Ä-42, serial 0815";
    h.settings = "ExposureTime=120\nEncoderFactor=0.005\n";
    return h;
}

// Values whose bits must survive: signed zero, infinities, a NaN payload, a subnormal.
ProfileRecord MakeProfile(int n, std::uint32_t count)
{
    ProfileRecord p;
    // AppendClose repeats this formula for the time stamps of its index entries, and the time
    // lookups in the round trip test use its results, so a change here has to be made there too.
    p.timeUs = 1000 * n + 7;
    // The magnitude lies above the 32-bit range and the sign alternates with n: 0 gives 2^40, 1
    // gives -2^40 + 1. An encoder value cut to 32 bits or stripped of its sign would show.
    p.encoder = (n % 2 ? -1 : 1) * (std::int64_t{1} << 40) + n;
    p.state = 0x80000003u ^ static_cast<std::uint32_t>(n);
    const double specials[] = {-0.0, std::numeric_limits<double>::infinity(), std::nan("0x5a5a"),
                               std::numeric_limits<double>::denorm_min()};
    for (std::uint32_t i = 0; i < count; ++i) {
        // The first four points take the special values, so a profile with fewer points carries
        // only some of them: MakeProfile(4, 3) has no subnormal, while MakeProfile(0, 5) has all
        // four and one ordinary point.
        const double x = i < 4 ? specials[i] : -20.0 + 0.01 * i + n;
        p.xz.emplace_back(x, 100.0 / (i + 1) + n);
        // The cast wraps at 256: with n = 0, point 36 gets 252 and point 37 gets 259 - 256 = 3.
        p.intensity.push_back(static_cast<std::uint8_t>(i * 7 + n));
    }
    return p;
}

ScanRecord MakeScan(int n, std::uint32_t width, std::uint32_t height)
{
    ScanRecord s;
    s.timeUs = 1000 * n + 3;
    s.width = width;
    s.height = height;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        s.points.push_back({0.5f * i, -0.25f * i + n, i % 3 == 0 ? -1.0f : 300.0f + i});
        // Multiplying by 257 puts the same value into both bytes for i below 256, so 255 gives
        // 65535. From 256 on the remainder makes the bytes differ: 256 gives 65792 - 65536 = 256.
        s.intensity.push_back(static_cast<std::uint16_t>(i * 257 % 65536));
    }
    return s;
}

// Picks the writer call by the alternative the variant holds and returns the writer's answer. The
// dropped count of a note is not handed over, since PushNote takes only time and text, so a note
// meant for a round trip must have dropped = 0, as the one in SmallSet has.
bool Push(RecordingWriter &w, const RecordData &r)
{
    if (const auto *p = std::get_if<ProfileRecord>(&r))
        return w.PushProfile(p->timeUs, p->encoder, p->state, p->xz.data(), p->intensity.data(),
                             static_cast<std::uint32_t>(p->xz.size()));
    if (const auto *s = std::get_if<ScanRecord>(&r))
        return w.PushScan(s->timeUs, s->width, s->height, s->points.data(), s->intensity.data());
    const auto &note = std::get<NoteRecord>(r);
    return w.PushNote(note.timeUs, note.text);
}

// Bitwise equality, so NaN payloads and signed zeros count.
template <typename T> bool SameBits(const std::vector<T> &a, const std::vector<T> &b)
{
    // The sizes are compared first so that memcmp stays within both buffers, and empty vectors
    // skip it because their data() may be null. Comparing the elements with == would fail on a NaN
    // that was kept exactly.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void ExpectSame(const RecordData &expected, const RecordData &actual, const std::string &where)
{
    SCOPED_TRACE(where);
    // The std::get calls below would throw if the alternatives differed. The ASSERT returns from
    // this helper only, so the calling test goes on to its next record.
    ASSERT_EQ(expected.index(), actual.index());
    if (const auto *e = std::get_if<ProfileRecord>(&expected)) {
        const auto &a = std::get<ProfileRecord>(actual);
        EXPECT_EQ(e->timeUs, a.timeUs);
        EXPECT_EQ(e->encoder, a.encoder);
        EXPECT_EQ(e->state, a.state);
        EXPECT_TRUE(SameBits(e->xz, a.xz));
        EXPECT_EQ(e->intensity, a.intensity);
    } else if (const auto *s = std::get_if<ScanRecord>(&expected)) {
        const auto &a = std::get<ScanRecord>(actual);
        EXPECT_EQ(s->timeUs, a.timeUs);
        EXPECT_EQ(s->width, a.width);
        EXPECT_EQ(s->height, a.height);
        EXPECT_TRUE(SameBits(s->points, a.points));
        EXPECT_EQ(s->intensity, a.intensity);
    } else {
        const auto &n = std::get<NoteRecord>(expected);
        const auto &a = std::get<NoteRecord>(actual);
        EXPECT_EQ(n.timeUs, a.timeUs);
        EXPECT_EQ(n.dropped, a.dropped);
        EXPECT_EQ(n.text, a.text);
    }
}

// Reads from the reader's present position, not from the start, so callers seek to 0 first if they
// have moved. Next returns false at a clean end as well as at damage; only Stop() tells the two
// apart.
std::vector<RecordData> ReadAll(RecordingReader &reader)
{
    std::vector<RecordData> records;
    RecordData r;
    while (reader.Next(r))
        records.push_back(r);
    return records;
}

// Small on purpose of speed: the cut and flip tests reopen the file for every one of its bytes. It
// still holds each kind of record and a profile without points, and its time stamps rise: 7, 1007,
// 2003, 3000, 4007.
std::vector<RecordData> SmallSet()
{
    return {MakeProfile(0, 5), MakeProfile(1, 0), MakeScan(2, 2, 2), NoteRecord{3000, 0, "marker"}, MakeProfile(4, 3)};
}

// The size without the frame, worked out from the record and not read from the file, which gives
// the tests record offsets that do not depend on the reader they check.
std::uint64_t PayloadBytes(const RecordData &r)
{
    if (const auto *p = std::get_if<ProfileRecord>(&r))
        return ProfilePayloadBytes(static_cast<std::uint32_t>(p->xz.size()));
    if (const auto *s = std::get_if<ScanRecord>(&r))
        return ScanPayloadBytes(s->points.size());
    return NotePayloadBytes(std::get<NoteRecord>(r).text.size());
}

// A closed file with `records`, its bytes, and where each record's frame begins (the index and end
// records last).
struct Written {
    std::vector<std::uint8_t> bytes;
    std::uint64_t headerBytes = 0;
    // For n records this holds n + 2 rising offsets. Frame i therefore ends at starts[i + 1] for
    // all but the end record, starts[n] is the index, and back() is the end record.
    std::vector<std::uint64_t> starts;
};

// Uses EXPECT throughout, because the ASSERT macros need a function that returns void. The offsets
// are right only if no push was dropped, since the writer would put a note into the file for the
// gap and shift what follows.
Written WriteClosed(const TempDir &dir, const std::vector<RecordData> &records)
{
    const std::string path = dir.File("closed.ldzrec");
    RecordingWriter writer;
    EXPECT_TRUE(writer.Open(path, TestHeader()));
    for (const RecordData &r : records)
        EXPECT_TRUE(Push(writer, r));
    // The bytes may be read only after this: until Close() returns, records can still wait in the
    // writer's queue, and the index and end record are not there yet.
    EXPECT_TRUE(writer.Close());
    Written w;
    w.bytes = ReadFileBytes(path);
    std::vector<std::uint8_t> header;
    EncodeHeader(TestHeader(), header);
    w.headerBytes = header.size();
    std::uint64_t at = w.headerBytes;
    for (const RecordData &r : records) {
        w.starts.push_back(at);
        at += FrameBytes + PayloadBytes(r);
    }
    w.starts.push_back(at);                            // index
    // Counted back from the end of the file, so the size of the index need not be known here.
    w.starts.push_back(w.bytes.size() - TrailerBytes); // end record
    return w;
}

} // namespace

TEST(Recording, Crc32MatchesABitwiseCrcAtEveryLengthAndSplit)
{
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u); // the IEEE check value
    std::vector<std::uint8_t> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 151 + 17);
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        // The register starts with all ones and is complemented at the end, so length 0 expects
        // ~0xFFFFFFFF = 0.
        std::uint32_t bitwise = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < length; ++i) {
            bitwise ^= bytes[i];
            // 0u - (bitwise & 1u) is all ones if the lowest bit is set and zero if not, so the
            // polynomial is applied only when a one is shifted out.
            for (int k = 0; k < 8; ++k)
                bitwise = (bitwise >> 1) ^ (0xEDB88320u & (0u - (bitwise & 1u)));
        }
        ASSERT_EQ(Crc32(bytes.data(), length), ~bitwise) << length;
        // The third argument carries on from an earlier CRC: the CRC of the head, fed into the
        // call for the tail, must equal the CRC of the whole. Splits 0 and length cover an empty
        // head and an empty tail.
        for (std::size_t split = 0; split <= length; ++split)
            ASSERT_EQ(Crc32(bytes.data() + split, length - split, Crc32(bytes.data(), split)), ~bitwise) << split;
    }
}

TEST(Recording, RoundTripKeepsEveryBitAndSeeksWithAndWithoutTheIndex)
{
    TempDir dir;
    std::vector<RecordData> records = SmallSet();
    records.push_back(MakeProfile(5, 4096));
    records.push_back(MakeScan(6, 640, 480));
    const Written w = WriteClosed(dir, records);
    // Without the end record the reader must find the same records by scanning.
    const std::vector<std::uint8_t> cut(w.bytes.begin(), w.bytes.end() - TrailerBytes);
    for (const bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "index" : "scan");
        const auto &bytes = withIndex ? w.bytes : cut;
        RecordingReader reader;
        ASSERT_TRUE(reader.OpenMemory(bytes.data(), bytes.size())) << reader.Error();
        EXPECT_EQ(reader.HasFileIndex(), withIndex);
        const RecordingHeader &h = reader.Header();
        EXPECT_EQ(h.versionMajor, VersionMajor);
        EXPECT_EQ(h.source, SourceKind::PointStream);
        EXPECT_EQ(h.startTimeUs, TestHeader().startTimeUs);
        EXPECT_EQ(h.sensorInfo, TestHeader().sensorInfo);
        EXPECT_EQ(h.settings, TestHeader().settings);
        // Jump around before reading in order: the slider's use.
        for (const std::uint64_t n : {4u, 1u, 6u, 0u}) {
            ASSERT_TRUE(reader.Seek(n));
            RecordData r;
            ASSERT_TRUE(reader.Next(r));
            ExpectSame(records[n], r, "seek " + std::to_string(n));
        }
        // One past the last record cannot be reached, but in an intact file this is an ordinary
        // end and must not be reported as damage.
        EXPECT_FALSE(reader.Seek(records.size()));
        EXPECT_FALSE(reader.Stop().Damaged);
        EXPECT_EQ(reader.CountRecords(), records.size());
        // The seeks above have moved the position, and ReadAll would start from there.
        ASSERT_TRUE(reader.Seek(0));
        const auto back = ReadAll(reader);
        ASSERT_EQ(back.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            ExpectSame(records[i], back[i], "record " + std::to_string(i));
        EXPECT_FALSE(reader.Stop().Damaged) << reader.Stop().Message();
        std::int64_t t = 0;
        ASSERT_TRUE(reader.RecordTime(2, t));
        EXPECT_EQ(t, std::get<ScanRecord>(records[2]).timeUs);
        // Time stamps in the records: 7, 1007, 2003, 3000, 4007, 5007, 6003.
        const std::pair<std::int64_t, std::uint64_t> byTime[] = {{0, 0},    {7, 0},    {8, 1},   {2003, 2},
                                                                 {2004, 3}, {6003, 6}, {6004, 7}};
        // The answer is the first record whose time is not before the one asked for: 2003 finds
        // record 2 itself, 2004 goes on to record 3. A time after the last stamp gives the number
        // of records, here 7.
        for (const auto &[time, number] : byTime)
            EXPECT_EQ(reader.RecordAtTime(time), number) << time;
    }
}

TEST(Recording, KilledWriterLeavesAReadableFileWithoutIndex)
{
    TempDir dir;
    const std::string path = dir.File("killed.ldzrec");
    const std::vector<RecordData> records = SmallSet();
    // The writer is created in the child after the fork, so its thread exists in the process that
    // gets killed. A thread started before the fork would not be carried over into the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordingWriter writer;
        WriterOptions options;
        // A short interval gets the few small records flushed soon; the loop below waits for that.
        options.FlushInterval = std::chrono::milliseconds(10);
        if (!writer.Open(path, TestHeader(), options))
            ::_exit(1);
        for (const RecordData &r : records)
            Push(writer, r);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The kill must come only after all records are flushed, or the parent would rightly find
        // fewer. SIGKILL cannot be caught, so neither Close() nor the destructor can add an index.
        // After the deadline the child is killed all the same, and the parent's comparison fails
        // instead of the test hanging.
        while (writer.FlushedRecords() < records.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(::getpid(), SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child whose Open failed exits with 1 instead of dying by the signal, and stops the test
    // here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    RecordingReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    EXPECT_FALSE(reader.HasFileIndex());
    EXPECT_TRUE(reader.Seek(records.size() - 1));
    ASSERT_TRUE(reader.Seek(0));
    const auto back = ReadAll(reader);
    ASSERT_EQ(back.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        ExpectSame(records[i], back[i], "record " + std::to_string(i));
    EXPECT_FALSE(reader.Stop().Damaged) << reader.Stop().Message();
}

TEST(Recording, EveryCutKeepsTheRecordsBeforeItAndNamesWhereItStopped)
{
    TempDir dir;
    const std::vector<RecordData> records = SmallSet();
    const Written w = WriteClosed(dir, records);
    const std::uint64_t endStart = w.starts.back();
    // Tries every shorter length, from the empty file to one byte short of the whole.
    for (std::uint64_t length = 0; length < w.bytes.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        RecordingReader reader;
        const bool opened = reader.OpenMemory(w.bytes.data(), length);
        // A cut exactly at headerBytes is no longer in this branch: it leaves a valid recording
        // with no records.
        if (length < w.headerBytes) {
            EXPECT_FALSE(opened);
            EXPECT_NE(reader.Error().find("truncated header"), std::string::npos) << reader.Error();
            continue;
        }
        ASSERT_TRUE(opened) << reader.Error();
        // The frame the cut falls into, and how many records end before it.
        std::size_t k = 0;
        // Counts the frames that end at or before the cut. The bound k + 1 keeps the search inside
        // starts when the cut lies in the end record, which has no following offset.
        while (k + 1 < w.starts.size() && w.starts[k + 1] <= length)
            ++k;
        // k also counts the index frame once that is complete. With the five records of SmallSet,
        // a cut in the end record gives k = 6, but only 5 records can come back.
        const std::size_t complete = std::min(k, records.size());
        const auto back = ReadAll(reader);
        ASSERT_EQ(back.size(), complete);
        for (std::size_t i = 0; i < back.size(); ++i)
            ExpectSame(records[i], back[i], "record " + std::to_string(i));
        // A cut between frames, or inside the end record after an intact index, is a clean end.
        const bool clean = length == w.starts[k] || w.starts[k] == endStart;
        EXPECT_EQ(reader.Stop().Damaged, !clean) << reader.Stop().Message();
        if (!clean) {
            EXPECT_EQ(reader.Stop().Offset, w.starts[k]);
            EXPECT_EQ(reader.Stop().RecordsRead, complete);
            // rfind with position 0 looks for a match at the very start only, so the message has
            // to begin with this text.
            EXPECT_EQ(reader.Stop().Message().rfind("stopped at byte offset " + std::to_string(w.starts[k]) + ": ", 0),
                      0u)
                << reader.Stop().Message();
        }
        EXPECT_EQ(reader.CountRecords(), complete);
    }
}

TEST(Recording, AFlippedByteStopsReadingAtItsRecord)
{
    TempDir dir;
    const std::vector<RecordData> records = SmallSet();
    const Written w = WriteClosed(dir, records);
    const std::uint64_t indexStart = w.starts[records.size()];
    // The same flips with the index (the reader checks each record it jumps to) and without (it scans).
    const std::vector<std::uint8_t> unindexed(w.bytes.begin(), w.bytes.begin() + indexStart);
    for (const auto *file : {&w.bytes, &unindexed}) {
        for (std::uint64_t at = 0; at < file->size(); ++at) {
            // Flips the lowest and the highest bit of each byte in turn, each time in a fresh
            // copy, so exactly one bit is wrong per run.
            for (const std::uint8_t mask : {0x01, 0x80}) {
                SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(mask) +
                             (file == &unindexed ? " without index" : ""));
                std::vector<std::uint8_t> bytes = *file;
                bytes[at] ^= mask;
                RecordingReader reader;
                const bool opened = reader.OpenMemory(bytes.data(), bytes.size());
                if (at < w.headerBytes) {
                    EXPECT_FALSE(opened); // every header byte is covered by the magic, version or CRC
                    EXPECT_FALSE(reader.Error().empty());
                    continue;
                }
                ASSERT_TRUE(opened) << reader.Error();
                const auto back = ReadAll(reader);
                // Reached only for the file with its index, as the other one ends at indexStart.
                // The records themselves are untouched here, so all of them must still come back.
                if (at >= indexStart) {
                    // A damaged index or end record: the records are found by scanning.
                    EXPECT_FALSE(reader.HasFileIndex());
                    EXPECT_EQ(back.size(), records.size());
                    continue;
                }
                std::size_t k = 0;
                // Needs no bound: a flip that gets here lies before indexStart, which is
                // starts[records.size()], so the search ends at the last record at the latest.
                while (w.starts[k + 1] <= at)
                    ++k;
                // The record with the flipped bit must not be returned, nor any record behind it,
                // even though those are intact.
                ASSERT_EQ(back.size(), k);
                for (std::size_t i = 0; i < k; ++i)
                    ExpectSame(records[i], back[i], "record " + std::to_string(i));
                EXPECT_TRUE(reader.Stop().Damaged);
                EXPECT_EQ(reader.Stop().Offset, w.starts[k]);
                EXPECT_EQ(reader.Stop().RecordsRead, k);
            }
        }
    }
}

TEST(Recording, RandomCutsOfALargerFileAgreeWithTheIndex)
{
    TempDir dir;
    std::vector<RecordData> records;
    // Records 9, 19, 29 and 39 are scans and the profiles grow by one point each, so the frames
    // differ in size and a wrongly computed offset cannot fit by chance.
    for (int i = 0; i < 40; ++i)
        records.push_back(i % 10 == 9 ? RecordData(MakeScan(i, 30, 20)) : RecordData(MakeProfile(i, 100 + i)));
    const Written w = WriteClosed(dir, records);
    // A fixed seed, so a failing cut comes back on the next run with the same library.
    std::mt19937_64 random(20261216);
    // The lower bound keeps the header whole, so opening must succeed each time. The upper bound
    // takes away at least the last byte, so the end record is never complete.
    std::uniform_int_distribution<std::uint64_t> pick(w.headerBytes, w.bytes.size() - 1);
    for (int i = 0; i < 300; ++i) {
        const std::uint64_t length = pick(random);
        SCOPED_TRACE("cut at " + std::to_string(length));
        std::size_t k = 0;
        while (k + 1 < w.starts.size() && w.starts[k + 1] <= length)
            ++k;
        RecordingReader reader;
        ASSERT_TRUE(reader.OpenMemory(w.bytes.data(), length));
        const std::size_t complete = std::min(k, records.size());
        // Seeking to the last intact record works, one further reports the damage.
        if (complete > 0) {
            ASSERT_TRUE(reader.Seek(complete - 1));
            RecordData r;
            ASSERT_TRUE(reader.Next(r));
            ExpectSame(records[complete - 1], r, "last intact");
        }
        // The failed seek must leave the position at the number of intact records, not at the
        // target of the seek before it or at 0.
        EXPECT_FALSE(reader.Seek(complete));
        EXPECT_EQ(reader.Position(), complete);
        // The offset is checked only where the cut splits a record or the index. A cut between
        // frames, or inside the end record, is a clean end with no damage to locate.
        if (length != w.starts[k] && w.starts[k] != w.starts.back()) {
            EXPECT_EQ(reader.Stop().Offset, w.starts[k]) << reader.Stop().Message();
        }
    }
}

namespace
{

// A header of the given version; a newer minor version may add bytes after the settings text.
std::vector<std::uint8_t> HeaderOfVersion(std::uint16_t major, std::uint16_t minor, std::size_t extraBytes)
{
    RecordingHeader h = TestHeader();
    h.versionMajor = major;
    h.versionMinor = minor;
    std::vector<std::uint8_t> bytes;
    EncodeHeader(h, bytes);
    // Takes off the CRC that closes the header, so the extra bytes go in before it and are covered
    // by the new one.
    bytes.resize(bytes.size() - 4);
    bytes.insert(bytes.end(), extraBytes, 0xEE);
    // The length field counts the whole header with its CRC, hence the + 4 for the bytes not yet
    // appended. It must be set before the CRC is computed, because the CRC covers it.
    PutU32(bytes.data() + 12, static_cast<std::uint32_t>(bytes.size() + 4));
    const std::uint32_t crc = Crc32(bytes.data(), bytes.size());
    bytes.resize(bytes.size() + 4);
    PutU32(bytes.data() + bytes.size() - 4, crc);
    return bytes;
}

// Takes the type as a bare number, so that a test can write types that RecordType does not have.
// The frame matches the payload, which leaves the type as the only thing a reader can object to.
void AppendRecord(std::vector<std::uint8_t> &file, std::uint8_t type, const std::vector<std::uint8_t> &payload)
{
    std::uint8_t frame[FrameBytes];
    EncodeFrame(type, payload.data(), static_cast<std::uint32_t>(payload.size()), frame);
    file.insert(file.end(), frame, frame + FrameBytes);
    file.insert(file.end(), payload.begin(), payload.end());
}

} // namespace

TEST(Recording, VersionRulesAndUnknownRecordTypes)
{
    struct Case {
        const char *name;
        std::uint16_t major, minor;
        std::size_t extraHeader;
        std::uint8_t extraType; // a record of this type between two profiles
        bool opens;
        std::size_t records;
        // Looked for in Error() when the file must not open, and in the reason of Stop() when it
        // opens but reading ends early.
        const char *error;
    };
    // Type 0x81 is passed over without being counted, so both profiles are read; type 0x07 ends
    // reading after the first. Eight more header bytes are accepted under minor version 3 but
    // refused under minor version 0, where the length is known exactly.
    const Case cases[] = {
        {"current", 1, 0, 0, 0, true, 2, ""},
        {"newer minor with more header and an optional record", 1, 3, 8, 0x81, true, 2, ""},
        {"unknown mandatory record type", 1, 3, 0, 0x07, true, 1, "unknown record type 0x7"},
        {"extra header bytes in this minor version", 1, 0, 8, 0, false, 0, "damaged header"},
        {"newer major", 2, 0, 0, 0, false, 0, "format version 2.0"},
        {"version zero", 0, 0, 0, 0, false, 0, "format version 0.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> file = HeaderOfVersion(c.major, c.minor, c.extraHeader);
        const ProfileRecord p = MakeProfile(1, 3);
        std::vector<std::uint8_t> payload;
        EncodeProfilePayload(p.timeUs, p.encoder, p.state, p.xz.data(), p.intensity.data(), 3, payload);
        AppendRecord(file, static_cast<std::uint8_t>(RecordType::Profile), payload);
        if (c.extraType != 0)
            AppendRecord(file, c.extraType, {1, 2, 3});
        // The second profile shows whether the reader got past the record in between.
        AppendRecord(file, static_cast<std::uint8_t>(RecordType::Profile), payload);
        RecordingReader reader;
        ASSERT_EQ(reader.OpenMemory(file.data(), file.size()), c.opens) << reader.Error();
        if (!c.opens) {
            EXPECT_NE(reader.Error().find(c.error), std::string::npos) << reader.Error();
            continue;
        }
        EXPECT_EQ(ReadAll(reader).size(), c.records);
        EXPECT_NE(reader.Stop().Reason.find(c.error), std::string::npos) << reader.Stop().Reason;
    }
}

TEST(Recording, HeaderErrorsSayWhatIsWrong)
{
    std::vector<std::uint8_t> good;
    EncodeHeader(TestHeader(), good);
    std::vector<std::uint8_t> textMode = good;
    textMode.erase(textMode.begin() + 4); // CR LF became LF
    // The ten bytes of the foreign file are fewer than the twenty of the cut header, yet they must
    // be called a wrong format and not a truncated one. The first bytes therefore have to be
    // judged before the length.
    const struct {
        std::vector<std::uint8_t> bytes;
        const char *error;
    } cases[] = {
        {{}, "truncated header"},
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 20), "truncated header"},
        {std::vector<std::uint8_t>{'p', 'l', 'y', '\n', 'f', 'o', 'r', 'm', 'a', 't'}, "not a recording"},
        {textMode, "text mode"},
    };
    for (const auto &c : cases) {
        RecordingReader reader;
        EXPECT_FALSE(reader.OpenMemory(c.bytes.data(), c.bytes.size()));
        EXPECT_NE(reader.Error().find(c.error), std::string::npos) << reader.Error();
    }
}

TEST(Recording, AStalledDiskDropsRecordsWithANoteAndNeverBlocksThePusher)
{
    TempDir dir;
    // A FIFO nobody reads from stalls the writer thread in write() like a hung disk.
    const std::string fifo = dir.File("stall");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read end must be open before the writer opens the FIFO, or that open would wait for a
    // reader. O_NONBLOCK lets this open return although there is no writer yet.
    const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(drain, 0);
    RecordingWriter writer;
    WriterOptions options;
    // The points and intensities alone take 4096 * (16 + 1) = 69632 bytes, more than the 65536 a
    // Linux pipe usually holds, so even the first profile cannot be written whole.
    const std::uint32_t points = 4096;
    options.QueueBytes = 4 * ProfilePayloadBytes(points);
    options.FlushBytes = 1024; // each profile goes to the FIFO at once, the first one blocks
    ASSERT_TRUE(writer.Open(fifo, TestHeader(), options)) << writer.Error();

    const int pushes = 300;
    auto worst = std::chrono::steady_clock::duration::zero();
    int accepted = 0;
    for (int i = 0; i < pushes; ++i) {
        // Built before the clock is read, so only the push is timed.
        const ProfileRecord p = MakeProfile(i, points);
        const auto before = std::chrono::steady_clock::now();
        // The encoder is the number of the push and not p.encoder, so the reading loop below can
        // tell which pushes arrived. A refused push adds 0 to accepted.
        accepted += writer.PushProfile(p.timeUs, i, p.state, p.xz.data(), p.intensity.data(), points);
        worst = std::max(worst, std::chrono::steady_clock::now() - before);
    }
    EXPECT_LT(worst, std::chrono::milliseconds(200)); // an encode and a copy, never the disk
    EXPECT_GE(accepted, 4);                           // the queue; a record leaves it only when written
    EXPECT_LE(accepted, 8);
    EXPECT_EQ(writer.DroppedRecords(), static_cast<std::uint64_t>(pushes - accepted));

    // Unstall: copy the FIFO into a file while Close() finishes.
    const std::string copy = dir.File("copy.ldzrec");
    // Has to run before Close(), which must still get the queued records through the FIFO and
    // would wait for ever without a reader. Clearing O_NONBLOCK makes read() wait for data;
    // otherwise an empty pipe would return an error and end the copy early.
    std::thread reader([&] {
        ::fcntl(drain, F_SETFL, 0);
        std::ofstream out(copy, std::ios::binary);
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(drain, chunk, sizeof chunk)) > 0)
            out.write(chunk, n);
    });
    EXPECT_TRUE(writer.Close()) << writer.Error();
    // The copy ends when read() returns 0, which happens once the writer has closed its end.
    // Joining also makes sure the output stream is flushed and closed before the file is opened
    // for reading.
    reader.join();
    ::close(drain);

    RecordingReader file;
    ASSERT_TRUE(file.Open(copy)) << file.Error();
    EXPECT_TRUE(file.HasFileIndex());
    // Every push is either a profile or counted by the note that follows the gap it left.
    std::int64_t expectedEncoder = 0;
    std::uint64_t noted = 0;
    RecordData r;
    while (file.Next(r)) {
        if (const auto *note = std::get_if<NoteRecord>(&r)) {
            EXPECT_GT(note->dropped, 0u);
            EXPECT_NE(note->text.find(std::to_string(note->dropped)), std::string::npos);
            // The next profile must carry on behind the gap. If pushes 0 to 4 were accepted and
            // all others dropped, five profiles bring the count to 5 and a note of 295 brings it
            // to 300.
            expectedEncoder += note->dropped;
            noted += note->dropped;
            continue;
        }
        EXPECT_EQ(std::get<ProfileRecord>(r).encoder, expectedEncoder);
        ++expectedEncoder;
    }
    EXPECT_FALSE(file.Stop().Damaged) << file.Stop().Message();
    // Also covers drops at the very end: with no later profile to follow them, they still need a
    // note, or the sum would fall short.
    EXPECT_EQ(expectedEncoder, pushes);
    EXPECT_EQ(noted, writer.DroppedRecords());
}

TEST(Recording, WriterRefusesWhatTheFormatCannotHold)
{
    TempDir dir;
    RecordingWriter writer;
    RecordingHeader h = TestHeader();
    h.settings.assign(MaxSettingsBytes + 1, 'x');
    EXPECT_FALSE(writer.Open(dir.File("a.ldzrec"), h));
    EXPECT_FALSE(writer.Open(dir.File("missing/a.ldzrec"), TestHeader()));
    EXPECT_NE(writer.Error().find("cannot create"), std::string::npos);
    // Every write to this Linux device fails as if the disk were full. Open() must report it, so
    // the header has to be written there and not left for the first record. Systems without the
    // device skip the check.
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(writer.Open("/dev/full", TestHeader()));
        EXPECT_NE(writer.Error().find("writing the recording failed"), std::string::npos) << writer.Error();
    }
    // The same writer object is used again, so a failed Open() must leave it able to open another
    // file.
    ASSERT_TRUE(writer.Open(dir.File("b.ldzrec"), TestHeader()));
    const ProfileRecord p = MakeProfile(0, 4);
    // The arrays hold only 4 points and the scan below passes null pointers, so the limits must be
    // checked before any data is touched.
    EXPECT_FALSE(writer.PushProfile(0, 0, 0, p.xz.data(), p.intensity.data(), MaxProfilePoints + 1));
    EXPECT_FALSE(writer.PushScan(0, MaxScanSide + 1, 1, nullptr, nullptr));
    EXPECT_FALSE(writer.PushNote(0, std::string(MaxNoteBytes + 1, 'n')));
    EXPECT_EQ(writer.DroppedRecords(), 0u); // refused, not dropped
    EXPECT_TRUE(writer.Close());
}

TEST(Recording, RecordsReachTheFileAfterTheIntervalOrTheSizeWhicheverComesFirst)
{
    using namespace std::chrono_literals;
    // Each case leaves one trigger within reach. In the size case two profiles make 3448 bytes,
    // below 4096, and the third brings 5172. The same three stay far below 4194304 in the last
    // case, and one hour never passes during the test.
    const struct {
        const char *name;
        std::chrono::milliseconds interval;
        std::size_t flushBytes;
        int profiles; // of 100 points, 1724 bytes each
        bool reachesFile;
    } cases[] = {
        {"interval", 50ms, 4u << 20, 1, true},
        {"size", std::chrono::hours(1), 4096, 3, true},
        {"neither yet", std::chrono::hours(1), 4u << 20, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("open.ldzrec");
        RecordingWriter writer;
        WriterOptions options;
        options.FlushInterval = c.interval;
        options.FlushBytes = c.flushBytes;
        ASSERT_TRUE(writer.Open(path, TestHeader(), options));
        for (int i = 0; i < c.profiles; ++i)
            ASSERT_TRUE(Push(writer, MakeProfile(i, 100)));
        // What a crash at this moment would leave behind.
        const auto deadline = std::chrono::steady_clock::now() + (c.reachesFile ? 10s : 300ms);
        std::uint64_t onDisk = 0;
        // The first two cases leave the loop as soon as the records are there, so their 10 s are
        // only a limit. The last one uses up its whole 300 ms, to show that nothing arrives.
        while (std::chrono::steady_clock::now() < deadline && onDisk < static_cast<std::uint64_t>(c.profiles)) {
            std::this_thread::sleep_for(5ms);
            RecordingReader reader;
            // Must succeed from the first round on, so the header has to be in the file when the
            // writer's Open() returns.
            ASSERT_TRUE(reader.Open(path)) << reader.Error();
            onDisk = reader.CountRecords(); // a record half written at this moment is not counted
        }
        EXPECT_EQ(onDisk, c.reachesFile ? static_cast<std::uint64_t>(c.profiles) : 0u);
        if (!c.reachesFile) {
            EXPECT_EQ(writer.FlushedRecords(), 0u);
        }
        EXPECT_TRUE(writer.Close());
    }
}

TEST(Recording, AFullDiskStopsTheWriterAndKeepsWhatWasWritten)
{
    TempDir dir;
    const std::string path = dir.File("full.ldzrec");
    const std::uint64_t limit = 20000; // bytes the "disk" takes
    const std::uint64_t recordBytes = FrameBytes + ProfilePayloadBytes(100);
    std::vector<std::uint8_t> header;
    EncodeHeader(TestHeader(), header);
    // The integer division leaves out the record that the limit cuts through.
    const std::uint64_t whole = (limit - header.size()) / recordBytes; // records the file holds whole
    // The file size limit and the signal setting hold for a whole process, so they are made in a
    // child and leave the other tests alone. Its exit code names the step that failed: 10 for
    // Open, 11 for the error handling, 12 for a wrong count.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file size limit makes write() fail with EFBIG, as a full disk fails with ENOSPC.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        RecordingWriter writer;
        WriterOptions options;
        // Any record is enough to trigger a write, so the limit is met after a few records and not
        // only after a large batch.
        options.FlushBytes = 1;
        if (!writer.Open(path, TestHeader(), options))
            ::_exit(10);
        int pushed = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The failure happens while writing, after a push has already been accepted, so it can
        // only be seen by asking Error() again. The deadline keeps a writer that never reports it
        // from hanging the child.
        while (writer.Error().empty() && std::chrono::steady_clock::now() < deadline) {
            const ProfileRecord p = MakeProfile(pushed, 100);
            // Only an accepted push raises the number, so record i in the file has encoder i and
            // the time stamp of MakeProfile(i). The parent rebuilds its expected records from
            // that.
            pushed += writer.PushProfile(p.timeUs, pushed, p.state, p.xz.data(), p.intensity.data(), 100);
            // Gives the writer time to empty its queue; a dropped record would bring a note into
            // the file and upset the count.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const ProfileRecord p = MakeProfile(0, 100);
        const bool refusedAfter = !writer.PushProfile(0, 0, 0, p.xz.data(), p.intensity.data(), 100);
        const bool named = writer.Error().find("writing the recording failed") != std::string::npos;
        const bool closeFails = !writer.Close();
        if (!(refusedAfter && named && closeFails))
            ::_exit(11);
        // The count says what the file holds: not the record the failed write cut, nor any after it.
        ::_exit(writer.FlushedRecords() == whole ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    RecordingReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    EXPECT_FALSE(reader.HasFileIndex());
    const auto back = ReadAll(reader);
    EXPECT_EQ(back.size(), whole);
    for (std::size_t i = 0; i < back.size(); ++i) {
        ProfileRecord expected = MakeProfile(static_cast<int>(i), 100);
        // MakeProfile sets its own encoder pattern, but the child pushed the running number
        // instead.
        expected.encoder = static_cast<std::int64_t>(i);
        ExpectSame(expected, back[i], "record " + std::to_string(i));
    }
}

namespace
{

void AppendFrame(std::vector<std::uint8_t> &file, RecordType type, const std::vector<std::uint8_t> &payload)
{
    std::uint8_t frame[FrameBytes];
    EncodeFrame(static_cast<std::uint8_t>(type), payload.data(), static_cast<std::uint32_t>(payload.size()), frame);
    file.insert(file.end(), frame, frame + FrameBytes);
    file.insert(file.end(), payload.begin(), payload.end());
}

// The header and records [first, last) of a written file.
std::vector<std::uint8_t> Records(const Written &w, std::size_t first, std::size_t last)
{
    // With first = 0 the copy starts at byte 0 and so takes the header along; otherwise it holds
    // bare records to append. With last = 10 it ends where the index begins, which leaves the old
    // index and end record out.
    return {w.bytes.begin() + static_cast<std::ptrdiff_t>(first == 0 ? 0 : w.starts[first]),
            w.bytes.begin() + static_cast<std::ptrdiff_t>(w.starts[last])};
}

// The closing index and end record for the records of `listed` (indices into w.starts).
void AppendClose(std::vector<std::uint8_t> &file, const Written &w, const std::vector<std::size_t> &listed)
{
    // The offsets are those of the original file, so they fit only if the records in the new file
    // stand at the same places.
    std::vector<IndexEntry> entries;
    for (std::size_t i : listed)
        entries.push_back({w.starts[i], static_cast<std::int64_t>(1000 * i + 7)});
    // Taken before the index is appended, because the end record has to name the place where the
    // index begins.
    const std::uint64_t indexAt = file.size();
    std::vector<std::uint8_t> payload;
    EncodeIndexPayload(entries, payload);
    AppendFrame(file, RecordType::Index, payload);
    payload.clear();
    // Gives the number of entries listed, not of records present. Index and end record thus agree
    // with each other, and only the comparison with the records shows that something is left out.
    EncodeEndPayload(indexAt, entries.size(), payload);
    AppendFrame(file, RecordType::End, payload);
}

struct Crafted {
    const char *name;
    // Builds the file from a clean one of 10 profiles; gives where reading must report the damage.
    std::function<std::vector<std::uint8_t>(const Written &, std::uint64_t &damageAt)> build;
    std::uint64_t recordsRead;
    const char *reason;
};
// googletest finds this overload by the type of its argument and shows the name of a failing case
// instead of the raw bytes of the struct.
void PrintTo(const Crafted &c, std::ostream *os)
{
    *os << c.name;
}

// Step 1 lists records 0 to 9, step 2 lists 0, 2, 4, 6 and 8. The bound 10 must match the number
// of profiles the test writes.
std::vector<std::size_t> Every(std::size_t step)
{
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < 10; i += step)
        listed.push_back(i);
    return listed;
}

// The first two files must stop reading at the misplaced record, after 5 profiles. The last two
// still give all 10 and report the damage at the first record missing from the index, so there the
// offset lies before the point reading has reached.
const Crafted CraftedFiles[] = {
    {"IndexAndEndInTheMiddle",
     [](const Written &w, std::uint64_t &at) {
         std::vector<std::uint8_t> file = Records(w, 0, 5);
         at = file.size();
         AppendClose(file, w, Every(1));
         const std::vector<std::uint8_t> rest = Records(w, 5, 10);
         file.insert(file.end(), rest.begin(), rest.end());
         return file;
     },
     5, "an index record before the end of the file"},
    {"EndInTheMiddle",
     [](const Written &w, std::uint64_t &at) {
         std::vector<std::uint8_t> file = Records(w, 0, 5);
         at = file.size();
         std::vector<std::uint8_t> payload;
         // The end record gives its own offset as that of the index and counts the 5 records
         // before it, so its count is right and its place in the file is what must be objected to.
         EncodeEndPayload(at, 5, payload);
         AppendFrame(file, RecordType::End, payload);
         const std::vector<std::uint8_t> rest = Records(w, 5, 10);
         file.insert(file.end(), rest.begin(), rest.end());
         return file;
     },
     5, "an end record before the end of the file"},
    {"IndexListsEverySecondRecord",
     [](const Written &w, std::uint64_t &at) {
         std::vector<std::uint8_t> file = Records(w, 0, 10);
         at = w.starts[1];
         AppendClose(file, w, Every(2));
         return file;
     },
     10, "the file's index does not list the record there"},
    {"IndexMissesTheLastRecord",
     [](const Written &w, std::uint64_t &at) {
         std::vector<std::uint8_t> file = Records(w, 0, 10);
         at = w.starts[9];
         AppendClose(file, w, {0, 1, 2, 3, 4, 5, 6, 7, 8});
         return file;
     },
     10, "the file's index does not list the record there"},
};

class CraftedRecording : public ::testing::TestWithParam<Crafted>
{
};

} // namespace

TEST_P(CraftedRecording, IsReadAsDamagedWhereTheIndexOrEndIsWrong)
{
    TempDir dir;
    std::vector<RecordData> records;
    for (int i = 0; i < 10; ++i)
        records.push_back(MakeProfile(i, 20));
    const Written w = WriteClosed(dir, records);
    std::uint64_t damageAt = 0;
    // build() also sets damageAt through its reference parameter, so it has to run before the
    // offset is compared.
    const std::vector<std::uint8_t> file = GetParam().build(w, damageAt);

    RecordingReader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size())) << reader.Error();
    const auto back = ReadAll(reader);
    ASSERT_EQ(back.size(), GetParam().recordsRead);
    for (std::size_t i = 0; i < back.size(); ++i)
        ExpectSame(records[i], back[i], "record " + std::to_string(i));
    EXPECT_TRUE(reader.Stop().Damaged);
    EXPECT_EQ(reader.Stop().Offset, damageAt);
    EXPECT_EQ(reader.Stop().RecordsRead, GetParam().recordsRead);
    EXPECT_NE(reader.Stop().Reason.find(GetParam().reason), std::string::npos) << reader.Stop().Reason;
}

// googletest allows only letters, digits and underscores in these names, and they must be unique,
// so a new case needs a name without spaces.
INSTANTIATE_TEST_SUITE_P(Recording, CraftedRecording, ::testing::ValuesIn(CraftedFiles),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });
