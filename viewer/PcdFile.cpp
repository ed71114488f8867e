/*
 * Loads and saves point clouds as PCD 0.7 files. A load checks the header, tests the promised
 * point count against the bytes present and the store's capacity, and passes ascii, binary or
 * LZF-compressed values through one Stager, which drops holes and gathers what decides the
 * intensity scale. Stager::Finish then turns the staged points into records in place, and the
 * store is replaced last, so an earlier fault or cancel leaves it unchanged. A save counts the
 * points first, because the header precedes the data, then writes them in chunks. Both directions
 * swap y and z.
 */
#include "viewer/PcdFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/ByteOrderMark.h"
#include "viewer/FileIO.h"

namespace viewer
{

using namespace fileio;

namespace
{

constexpr std::size_t MaxFields = 1024;
// This also bounds COUNT before it is multiplied by SIZE: at most 2^20 times 8 bytes, far from
// overflowing 64 bits.
constexpr std::uint64_t MaxPointBytes = 1 << 20;
// liblzf turns 3 bytes at most into 264 (a long back reference), so this bounds what the
// compressed data can hold.
constexpr std::uint64_t LzfMaxExpansion = 88;

// ---- Header ----

enum class ValueKind { F4, F8, I1, I2, I4, I8, U1, U2, U4, U8 };

// The name is a view into the file's bytes, so a parsed header is usable only while that buffer
// lives. The count stays 1 when the file has no COUNT line.
struct PcdField {
    std::string_view name;
    char type = 0;
    int size = 0;
    std::uint64_t count = 1;
    ValueKind kind = ValueKind::F4;
    std::uint64_t offset = 0; // within a point (binary), or of the column / points (compressed)
    std::uint64_t word = 0;   // first word of the field on an ascii line
};

// The order must match the Field enumeration, because the same index is used for this table, for
// PcdHeader::used and for the value arrays.
constexpr std::string_view FieldNames[FieldCount] = {"x", "y", "z", "normal_x", "normal_y", "normal_z", "intensity"};

// Describes one point's layout and the cloud's size. Fields of the file that are not in FieldNames
// stay in the list, since their bytes and words still have to be stepped over.
struct PcdHeader {
    std::vector<PcdField> fields;
    int used[FieldCount]; // index in fields, or -1
    std::uint64_t stride = 0;
    std::uint64_t words = 0; // numbers on an ascii line
    std::uint64_t width = 0, height = 0, points = 0;
    PcdData data = PcdData::Binary;
    std::size_t bytes = 0; // header length including the DATA line
    std::int64_t lines = 0;
    PcdHeader() { std::fill(std::begin(used), std::end(used), -1); }
    bool has(Field f) const { return used[f] >= 0; }
};

// The whole word has to be a number of type T: "12a" fails because the parse ends early, "-1"
// fails for an unsigned T, and a value too large for T fails as out of range. The target may
// already be overwritten on failure, so callers give up then.
template <typename T> bool WholeNumber(std::string_view word, T &value)
{
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

// Maps TYPE and SIZE to a ValueKind and returns false for a pair the reader has no type for.
bool KindOf(char type, int size, ValueKind &kind)
{
    switch (type) {
    case 'F':
        if (size == 4 || size == 8) {
            kind = size == 4 ? ValueKind::F4 : ValueKind::F8;
            return true;
        }
        return false;
    case 'I':
    case 'U': {
        const int slot = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : size == 8 ? 3 : -1;
        if (slot < 0)
            return false;
        // Relies on the enumerators of a sign standing in order of size: U with SIZE 4 has slot 2,
        // and U1 + 2 is U4.
        kind = static_cast<ValueKind>(
            (type == 'I' ? static_cast<int>(ValueKind::I1) : static_cast<int>(ValueKind::U1)) + slot);
        return true;
    }
    default:
        return false;
    }
}

// Cut to 40 characters so that a long or binary word cannot flood the message.
std::string Quoted(std::string_view word)
{
    return "\"" + std::string(word.substr(0, 40)) + "\"";
}

// Reads lines up to and including DATA, then checks the collected values against each other.
// Keywords may come in a different order than usual, since nothing is matched until all are known.
// On success the point data begins at h.bytes; on failure h is partly filled and not to be used.
FileResult ParsePcdHeader(const char *data, std::size_t size, PcdHeader &h)
{
    // The search for line ends stops at this limit, so a large file that is not a PCD file is
    // given up early instead of being scanned to its end.
    const std::size_t limit = std::min(size, PcdMaxHeaderBytes);
    std::size_t pos = platform::ByteOrderMarkBytes(data, size);
    std::int64_t lineNumber = 0;
    // The enumerators index both keys and seen, so their order must match the keyword table.
    // KeyCount also means that the keyword was not found.
    enum Key { Version, Fields, Size, Type, Count, Width, Height, Viewpoint, Points, Data, KeyCount };
    static constexpr std::string_view keys[KeyCount] = {"VERSION", "FIELDS", "SIZE",      "TYPE",   "COUNT",
                                                        "WIDTH",   "HEIGHT", "VIEWPOINT", "POINTS", "DATA"};
    std::int64_t seen[KeyCount] = {}; // line of each keyword, 0 when absent
    std::vector<std::string_view> sizes, types, counts;
    while (true) {
        const char *start = data + pos;
        const void *newline = std::memchr(start, '\n', limit - pos);
        if (newline == nullptr) {
            // A header without a further line end has two causes: it ran past the limit, or the
            // file simply stopped. Only a file larger than the limit gets the first message.
            if (size > PcdMaxHeaderBytes && limit == PcdMaxHeaderBytes)
                return Fail("PCD header: longer than 64 KiB", lineNumber + 1);
            return Fail(lineNumber == 0 && size == 0 ? "not a PCD file (it is empty)"
                                                     : "PCD header: no DATA line ends it",
                        lineNumber + 1);
        }
        std::string_view line(start, static_cast<const char *>(newline) - start);
        pos += line.size() + 1;
        ++lineNumber;
        // Files with CR LF line ends would otherwise carry the CR into the last word, and "binary"
        // would not be recognised.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (std::find(line.begin(), line.end(), '\0') != line.end())
            return Fail("PCD header: a NUL byte (is this a PCD file?)", lineNumber);
        const std::vector<std::string_view> w = Words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        int key = 0;
        while (key < KeyCount && w[0] != keys[key])
            ++key;
        if (key == KeyCount)
            return Fail("PCD header: unknown line " + Quoted(line) + " (is this a PCD file?)", lineNumber);
        if (seen[key] != 0)
            return Fail("PCD header: " + std::string(keys[key]) + " appears twice", lineNumber);
        seen[key] = lineNumber;
        const std::size_t values = w.size() - 1;
        const std::string name(keys[key]);
        switch (key) {
        case Version:
            if (values != 1 || (w[1] != "0.7" && w[1] != ".7"))
                return Fail("PCD header: VERSION " + (values ? std::string(w[1].substr(0, 20)) : std::string()) +
                                " is not supported (0.7 is)",
                            lineNumber);
            break;
        case Fields:
            if (values == 0)
                return Fail("PCD header: FIELDS names no field", lineNumber);
            if (values > MaxFields)
                return Fail("PCD header: more than 1024 FIELDS", lineNumber);
            // Only the name is known here; size, type and count are filled in after the loop, when
            // the other lists have been read.
            for (std::size_t k = 1; k < w.size(); ++k)
                h.fields.push_back({w[k]});
            break;
        // These lists are kept as words because they may stand before FIELDS, when there is no
        // field yet to give them to.
        case Size:
            sizes.assign(w.begin() + 1, w.end());
            break;
        case Type:
            types.assign(w.begin() + 1, w.end());
            break;
        case Count:
            counts.assign(w.begin() + 1, w.end());
            break;
        case Width:
        case Height:
        case Points: {
            std::uint64_t &target = key == Width ? h.width : key == Height ? h.height : h.points;
            if (values != 1 || !WholeNumber(w[1], target))
                return Fail("PCD header: " + name + " needs one whole number", lineNumber);
            break;
        }
        // The viewpoint is checked for form and then dropped: coordinates are loaded as they stand
        // in the file, without applying its translation or rotation.
        case Viewpoint: {
            double v = 0.0;
            if (values != 7)
                return Fail("PCD header: VIEWPOINT needs 7 numbers (tx ty tz qw qx qy qz), it has " +
                                std::to_string(values),
                            lineNumber);
            for (std::size_t k = 1; k < w.size(); ++k)
                if (!WordNumber(w[k], v) || !std::isfinite(v))
                    return Fail("PCD header: VIEWPOINT value " + Quoted(w[k]) + " is not a number", lineNumber);
            break;
        }
        case Data:
            if (values != 1)
                return Fail("PCD header: DATA needs one of ascii, binary, binary_compressed", lineNumber);
            if (w[1] == "ascii")
                h.data = PcdData::Ascii;
            else if (w[1] == "binary")
                h.data = PcdData::Binary;
            else if (w[1] == "binary_compressed")
                h.data = PcdData::BinaryCompressed;
            else
                return Fail("PCD header: DATA " + Quoted(w[1]) + " is not known (ascii, binary, binary_compressed)",
                            lineNumber);
            break;
        }
        // The break inside the switch leaves just the switch; this one ends the loop. Nothing
        // after the DATA line may be read as text, since it can be binary.
        if (key == Data)
            break;
    }
    h.bytes = pos;
    h.lines = lineNumber;

    // COUNT and VIEWPOINT are missing from this list because they are optional.
    for (int key : {Version, Fields, Size, Type, Width, Height, Points})
        if (seen[key] == 0)
            return Fail("PCD header: no " + std::string(keys[key]) + " line", lineNumber);
    const std::size_t n = h.fields.size();
    // The fault is reported on the line of the keyword whose list has the wrong length, not on the
    // last line read.
    const auto mismatch = [&](int key, std::size_t got) {
        return Fail("PCD header: FIELDS lists " + std::to_string(n) + " names but " + std::string(keys[key]) + " has " +
                        std::to_string(got),
                    seen[key]);
    };
    if (sizes.size() != n)
        return mismatch(Size, sizes.size());
    if (types.size() != n)
        return mismatch(Type, types.size());
    if (seen[Count] != 0 && counts.size() != n)
        return mismatch(Count, counts.size());

    for (std::size_t k = 0; k < n; ++k) {
        PcdField &f = h.fields[k];
        const std::string field = "field \"" + std::string(f.name.substr(0, 40)) + "\"";
        if (!WholeNumber(sizes[k], f.size))
            return Fail("PCD header: SIZE " + Quoted(sizes[k]) + " of " + field + " is not a whole number", seen[Size]);
        if (types[k].size() != 1 || (types[k][0] != 'F' && types[k][0] != 'I' && types[k][0] != 'U'))
            return Fail("PCD header: TYPE " + Quoted(types[k]) + " of " + field + " is not F, I or U", seen[Type]);
        f.type = types[k][0];
        if (!KindOf(f.type, f.size, f.kind))
            return Fail("PCD header: " + field + " has TYPE " + std::string(1, f.type) + " with SIZE " +
                            std::to_string(f.size) + " (F takes 4 or 8, I and U 1, 2, 4 or 8)",
                        seen[Size]);
        // A zero count is refused, so each field takes up at least one word and one byte.
        if (seen[Count] != 0 && (!WholeNumber(counts[k], f.count) || f.count == 0))
            return Fail("PCD header: COUNT " + Quoted(counts[k]) + " of " + field + " is not a whole number above 0",
                        seen[Count]);
        if (f.count > MaxPointBytes)
            return Fail("PCD header: a point is larger than 1 MiB", seen[Count]);
        // Offset and first word are taken before the field's own size is added. With four fields
        // of SIZE 4 and COUNT 1 1 1 33, the last starts at byte 12 and word 3, and the point ends
        // up with 144 bytes and 36 words.
        f.offset = h.stride;
        f.word = h.words;
        h.stride += f.count * static_cast<std::uint64_t>(f.size);
        h.words += f.count;
        if (h.stride > MaxPointBytes)
            return Fail("PCD header: a point is larger than 1 MiB", seen[Size]);
        // A name not in the table matches nothing and is skipped, so unknown fields may repeat or
        // have a COUNT above 1; the fields that are loaded may do neither.
        for (int u = 0; u < FieldCount; ++u) {
            if (f.name != FieldNames[u])
                continue;
            if (h.has(static_cast<Field>(u)))
                return Fail("PCD header: FIELDS names " + field + " twice", seen[Fields]);
            if (f.count != 1)
                return Fail("PCD header: " + field + " has COUNT " + std::to_string(f.count) + " (it needs 1)",
                            seen[Count]);
            h.used[u] = static_cast<int>(k);
        }
    }
    // With x, y and z present, stride and words are at least 3, which the divisions by them during
    // loading depend on.
    if (!h.has(X) || !h.has(Y) || !h.has(Z))
        return Fail("PCD header: FIELDS lacks x, y or z", seen[Fields]);
    // A normal comes whole or not at all, so testing NX later is enough to know about all three
    // components.
    if (h.has(NX) != h.has(NY) || h.has(NX) != h.has(NZ))
        return Fail("PCD header: FIELDS has an incomplete normal (normal_x, normal_y, normal_z)", seen[Fields]);
    // Width and height both 0 pass as an empty cloud.
    if (h.height == 0 && h.width != 0)
        return Fail("PCD header: HEIGHT is 0 (an unorganised cloud has HEIGHT 1)", seen[Height]);
    // Dividing first finds an overflow before the product below is formed; the test for 0 keeps
    // the division valid.
    if (h.height != 0 && h.width > UINT64_MAX / h.height)
        return Fail("PCD header: WIDTH times HEIGHT is too large", seen[Height]);
    if (h.points != h.width * h.height)
        return Fail("PCD header: POINTS " + std::to_string(h.points) + " is not WIDTH times HEIGHT (" +
                        std::to_string(h.width) + " x " + std::to_string(h.height) + ")",
                    seen[Points]);
    return {};
}

// ---- Values ----

template <typename T> double Read(const unsigned char *p)
{
    // Copied byte by byte because values in a packed point may lie at addresses that do not suit
    // T.
    T v;
    std::memcpy(&v, p, sizeof v);
    // The file's bytes are in little-endian order, so a big-endian machine has to reverse them;
    // single bytes have no order.
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        auto bytes = std::bit_cast<std::array<unsigned char, sizeof(T)>>(v);
        std::reverse(bytes.begin(), bytes.end());
        v = std::bit_cast<T>(bytes);
    }
    return static_cast<double>(v);
}

// PCD binary data is little-endian (the byte order of every machine PCL writes on).
double ReadValue(const unsigned char *p, ValueKind kind)
{
    // Every kind is widened to double, which holds all of them exactly except 64-bit integers
    // beyond 2^53, which are rounded.
    switch (kind) {
    case ValueKind::F4:
        return Read<float>(p);
    case ValueKind::F8:
        return Read<double>(p);
    case ValueKind::I1:
        return Read<std::int8_t>(p);
    case ValueKind::I2:
        return Read<std::int16_t>(p);
    case ValueKind::I4:
        return Read<std::int32_t>(p);
    case ValueKind::I8:
        return Read<std::int64_t>(p);
    case ValueKind::U1:
        return Read<std::uint8_t>(p);
    case ValueKind::U2:
        return Read<std::uint16_t>(p);
    case ValueKind::U4:
        return Read<std::uint32_t>(p);
    case ValueKind::U8:
        return Read<std::uint64_t>(p);
    }
    return 0.0;
}

// A point as read, before the intensity rule is known (the same size as a PointRecord, which it
// becomes in place).
struct StagedPoint {
    float x, y, z, nx, ny, nz, intensity;
};
// Finish overwrites each staged point with its record, which works only while both have the same
// size.
static_assert(sizeof(StagedPoint) == sizeof(PointRecord));

// Checks and stages the values of point i (file axes). Holes are counted, not staged.
class Stager
{
public:
    // The buffer belongs to the caller and needs room for h.points entries.
    Stager(const PcdHeader &h, StagedPoint *staged) : out(staged)
    {
        // The has() test must come first, as used holds -1 for a field the file lacks. Only float
        // intensities can be rescaled; integer ones are taken as levels.
        floatIntensity = h.has(Intensity) && h.fields[static_cast<std::size_t>(h.used[Intensity])].type == 'F';
    }

    // Returns true for a point that was staged and for a hole, and false with fault filled in for
    // a value that cannot be stored. The index and line serve the message alone.
    bool Add(const double (&v)[FieldCount], std::int64_t i, std::int64_t line, FileResult &fault)
    {
        // One missing coordinate makes the point a hole. This comes before the range check, so a
        // hole's other values are not judged.
        if (std::isnan(v[X]) || std::isnan(v[Y]) || std::isnan(v[Z])) {
            ++holes;
            return true;
        }
        for (int f = 0; f < FieldCount; ++f) {
            if (std::isnan(v[f]))
                continue;
            // The bound lies just below the largest float, about 3.4e38, so the conversions below
            // cannot overflow. NaN was let through above because a missing normal or intensity is
            // allowed.
            if (!std::isfinite(v[f]) || std::fabs(v[f]) > 3.0e38) {
                fault = Fail("PCD point " + std::to_string(i) + ": field \"" + std::string(FieldNames[f]) +
                                 "\" is not a finite float",
                             line);
                return false;
            }
        }
        // kept grows at most once per call, so it does not pass the number of points added and the
        // buffer suffices.
        StagedPoint &s = out[kept++];
        s.x = static_cast<float>(v[X]);
        s.y = static_cast<float>(v[Y]);
        s.z = static_cast<float>(v[Z]);
        // A single NaN component discards the whole normal, which is then stored as 0, 0, 0.
        const bool normal = !std::isnan(v[NX]) && !std::isnan(v[NY]) && !std::isnan(v[NZ]);
        s.nx = normal ? static_cast<float>(v[NX]) : 0.0f;
        s.ny = normal ? static_cast<float>(v[NY]) : 0.0f;
        s.nz = normal ? static_cast<float>(v[NZ]) : 0.0f;
        s.intensity = static_cast<float>(v[Intensity]); // NaN: none
        if (floatIntensity && !std::isnan(v[Intensity])) {
            // Both flags describe the whole cloud, which is why the scale can only be chosen in
            // Finish, after the last point.
            withinUnit = withinUnit && v[Intensity] >= 0.0 && v[Intensity] <= 1.0;
            fractional = fractional || v[Intensity] != std::floor(v[Intensity]);
        }
        return true;
    }

    // Turns the staged points into records (store axes) in place; returns their number.
    std::int64_t Finish()
    {
        // Intensities count as a 0 .. 1 share when all lie in that range and at least one has a
        // fraction: 0.5 then becomes 127.5 and is rounded to 128. A file with just 0 and 1 has no
        // fraction and keeps its values as levels, as does one reaching 200.
        const double scale = floatIntensity && withinUnit && fractional ? 255.0 : 1.0;
        for (std::int64_t i = 0; i < kept; ++i) {
            // A copy is needed because the record is written over the same memory at the end of
            // the step.
            const StagedPoint s = out[i];
            PointRecord r{};
            // The file's z is the height, which the store keeps in y, so y and z change places
            // here and in the normal.
            r.x = s.x;
            r.y = s.z;
            r.z = s.y;
            r.nx = s.nx;
            r.ny = s.nz;
            r.nz = s.ny;
            // A missing intensity becomes full brightness. The lower bound is 1 because a record
            // with intensity 0 counts as empty and would be left out by SavePcd: a file value of 0
            // is therefore stored as 1.
            const double level = std::isnan(s.intensity) ? 255.0 : s.intensity * scale;
            r.intensity = static_cast<std::uint8_t>(std::lround(std::clamp(level, 1.0, 255.0)));
            std::memcpy(static_cast<void *>(&out[i]), &r, sizeof r);
        }
        return kept;
    }

    // Points left out for a NaN coordinate; together with the result of Finish they add up to the
    // points read.
    std::int64_t Holes() const { return holes; }

private:
    StagedPoint *out;
    std::int64_t kept = 0;
    std::int64_t holes = 0;
    bool floatIntensity = false;
    bool withinUnit = true;
    bool fractional = false;
};

// Values of fields a file lacks: no normal, and an intensity that counts as absent.
constexpr double Unread[FieldCount] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, std::numeric_limits<double>::quiet_NaN()};

// Binary and decompressed data: the value of field f of point i lies at start[f] + i * step[f].
FileResult ReadColumns(const PcdHeader &h, const unsigned char *base, const std::uint64_t (&start)[FieldCount],
                       const std::uint64_t (&step)[FieldCount], Stager &stager, const ProgressCallback &progress)
{
    // The same loop serves both binary layouts, since only start and step differ. For whole points
    // the step is the stride; for columns it is the width of the one field.
    const auto points = static_cast<std::int64_t>(h.points);
    FileResult fault;
    for (std::int64_t i = 0; i < points; ++i) {
        double v[FieldCount];
        std::copy(std::begin(Unread), std::end(Unread), v);
        for (int f = 0; f < FieldCount; ++f) {
            if (!h.has(static_cast<Field>(f)))
                continue;
            const PcdField &field = h.fields[static_cast<std::size_t>(h.used[f])];
            v[f] = ReadValue(base + start[f] + static_cast<std::uint64_t>(i) * step[f], field.kind);
        }
        if (!stager.Add(v, i, 0, fault))
            return fault;
        // Called once per ProgressEvery points to keep its cost low; a cloud smaller than that is
        // read without a call.
        if (progress && (i + 1) % ProgressEvery == 0 && !progress(i + 1, points)) {
            FileResult cancelled;
            cancelled.Status = FileStatus::Cancelled;
            cancelled.Reason = "cancelled";
            return cancelled;
        }
    }
    return {};
}

// Reads one point from each line that is not blank and requires exactly h.words numbers on it and
// exactly POINTS such lines.
FileResult ReadAscii(const PcdHeader &h, const char *p, const char *end, Stager &stager,
                     const ProgressCallback &progress)
{
    const auto points = static_cast<std::int64_t>(h.points);
    // Counting goes on from the header, so a fault names the line of the file and not of the data
    // part.
    std::int64_t line = h.lines;
    std::int64_t i = 0;
    FileResult fault;
    while (p < end) {
        const char *lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;
        ++line;
        // LF, CR LF or a lone CR ends the line.
        const char *next = lineEnd;
        // Looking at next[1] is allowed only when it lies before end, so a CR as the file's last
        // byte counts as a lone one.
        if (next < end)
            next += *next == '\r' && next + 1 < end && next[1] == '\n' ? 2 : 1;
        const char *q = SkipBlanks(p, lineEnd);
        if (q == lineEnd) { // blank line
            p = next;
            continue;
        }
        // Tested when a further line has content, so blank lines at the end are accepted. It also
        // keeps the stager from writing past its h.points entries.
        if (i == points)
            return Fail("PCD data: more lines of numbers than POINTS " + std::to_string(points), line);
        double v[FieldCount];
        std::copy(std::begin(Unread), std::end(Unread), v);
        std::uint64_t word = 0;
        std::size_t k = 0; // field of the word
        std::uint64_t fieldEnd = h.fields.empty() ? 0 : h.fields[0].count;
        while (q < lineEnd) {
            const char *wordEnd = q;
            while (wordEnd < lineEnd && !IsBlank(*wordEnd))
                ++wordEnd;
            // This must come before the field is advanced: with word below h.words, the sum of all
            // counts, the step below cannot run past the last field.
            if (word == h.words)
                return Fail("PCD point " + std::to_string(i) + ": more than the " + std::to_string(h.words) +
                                " numbers FIELDS and COUNT give",
                            line);
            // With counts 1 1 1 33, words 0 to 2 belong to fields 0 to 2 and words 3 to 35 to
            // field 3.
            while (word >= fieldEnd) {
                ++k;
                fieldEnd += h.fields[k].count;
            }
            double value = 0.0;
            const std::string_view text(q, static_cast<std::size_t>(wordEnd - q));
            // Words of fields that are not loaded have to be numbers too.
            if (!WordNumber(text, value))
                return Fail("PCD point " + std::to_string(i) + ": " + Quoted(text) + " is not a number", line);
            // Fields not in use match no entry, so their values are dropped here. A loaded field
            // has COUNT 1 and is set once.
            for (int f = 0; f < FieldCount; ++f)
                if (h.used[f] == static_cast<int>(k))
                    v[f] = value;
            ++word;
            q = SkipBlanks(wordEnd, lineEnd);
        }
        if (word != h.words)
            return Fail("PCD point " + std::to_string(i) + ": " + std::to_string(word) +
                            " numbers, FIELDS and COUNT give " + std::to_string(h.words),
                        line);
        if (!stager.Add(v, i, line, fault))
            return fault;
        ++i;
        if (progress && i % ProgressEvery == 0 && !progress(i, points)) {
            FileResult cancelled;
            cancelled.Status = FileStatus::Cancelled;
            cancelled.Reason = "cancelled";
            return cancelled;
        }
        p = next;
    }
    // The opposite case, too many lines, was already caught inside the loop, so here points are
    // missing.
    if (i != points)
        return Fail("PCD data: POINTS is " + std::to_string(points) + " but the file has " + std::to_string(i), line);
    return {};
}

std::uint32_t ReadU32(const char *p)
{
    // The detour through double loses nothing, as it holds every 32-bit integer exactly.
    return static_cast<std::uint32_t>(Read<std::uint32_t>(reinterpret_cast<const unsigned char *>(p)));
}

} // namespace

// Expands LZF data into a buffer of known size. It returns true only when the input is used up and
// the output exactly filled; on false the output may be partly written.
bool LzfDecompress(const unsigned char *in, std::size_t inSize, unsigned char *out, std::size_t outSize)
{
    const unsigned char *ip = in;
    const unsigned char *const inEnd = in + inSize;
    unsigned char *op = out;
    unsigned char *const outEnd = out + outSize;
    while (ip < inEnd) {
        const unsigned ctrl = *ip++;
        // A control byte of 5 is followed by 6 bytes that are copied unchanged.
        if (ctrl < 32) { // a run of ctrl + 1 literal bytes
            const std::size_t length = ctrl + 1;
            // Both sides are compared as remaining sizes, so no pointer is formed beyond either
            // buffer.
            if (static_cast<std::size_t>(inEnd - ip) < length || static_cast<std::size_t>(outEnd - op) < length)
                return false;
            std::memcpy(op, ip, length);
            ip += length;
            op += length;
            continue;
        }
        // A back reference: length in the top 3 bits (7: one more length byte), distance in 13 bits.
        std::size_t length = ctrl >> 5;
        // The extra length byte stands before the distance byte, so it has to be read first.
        if (length == 7) {
            if (ip == inEnd)
                return false;
            length += *ip++;
        }
        // The stored length is 2 less than the real one. Control byte 37 gives 37 >> 5 = 1 and so
        // 3 bytes; its low bits are 5, and a next byte of 10 makes the distance 5 * 256 + 10 + 1 =
        // 1291.
        length += 2;
        if (ip == inEnd)
            return false;
        const std::size_t distance = ((ctrl & 0x1fu) << 8) + *ip++ + 1;
        // The reference has to start within the output already written, and its copy has to fit
        // into what is left.
        if (distance > static_cast<std::size_t>(op - out) || static_cast<std::size_t>(outEnd - op) < length)
            return false;
        // With distance 1 the last byte is repeated length times, because each copied byte becomes
        // the source of the next.
        const unsigned char *ref = op - distance;
        for (std::size_t k = 0; k < length; ++k) // byte by byte: the reference may overlap the output
            *op++ = *ref++;
    }
    // Input that ends early with a valid item is still a failure if bytes of the output are
    // missing.
    return op == outEnd;
}

// Writes the store's points that have an intensity as a binary PCD file. It passes over the store
// twice, first to count for WIDTH and POINTS, then to write.
FileResult SavePcd(CData3D &store, const std::string &path, const PcdSaveOptions &options,
                   const ProgressCallback &progress)
{
    TextWriter out;
    if (!out.Open(path)) {
        FileResult r;
        r.Status = FileStatus::OpenFailed;
        r.Reason = "the file could not be created";
        return r;
    }
    int n;
    {
        // The lock covers just the reading of the size; the clamp keeps n within the store's
        // capacity.
        std::lock_guard<std::mutex> guard(store.Lock());
        n = std::clamp(store.amount_of_points, 0, store.capacity());
    }
    std::vector<PointRecord> chunk(SaveChunk);
    const std::int64_t count = CountStorePoints(store, n, chunk.data(), SaveChunk);

    std::string fields = "x y z", sizes = "4 4 4", types = "F F F", counts = "1 1 1";
    // The four lists must stay in step, one entry per field, and follow the order in which the
    // values are written below.
    const auto addField = [&](const char *name) {
        fields += std::string(" ") + name;
        sizes += " 4";
        types += " F";
        counts += " 1";
    };
    if (options.WithIntensity)
        addField("intensity");
    if (options.WithNormals) {
        addField("normal_x");
        addField("normal_y");
        addField("normal_z");
    }
    const std::string points = std::to_string(count);
    // The viewpoint has no translation and the quaternion 1 0 0 0, which means no rotation. Height
    // 1 marks an unorganised cloud.
    const std::string header = "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS " + fields + "\nSIZE " +
                               sizes + "\nTYPE " + types + "\nCOUNT " + counts + "\nWIDTH " + points +
                               "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + points + "\nDATA binary\n";
    // Reserve gives room to write into and Commit takes the end of what was used; the points below
    // follow the same pattern.
    char *p = out.Reserve(header.size());
    std::memcpy(p, header.data(), header.size());
    out.Commit(p + header.size());

    const bool sensorCoordinates = options.SaveInScannerCoordinates && options.HeightRange > 0.0;
    // Three coordinates, the intensity and three normal components are the most a point takes: 28
    // bytes.
    constexpr std::size_t MaxSavedPointBytes = 7 * sizeof(float);
    std::int64_t written = 0;
    // Stops at count points as well, so the data cannot grow longer than the header says if the
    // store gains points meanwhile.
    for (int first = 0; first < n && written < count; first += SaveChunk) {
        const int copied = CopyStoreChunk(store, first, std::min(SaveChunk, n - first), chunk.data());
        for (int i = 0; i < copied && written < count; ++i) {
            const PointRecord &r = chunk[i];
            // Intensity 0 marks a record without a point.
            if (r.intensity == 0)
                continue;
            char *v = out.Reserve(MaxSavedPointBytes);
            v = PutFloat<std::endian::little>(v, r.x);
            // The store's z is the file's y, and the height follows as the file's z. With scanner
            // coordinates it is measured from the other end: a range of 100 and a height of 30
            // give 70.
            v = PutFloat<std::endian::little>(v, r.z);
            v = PutFloat<std::endian::little>(v,
                                              sensorCoordinates ? static_cast<float>(options.HeightRange - r.y) : r.y);
            if (options.WithIntensity)
                v = PutFloat<std::endian::little>(v, static_cast<float>(r.intensity));
            if (options.WithNormals) {
                // Normal components are swapped like the coordinates but not turned round for
                // scanner coordinates.
                v = PutFloat<std::endian::little>(v, r.nx);
                v = PutFloat<std::endian::little>(v, r.nz);
                v = PutFloat<std::endian::little>(v, r.ny);
            }
            out.Commit(v);
            ++written;
        }
        // Progress counts the store's records, including empty ones, so it reaches n whatever the
        // number of points written.
        if (progress && !progress(first + copied, n)) {
            out.Abandon();
            FileResult r;
            r.Status = FileStatus::Cancelled;
            r.Reason = "cancelled";
            return r;
        }
    }
    // The order matters: with too few points Close is skipped and the output is abandoned, since
    // the header already promises count points.
    if (written != count || !out.Close()) {
        if (written != count)
            out.Abandon();
        FileResult r;
        r.Status = FileStatus::WriteFailed;
        r.Reason = written != count ? "the point cloud changed while it was saved"
                                    : "the file could not be written completely";
        return r;
    }
    FileResult result;
    result.Points = written;
    return result;
}

FileResult LoadPcd(CData3D &store, const std::string &path, PcdContents *contents, const ProgressCallback &progress)
{
    // The contents have to stay open until the load returns, because the parsed header refers to
    // names inside them.
    FileContents file;
    if (!file.Open(path))
        return file.OpenFailure("the file could not be opened");
    return LoadPcdFromMemory(store, file.data(), file.size(), contents, progress);
}

// Does the whole load from bytes in memory, which need to outlive just this call. Contents is
// optional and is filled only on success.
FileResult LoadPcdFromMemory(CData3D &store, const char *data, std::size_t size, PcdContents *contents,
                             const ProgressCallback &progress)
{
    PcdHeader h;
    if (FileResult r = ParsePcdHeader(data, size, h); !r.Ok())
        return r;
    const char *body = data + h.bytes;
    const char *const end = data + size;
    const auto available = static_cast<std::uint64_t>(end - body);
    const std::string pointsText = std::to_string(h.points);

    // Every count is checked against the file before memory is taken for it.
    std::uint64_t compressedSize = 0;
    if (h.data == PcdData::Binary) {
        // Dividing the bytes by the stride avoids a product that could overflow for a huge POINTS.
        // Bytes left over after the last point are accepted.
        if (h.points > available / h.stride)
            return Fail("PCD data: the file is shorter than its " + pointsText + " points of " +
                        std::to_string(h.stride) + " bytes");
    } else if (h.data == PcdData::BinaryCompressed) {
        // Two 32-bit numbers stand before the compressed data: its size, then the size it unpacks
        // to.
        if (available < 8)
            return Fail("PCD data: the compressed data has no sizes");
        compressedSize = ReadU32(body);
        const std::uint64_t uncompressedSize = ReadU32(body + 4);
        body += 8;
        if (compressedSize > available - 8)
            return Fail("PCD data: the file is shorter than its " + std::to_string(compressedSize) +
                        " bytes of compressed data");
        // The size in the file has 32 bits, so a larger product could not match it. Testing that
        // first also keeps the multiplication in this condition from overflowing.
        if (h.points > UINT32_MAX / h.stride || uncompressedSize != h.points * h.stride)
            return Fail("PCD data: the compressed data unpacks to " + std::to_string(uncompressedSize) +
                        " bytes, but " + pointsText + " points of " + std::to_string(h.stride) + " bytes need " +
                        std::to_string(h.points * h.stride));
        // Stops a small file from claiming a huge result before memory is taken for it: 10
        // compressed bytes cannot give more than 880.
        if (uncompressedSize > compressedSize * LzfMaxExpansion)
            return Fail("PCD data: " + std::to_string(compressedSize) + " bytes of compressed data cannot hold " +
                        std::to_string(uncompressedSize));
    } else {
        // A point's numbers are words with a blank or line end after each but the last.
        if (h.points > (available / 2 + 1) / h.words)
            return Fail("PCD data: the file is too short for its " + pointsText + " points");
    }
    // From here on the count fits the store, which also bounds the staging memory requested next.
    if (h.points > static_cast<std::uint64_t>(store.capacity()))
        return Fail("PCD data: " + pointsText + " points are more than the store holds (" +
                    std::to_string(store.capacity()) + ")");

    ScratchBuffer scratch(static_cast<std::size_t>(h.points) * sizeof(StagedPoint));
    if (!scratch.ok())
        return Fail(NoReadMemoryText);
    auto *staged = static_cast<StagedPoint *>(scratch.data());
    Stager stager(h, staged);
    FileResult read;
    std::uint64_t start[FieldCount] = {}, step[FieldCount] = {};
    if (h.data == PcdData::Ascii) {
        read = ReadAscii(h, body, end, stager, progress);
    } else if (h.data == PcdData::Binary) {
        for (int f = 0; f < FieldCount; ++f) {
            if (h.has(static_cast<Field>(f))) {
                // Points lie one after another, so a field's values start at its offset in the
                // first point and recur once per stride.
                start[f] = h.fields[static_cast<std::size_t>(h.used[f])].offset;
                step[f] = h.stride;
            }
        }
        read = ReadColumns(h, reinterpret_cast<const unsigned char *>(body), start, step, stager, progress);
    } else {
        // Field after field: the column of a field starts at its offset within a point times POINTS.
        const std::size_t unpacked = static_cast<std::size_t>(h.points * h.stride);
        ScratchBuffer columns(unpacked);
        if (!columns.ok())
            return Fail(NoReadMemoryText);
        auto *bytes = static_cast<unsigned char *>(columns.data());
        // Success means that all of the unpacked bytes were written, so the columns can be read
        // without further checks of their length.
        if (!LzfDecompress(reinterpret_cast<const unsigned char *>(body), static_cast<std::size_t>(compressedSize),
                           bytes, unpacked))
            return Fail("PCD data: the compressed data is damaged (LZF)");
        for (int f = 0; f < FieldCount; ++f) {
            if (h.has(static_cast<Field>(f))) {
                const PcdField &field = h.fields[static_cast<std::size_t>(h.used[f])];
                // With 100 points of x, y, z and intensity at 4 bytes each, intensity has offset
                // 12, so its column starts at byte 1200 and advances by 4.
                start[f] = field.offset * h.points;
                step[f] = static_cast<std::uint64_t>(field.size) * field.count;
            }
        }
        read = ReadColumns(h, bytes, start, step, stager, progress);
    }
    // Faults and cancelling both end here, before the store has been touched.
    if (!read.Ok())
        return read;
    // Called once, after the last point: it fixes the intensity scale and changes what the buffer
    // holds, so a second call would misread records as staged points.
    const std::int64_t kept = stager.Finish();

    ReplaceStoreWith(store, reinterpret_cast<const PointRecord *>(staged), kept); // records now, after Finish
    if (contents != nullptr) {
        contents->Data = h.data;
        contents->HasIntensity = h.has(Intensity);
        contents->HasNormals = h.has(NX);
        // This is the number in the file, holes included; the points stored are this less Skipped.
        contents->Points = static_cast<std::int64_t>(h.points);
        contents->Skipped = stager.Holes();
    }
    FileResult result;
    result.Points = kept;
    return result;
}

} // namespace viewer
