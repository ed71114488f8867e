/*
 * Reads and writes PLY point clouds, turning file vertices into store records and back with the y
 * and z axes exchanged. Loading starts with ParsePlyHeader, whose vertex layout then drives the
 * binary or ascii reader; both hand each vertex to StageVertex, which checks it and appends the
 * record. LoadPlyFromMemory stages the whole cloud and replaces the store as its last step, while
 * StreamPly gives a sink one batch after another and needs no store. Saving runs in two passes,
 * because the header states the vertex count before the first vertex is written. The property
 * order in PlyHeader and the value order in PutPlyVertex must therefore stay the same.
 */
#include "viewer/PlyFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ByteOrderMark.h"
#include "viewer/FileIO.h"

namespace viewer
{

using namespace fileio;

namespace
{

// ---- Header ----

enum class PlyType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// Matches either spelling of a PLY type, so "uchar" and "uint8" give the same entry, and reports
// its size in bytes. The match is exact and case-sensitive; on false, type and size keep their old
// values.
bool ParseType(std::string_view name, PlyType &type, int &size)
{
    struct Entry {
        std::string_view a, b;
        PlyType type;
        int size;
    };
    static constexpr Entry types[] = {
        {"char", "int8", PlyType::Int8, 1},        {"uchar", "uint8", PlyType::UInt8, 1},
        {"short", "int16", PlyType::Int16, 2},     {"ushort", "uint16", PlyType::UInt16, 2},
        {"int", "int32", PlyType::Int32, 4},       {"uint", "uint32", PlyType::UInt32, 4},
        {"float", "float32", PlyType::Float32, 4}, {"double", "float64", PlyType::Float64, 8},
    };
    for (const Entry &e : types) {
        if (name == e.a || name == e.b) {
            type = e.type;
            size = e.size;
            return true;
        }
    }
    return false;
}

// Copies the bytes out instead of casting the pointer, because a value in a packed vertex may lie
// at any address. With Swap the bytes are reversed before they become a T: the big-endian int16
// bytes 01 02 turn into 02 01, which a little-endian machine reads as 258. A double holds each of
// the integer types used here exactly, so the conversion loses nothing.
template <typename T, bool Swap> double ReadAs(const char *p)
{
    T v;
    if constexpr (Swap) {
        std::array<unsigned char, sizeof(T)> bytes;
        std::memcpy(bytes.data(), p, sizeof v);
        std::reverse(bytes.begin(), bytes.end());
        v = std::bit_cast<T>(bytes);
    } else {
        std::memcpy(&v, p, sizeof v);
    }
    return static_cast<double>(v);
}

// Swap: the file's byte order is not the machine's.
template <bool Swap> double ReadValue(const char *p, PlyType type)
{
    switch (type) {
    case PlyType::Int8:
        return ReadAs<std::int8_t, Swap>(p);
    case PlyType::UInt8:
        return ReadAs<std::uint8_t, Swap>(p);
    case PlyType::Int16:
        return ReadAs<std::int16_t, Swap>(p);
    case PlyType::UInt16:
        return ReadAs<std::uint16_t, Swap>(p);
    case PlyType::Int32:
        return ReadAs<std::int32_t, Swap>(p);
    case PlyType::UInt32:
        return ReadAs<std::uint32_t, Swap>(p);
    case PlyType::Float32:
        return ReadAs<float, Swap>(p);
    case PlyType::Float64:
        return ReadAs<double, Swap>(p);
    }
    return 0.0;
}

bool IsIntegerType(PlyType type)
{
    return type != PlyType::Float32 && type != PlyType::Float64;
}

// Where each known field lies in one vertex. For "float x, float y, float z, uchar intensity" the
// offsets are 0, 4, 8 and 12, the indexes 0 to 3, the stride 13 and the property count 4. Stride
// and property count include the properties that are not used, since the readers must step over
// them too.
struct VertexLayout {
    int offset[FieldCount]; // byte offset in a binary vertex
    int index[FieldCount];  // property number in an ascii vertex
    PlyType type[FieldCount];
    int stride = 0;
    int properties = 0;
    // An offset of -1 marks a field the file lacks. The type entries get no start value, so a type
    // may be read only after the field's offset has been found to be 0 or more.
    VertexLayout()
    {
        std::fill(std::begin(offset), std::end(offset), -1);
        std::fill(std::begin(index), std::end(index), -1);
    }
    bool has(Field f) const { return offset[f] >= 0; }
};

// The position in the table is the Field value, since callers cast the result to Field; the names
// must stay in the order of that enum. Other names give -1.
int FieldOf(std::string_view name)
{
    static constexpr std::string_view names[FieldCount] = {"x", "y", "z", "nx", "ny", "nz", "intensity"};
    for (int f = 0; f < FieldCount; ++f)
        if (name == names[f])
            return f;
    return -1;
}

// A property of an element before the vertices, which is skipped by its size.
struct SkippedProperty {
    bool list = false;
    PlyType type = PlyType::UInt8; // of the value, or of a list's items
    int size = 1;
    PlyType countType = PlyType::UInt8;
    int countSize = 1;
};

// An element before the vertices: skipped, instance by instance when it has lists.
struct SkippedElement {
    std::string name;
    std::uint64_t count = 0;
    std::vector<SkippedProperty> properties;
};

struct ParsedPlyHeader {
    PlyFormat format = PlyFormat::BinaryLittleEndian;
    VertexLayout layout;
    std::vector<SkippedElement> before;
    std::uint64_t vertices = 0;
    // Counted from the start of the data, so a skipped byte order mark is included and data +
    // bytes is the first byte after the header.
    std::size_t bytes = 0;        // header length including "end_header\n"
    std::int64_t headerLines = 0; // for line numbers of ascii data
};

// Walks the header line by line. sawVertex and inVertex split the elements into those before the
// vertices, recorded so they can be skipped, the vertices themselves, and those after, which are
// ignored. What can be judged only from the whole header, such as a missing format line or
// coordinate, is checked after the loop.
FileResult ParsePlyHeader(const char *data, std::size_t size, ParsedPlyHeader &header)
{
    const std::size_t limit = std::min(size, PlyMaxHeaderBytes);
    std::size_t pos = platform::ByteOrderMarkBytes(data, size);
    std::int64_t lineNumber = 0;
    bool sawFormat = false;
    bool inVertex = false;
    bool sawVertex = false;
    while (true) {
        const char *start = data + pos;
        const void *newline = std::memchr(start, '\n', limit - pos);
        // The search stops at the header limit, so a large file without line ends is not scanned
        // to its end. The unfinished line has not been counted yet, hence lineNumber + 1.
        if (newline == nullptr) {
            if (size > PlyMaxHeaderBytes && limit == PlyMaxHeaderBytes)
                return Fail(FileStatus::Rejected, "the PLY header is longer than 64 KiB", lineNumber + 1);
            return Fail(FileStatus::Rejected, "the PLY header has no \"end_header\" line", lineNumber + 1);
        }
        std::string_view line(start, static_cast<const char *>(newline) - start);
        // pos moves past the line end before the line is looked at, so each continue below goes on
        // with the next line, and at "end_header" pos already stands on the first data byte.
        pos += line.size() + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (std::find(line.begin(), line.end(), '\0') != line.end())
            return Fail(FileStatus::Rejected, "the PLY header holds a NUL byte", lineNumber);
        const std::vector<std::string_view> w = Words(line);

        if (lineNumber == 1) {
            if (w.size() != 1 || w[0] != "ply")
                return Fail(FileStatus::Rejected, "not a PLY file (the first line is not \"ply\")", 1);
            continue;
        }
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info")
            continue;
        if (w[0] == "format") {
            if (sawFormat)
                return Fail(FileStatus::Rejected, "the PLY header has two format lines", lineNumber);
            if (w.size() != 3 || w[2] != "1.0")
                return Fail(FileStatus::Rejected, "malformed PLY format line (expected \"format KIND 1.0\")",
                            lineNumber);
            if (w[1] == "binary_little_endian")
                header.format = PlyFormat::BinaryLittleEndian;
            else if (w[1] == "binary_big_endian")
                header.format = PlyFormat::BinaryBigEndian;
            else if (w[1] == "ascii")
                header.format = PlyFormat::Ascii;
            else
                return Fail(FileStatus::Rejected,
                            "PLY format \"" + std::string(w[1]) +
                                "\" is not known (ascii, binary_little_endian or binary_big_endian)",
                            lineNumber);
            sawFormat = true;
        } else if (w[0] == "element") {
            std::uint64_t count = 0;
            if (w.size() != 3)
                return Fail(FileStatus::Rejected, "malformed PLY element line (expected \"element NAME COUNT\")",
                            lineNumber);
            // The target is unsigned, so from_chars refuses "-5" as not a number. For "12x" it
            // stops after the 2, which the comparison with the word's end catches; a count above
            // 2^64 - 1 is reported as too large.
            const auto [end, error] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), count);
            if (error == std::errc::result_out_of_range)
                return Fail(FileStatus::Rejected, "the PLY element count " + std::string(w[2]) + " is too large",
                            lineNumber);
            if (error != std::errc() || end != w[2].data() + w[2].size())
                return Fail(FileStatus::Rejected, "malformed PLY element line (the count is not a whole number)",
                            lineNumber);
            // Any other element line ends the vertex element, so the properties that follow no
            // longer change the layout. An element after the vertices is not recorded at all,
            // because reading stops at the last vertex.
            inVertex = w[1] == "vertex";
            if (inVertex) {
                if (sawVertex)
                    return Fail(FileStatus::Rejected, "the PLY file has two vertex elements", lineNumber);
                sawVertex = true;
                header.vertices = count;
            } else if (!sawVertex) {
                if (header.before.size() >= 256)
                    return Fail(FileStatus::Rejected, "too many PLY elements before the vertices", lineNumber);
                header.before.push_back({std::string(w[1]), count, {}});
            }
        } else if (w[0] == "property") {
            if (sawVertex && !inVertex)
                continue; // properties of elements after the vertices are not read
            if (!sawVertex && header.before.empty())
                return Fail(FileStatus::Rejected, "a PLY property comes before any element", lineNumber);
            const bool list = w.size() >= 2 && w[1] == "list";
            if (list && inVertex)
                return Fail(FileStatus::Rejected, "list properties in the PLY vertex element are not supported",
                            lineNumber);
            SkippedProperty property;
            property.list = list;
            if (list) {
                if (w.size() != 5 || !ParseType(w[2], property.countType, property.countSize) ||
                    !ParseType(w[3], property.type, property.size))
                    return Fail(FileStatus::Rejected,
                                "malformed PLY list property line (expected \"property list COUNTTYPE TYPE NAME\")",
                                lineNumber);
                if (!IsIntegerType(property.countType))
                    return Fail(FileStatus::Rejected, "the count of a PLY list property must have an integer type",
                                lineNumber);
            } else if (w.size() != 3 || !ParseType(w[1], property.type, property.size)) {
                return Fail(FileStatus::Rejected,
                            "malformed PLY property line (expected \"property TYPE NAME\" with a PLY number type)",
                            lineNumber);
            }
            // Here the property belongs to an element before the vertices: later elements have
            // been left by the continue above. The check for a property without an element makes
            // back() valid.
            if (!inVertex) {
                if (header.before.back().properties.size() >= 1024)
                    return Fail(FileStatus::Rejected, "too many PLY properties", lineNumber);
                header.before.back().properties.push_back(property);
                continue;
            }
            VertexLayout &l = header.layout;
            // An unknown property such as "uchar red" gets no field but still adds to the stride
            // and the property number below. Without that, each field after it would be read from
            // the wrong place.
            if (const int f = FieldOf(w[2]); f >= 0) {
                if (l.has(static_cast<Field>(f)))
                    return Fail(FileStatus::Rejected, "the PLY vertex property \"" + std::string(w[2]) + "\" repeats",
                                lineNumber);
                l.offset[f] = l.stride;
                l.index[f] = l.properties;
                l.type[f] = property.type;
            }
            // Tested before the size is added, so the stride can end at most 8 bytes over, at
            // 4104. This also bounds the piece buffer of StreamPly to 65536 * 4104 bytes, about
            // 269 MB.
            if (l.stride > 4096)
                return Fail(FileStatus::Rejected, "too many PLY vertex properties", lineNumber);
            l.stride += property.size;
            ++l.properties;
        } else if (w[0] == "end_header" && w.size() == 1) {
            break;
        } else {
            return Fail(FileStatus::Rejected, "unknown PLY header line \"" + std::string(line.substr(0, 40)) + "\"",
                        lineNumber);
        }
    }
    header.bytes = pos;
    header.headerLines = lineNumber;
    if (!sawFormat)
        return Fail(FileStatus::Rejected, "the PLY header has no format line");
    if (!sawVertex)
        return Fail(FileStatus::Rejected, "the PLY file has no vertex element");
    const VertexLayout &l = header.layout;
    // Besides refusing a cloud without positions, this guarantees at least three properties and a
    // stride of at least 3. The size checks in LoadPlyFromMemory and StreamPly divide by these
    // numbers and rely on their not being 0.
    if (!l.has(X) || !l.has(Y) || !l.has(Z))
        return Fail(FileStatus::Rejected, "the PLY vertices lack x, y or z");
    // Normals come complete or not at all, which lets the callers test NX alone to report
    // HasNormals.
    if (l.has(NX) != l.has(NY) || l.has(NX) != l.has(NZ))
        return Fail(FileStatus::Rejected, "the PLY vertices have an incomplete normal (nx, ny, nz)");
    return {};
}

// ---- Binary data ----

// Steps over the elements before the vertices; false (reason set) when they do not fit the data.
template <bool Swap>
bool SkipBinaryElements(const std::vector<SkippedElement> &elements, const char *&p, const char *end,
                        std::string &reason)
{
    for (const SkippedElement &e : elements) {
        // An element without properties takes no bytes; going on would give a stride of 0 and a
        // division by it below.
        if (e.properties.empty() || e.count == 0)
            continue;
        const bool hasList =
            std::any_of(e.properties.begin(), e.properties.end(), [](const SkippedProperty &q) { return q.list; });
        const auto shortFile = [&] {
            reason = "the PLY file is shorter than its " + std::to_string(e.count) + " \"" + e.name + "\" elements";
            return false;
        };
        if (!hasList) {
            std::size_t stride = 0;
            for (const SkippedProperty &q : e.properties)
                stride += static_cast<std::size_t>(q.size);
            // Divides the bytes left instead of multiplying the count, because the product can
            // wrap: a count of 2^62 with a stride of 8 would give 0 and seem to fit.
            if (e.count > static_cast<std::uint64_t>(end - p) / stride)
                return shortFile();
            p += e.count * stride;
            continue;
        }
        // Every instance takes at least one byte (a list's count), so this loop ends with the data.
        for (std::uint64_t i = 0; i < e.count; ++i) {
            for (const SkippedProperty &q : e.properties) {
                // Tested for each value or list count before it is read, since the list before it
                // may have used up the data.
                if (end - p < (q.list ? q.countSize : q.size))
                    return shortFile();
                if (!q.list) {
                    p += q.size;
                    continue;
                }
                // The header allows integer types only for the count, so n is a whole number and
                // cannot be NaN. A signed type can still give a negative one, which must be
                // refused before the conversion to size_t.
                const double n = ReadValue<Swap>(p, q.countType);
                p += q.countSize;
                if (n < 0) {
                    reason = "a PLY list in element \"" + e.name + "\" has a negative count";
                    return false;
                }
                // With 10 bytes left and items of 4 bytes the limit is 2.5: a list of 2 moves p on
                // by 8, a list of 3 is refused. The comparison comes before p moves, so p never
                // passes end.
                if (n > static_cast<double>(end - p) / q.size)
                    return shortFile();
                p += static_cast<std::size_t>(n) * static_cast<std::size_t>(q.size);
            }
        }
    }
    return true;
}

// ---- Ascii data ----

// Reads whitespace-separated words of ascii PLY data and counts the lines it passes.
struct AsciiCursor {
    const char *p;
    const char *end;
    std::int64_t line; // line of p

    // The next word; empty at the end of the data.
    std::string_view Next()
    {
        // Blanks and line ends before the word are skipped here, not those after it, so after the
        // call line still names the line of the returned word. A "\r\n" pair counts once, at its
        // "\n"; a "\r" alone counts as a line end of its own.
        while (p < end) {
            const char c = *p;
            if (c == '\n' || (c == '\r' && (p + 1 == end || p[1] != '\n')))
                ++line;
            else if (c != ' ' && c != '\t' && c != '\r')
                break;
            ++p;
        }
        const char *start = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        return {start, static_cast<std::size_t>(p - start)};
    }
};

// Steps over the elements word by word; line ends have no meaning here, so an instance may share a
// line with another or span several. On success the cursor stands behind the last skipped word,
// where the vertices begin.
bool SkipAsciiElements(const std::vector<SkippedElement> &elements, AsciiCursor &in, FileResult &fault)
{
    for (const SkippedElement &e : elements) {
        // Such an element consumes no words, so a huge count would keep the loop below running
        // without getting nearer to the end of the data.
        if (e.properties.empty())
            continue;
        // Every instance takes at least one word, so this loop ends with the data.
        for (std::uint64_t i = 0; i < e.count; ++i) {
            for (const SkippedProperty &q : e.properties) {
                const std::string_view word = in.Next();
                if (word.empty()) {
                    fault =
                        Fail(FileStatus::Rejected,
                             "the PLY data ends within its " + std::to_string(e.count) + " \"" + e.name + "\" elements",
                             in.line);
                    return false;
                }
                // A plain value is only counted as a word, not checked to be a number. Just the
                // count of a list must be parsed, as it tells how many words follow.
                if (!q.list)
                    continue;
                std::uint64_t n = 0;
                const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), n);
                if (error != std::errc() || end != word.data() + word.size()) {
                    fault = Fail(FileStatus::Rejected,
                                 "a PLY list count in element \"" + e.name + "\" is not a whole number", in.line);
                    return false;
                }
                // n is not compared with the data left beforehand; a count that is too large ends
                // at the first empty word.
                for (std::uint64_t k = 0; k < n; ++k) {
                    if (in.Next().empty()) {
                        fault = Fail(FileStatus::Rejected,
                                     "the PLY data ends within a list of element \"" + e.name + "\"", in.line);
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

} // namespace

std::string PlyHeader(const PlySaveOptions &options, std::int64_t vertices, std::size_t length)
{
    // Indexed by the value of PlyFormat, so the names must keep the order of that enum.
    static constexpr const char *formatNames[] = {"binary_little_endian", "binary_big_endian", "ascii"};
    std::string start = "ply\nformat ";
    start += formatNames[static_cast<int>(options.Format)];
    start += " 1.0\ncomment Lumetra Duzu 3D point cloud\n";
    std::string properties = "element vertex " + std::to_string(vertices) + "\n";
    properties += "property float x\nproperty float y\nproperty float z\n";
    if (options.WithNormals)
        properties += "property float nx\nproperty float ny\nproperty float nz\n";
    if (options.WithIntensity)
        properties += "property uchar intensity\n";
    properties += "end_header\n";
    // "comment", a blank and the line end take 9 bytes; the blanks after them fill the length asked for.
    const std::size_t natural = start.size() + properties.size();
    // The padding is a comment line, which readers skip. With a natural size of 200 and a length
    // of 250 it holds 41 blanks: 8 + 41 + 1 = 50 bytes. When fewer than 9 bytes are to be filled,
    // or the length is below the natural size, the header is returned unpadded, so its size can
    // differ from length.
    if (length >= natural + 9)
        start += "comment " + std::string(length - natural - 9, ' ') + "\n";
    return start + properties;
}

// Writes one vertex at v and returns the position after it. Nothing is checked against the end of
// the buffer, so the caller must provide room for the longest vertex; SavePly reserves
// PlyMaxVertexBytes.
char *PutPlyVertex(char *v, const PointRecord &r, const PlySaveOptions &options)
{
    const bool sensorCoordinates = options.SaveInScannerCoordinates && options.HeightRange > 0.0;
    // With a HeightRange of 100, a record height of 30 is written as 70. A range of 0 or less
    // leaves the height as it is, even when the option is set.
    const float height = sensorCoordinates ? static_cast<float>(options.HeightRange - r.y) : r.y;
    // The record's y is the height, which the file calls z, so y and z change places in the
    // position and in the normal alike. StageVertex makes the same exchange when loading.
    const float values[6] = {r.x, r.z, height, r.nx, r.nz, r.ny};
    const int floats = options.WithNormals ? 6 : 3;
    if (options.Format == PlyFormat::Ascii) {
        for (int k = 0; k < floats; ++k) {
            // to_chars without a precision gives the shortest text that reads back as the same
            // float. The longest, such as "-1.17549435e-38", has 15 characters and fits the 16
            // allowed.
            v = std::to_chars(v, v + 16, values[k]).ptr;
            *v++ = ' ';
        }
        // Each float has left a blank behind it. The intensity follows that blank; without
        // intensity, v steps back so that the line end replaces it and "1.5 2 3 " becomes "1.5 2
        // 3" with no blank at the end.
        if (options.WithIntensity)
            v = std::to_chars(v, v + 3, static_cast<int>(r.intensity)).ptr;
        else
            --v;
        *v++ = '\n';
        return v;
    }
    const bool bigEndian = options.Format == PlyFormat::BinaryBigEndian;
    for (int k = 0; k < floats; ++k)
        v = bigEndian ? PutFloat<std::endian::big>(v, values[k]) : PutFloat<std::endian::little>(v, values[k]);
    if (options.WithIntensity)
        *v++ = static_cast<char>(r.intensity);
    return v;
}

FileResult SavePly(CData3D &store, const std::string &path, const PlySaveOptions &options,
                   const ProgressCallback &progress)
{
    TextWriter out;
    if (!out.Open(path))
        return Fail(FileStatus::OpenFailed, "the file could not be created");

    // The record count is taken once under the lock, which is released at the end of the block.
    // Records added later are left out, and both passes below cover the same range.
    int n;
    {
        std::lock_guard<std::mutex> guard(store.Lock());
        n = std::clamp(store.amount_of_points, 0, store.capacity());
    }
    std::vector<PointRecord> chunk(SaveChunk);
    // The header states the vertex count, so the points are counted first.
    const std::int64_t count = CountStorePoints(store, n, chunk.data(), SaveChunk);

    const std::string header = PlyHeader(options, count);
    char *p = out.Reserve(header.size());
    std::memcpy(p, header.data(), header.size());
    out.Commit(p + header.size());

    std::int64_t written = 0;
    // The store may change between the counting and this pass. The bound on written keeps the file
    // from holding more vertices than its header states; too few are found after the loop and fail
    // the save.
    for (int first = 0; first < n && written < count; first += SaveChunk) {
        const int copied = CopyStoreChunk(store, first, std::min(SaveChunk, n - first), chunk.data());
        for (int i = 0; i < copied && written < count; ++i) {
            const PointRecord &r = chunk[i];
            if (r.intensity == 0)
                continue;
            out.Commit(PutPlyVertex(out.Reserve(PlyMaxVertexBytes), r, options));
            ++written;
        }
        // Progress counts the records passed, including those without a point, so it reaches n
        // even when few vertices are written.
        if (progress && !progress(first + copied, n)) {
            out.Abandon();
            return Fail(FileStatus::Cancelled, "cancelled");
        }
    }
    if (written != count) {
        out.Abandon();
        return Fail(FileStatus::WriteFailed, "the point cloud changed while it was saved");
    }
    // The results of the writes are not looked at until here, so a full disk, for example, can be
    // reported only by Close.
    if (!out.Close())
        return Fail(FileStatus::WriteFailed, "the file could not be written completely");
    FileResult result;
    result.Points = written;
    return result;
}

FileResult LoadPly(CData3D &store, const std::string &path, PlyContents *contents, const ProgressCallback &progress)
{
    FileContents file;
    if (!file.Open(path))
        return file.OpenFailure("the file could not be opened");
    // The parser works directly on the contents of file, which therefore has to stay open until
    // this call returns.
    return LoadPlyFromMemory(store, file.data(), file.size(), contents, progress);
}

namespace
{

// Checks one vertex's values and stages it; false (fault set) for a value that is not a finite float.
bool StageVertex(const double (&value)[FieldCount], std::int64_t i, std::int64_t line, PointRecord *staged,
                 std::int64_t &kept, FileResult &fault)
{
    // The limit lies a little below the largest float, about 3.4e38, so the casts below cannot
    // overflow. Absent fields hold their defaults of 0 or 255 and pass.
    for (double v : value) {
        if (!std::isfinite(v) || std::fabs(v) > 3.0e38) {
            fault = Fail(FileStatus::Rejected,
                         "PLY vertex " + std::to_string(i) + " holds a number that is not a finite float", line);
            return false;
        }
    }
    // Clamping first keeps lround within the range of int, and halves round up: 300 gives 255, 0.5
    // gives 1 and 0.4 gives 0. Level 0 means "no point" in the store, so that vertex is dropped
    // without a fault and kept can end below the number of vertices.
    const int level = static_cast<int>(std::lround(std::clamp(value[Intensity], 0.0, 255.0)));
    if (level == 0)
        return true;
    PointRecord &r = staged[kept++];
    // The buffer may still hold an earlier record, as StreamPly reuses it for each piece, so the
    // record is reset before its fields are set.
    r = PointRecord{};
    r.x = static_cast<float>(value[X]);
    r.y = static_cast<float>(value[Z]);
    r.z = static_cast<float>(value[Y]);
    r.nx = static_cast<float>(value[NX]);
    r.ny = static_cast<float>(value[NZ]);
    r.nz = static_cast<float>(value[NY]);
    r.intensity = static_cast<std::uint8_t>(level);
    return true;
}

// Vertices [firstIndex, firstIndex + vertices) of the file, starting at v.
template <bool Swap>
FileResult ReadBinaryVertices(const ParsedPlyHeader &header, const char *v, std::int64_t vertices, PointRecord *staged,
                              std::int64_t &kept, const ProgressCallback &progress, std::int64_t firstIndex = 0)
{
    const VertexLayout &l = header.layout;
    FileResult fault;
    // The caller must have made sure that vertices * stride bytes follow v; nothing is checked
    // here. i counts from the start of the file, so messages name the right vertex even when
    // StreamPly passes a later piece.
    for (std::int64_t i = firstIndex; i < firstIndex + vertices; ++i, v += l.stride) {
        // A missing normal stays 0, 0, 0. A missing intensity counts as 255, since a default of 0
        // would make StageVertex drop each vertex.
        double value[FieldCount] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 255.0};
        for (int f = 0; f < FieldCount; ++f)
            if (l.offset[f] >= 0)
                value[f] = ReadValue<Swap>(v + l.offset[f], l.type[f]);
        if (!StageVertex(value, i, 0, staged, kept, fault))
            return fault;
        if (progress && (i + 1) % ProgressEvery == 0 && !progress(i + 1, firstIndex + vertices))
            return Fail(FileStatus::Cancelled, "cancelled");
    }
    return {};
}

FileResult ReadAsciiVertices(const ParsedPlyHeader &header, AsciiCursor &in, std::int64_t vertices, PointRecord *staged,
                             std::int64_t &kept, const ProgressCallback &progress)
{
    const VertexLayout &l = header.layout;
    // Property number -> field (or -1), so each word is looked at once.
    std::vector<int> fieldOf(static_cast<std::size_t>(l.properties), -1);
    // Inverts the layout: for the properties x, y, z, red, intensity the table becomes 0, 1, 2,
    // -1, 6.
    for (int f = 0; f < FieldCount; ++f)
        if (l.index[f] >= 0)
            fieldOf[static_cast<std::size_t>(l.index[f])] = f;
    FileResult fault;
    for (std::int64_t i = 0; i < vertices; ++i) {
        double value[FieldCount] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 255.0};
        const std::int64_t line = in.line;
        for (int k = 0; k < l.properties; ++k) {
            const std::string_view word = in.Next();
            if (word.empty())
                return Fail(FileStatus::Rejected,
                            "the PLY data ends within vertex " + std::to_string(i) + " of " + std::to_string(vertices),
                            in.line);
            const int f = fieldOf[static_cast<std::size_t>(k)];
            // The word has been consumed, which keeps the following ones in step, but its text is
            // not parsed.
            if (f < 0)
                continue;
            if (!WordNumber(word, value[f]))
                return Fail(FileStatus::Rejected,
                            "PLY vertex " + std::to_string(i) + ": \"" + std::string(word.substr(0, 40)) +
                                "\" is not a number",
                            in.line);
        }
        if (!StageVertex(value, i, line, staged, kept, fault))
            return fault;
        if (progress && (i + 1) % ProgressEvery == 0 && !progress(i + 1, vertices))
            return Fail(FileStatus::Cancelled, "cancelled");
    }
    return {};
}

} // namespace

FileResult LoadPlyFromMemory(CData3D &store, const char *data, std::size_t size, PlyContents *contents,
                             const ProgressCallback &progress)
{
    // The steps go from cheap checks to costly work: header, file size and capacity come before
    // the memory is allocated, and the store is touched only when each vertex has been read. An
    // error or a cancel before that leaves the old cloud in place.
    ParsedPlyHeader header;
    if (FileResult r = ParsePlyHeader(data, size, header); !r.Ok())
        return r;
    const VertexLayout &l = header.layout;
    const char *const end = data + size;
    const char *body = data + header.bytes;
    AsciiCursor ascii{body, end, header.headerLines + 1};
    if (header.format == PlyFormat::Ascii) {
        FileResult fault;
        if (!SkipAsciiElements(header.before, ascii, fault))
            return fault;
        // A vertex takes a word per property and a blank after all but the file's last word.
        const auto words = static_cast<std::size_t>(end - ascii.p) / 2 + 1;
        // This is an upper bound that stops a false count before memory is allocated for it. The 5
        // bytes "1 2 3" give 5 / 2 + 1 = 3 words, enough for one vertex of three properties. A
        // file with longer words can pass and still be too short; ReadAsciiVertices then finds its
        // end.
        if (header.vertices > words / static_cast<std::size_t>(l.properties))
            return Fail(FileStatus::Rejected,
                        "the PLY file is shorter than its " + std::to_string(header.vertices) + " vertices");
    } else {
        std::string reason;
        // Swap is true when the file's byte order differs from the machine's. The call moves body
        // on to the first vertex, which the size check below and ReadBinaryVertices depend on.
        const bool skipped =
            header.format == PlyFormat::BinaryBigEndian
                ? SkipBinaryElements<std::endian::native == std::endian::little>(header.before, body, end, reason)
                : SkipBinaryElements<std::endian::native == std::endian::big>(header.before, body, end, reason);
        if (!skipped)
            return Fail(FileStatus::Rejected, reason);
        if (header.vertices > static_cast<std::size_t>(end - body) / static_cast<std::size_t>(l.stride))
            return Fail(FileStatus::Rejected,
                        "the PLY file is shorter than its " + std::to_string(header.vertices) + " vertices");
    }
    // The vertices as stated in the header are compared, including any that would be dropped for
    // level 0. Passing this also makes the count fit the signed type used from here on.
    if (header.vertices > static_cast<std::uint64_t>(store.capacity()))
        return Fail(FileStatus::Rejected,
                    "the PLY file has more vertices than the store holds (" + std::to_string(store.capacity()) + ")");
    const auto vertices = static_cast<std::int64_t>(header.vertices);

    ScratchBuffer scratch(static_cast<std::size_t>(vertices) * sizeof(PointRecord));
    if (!scratch.ok())
        return Fail(FileStatus::Rejected, "not enough memory for the PLY vertices");
    auto *staged = static_cast<PointRecord *>(scratch.data());
    std::int64_t kept = 0;
    FileResult read;
    switch (header.format) {
    case PlyFormat::Ascii:
        read = ReadAsciiVertices(header, ascii, vertices, staged, kept, progress);
        break;
    case PlyFormat::BinaryLittleEndian:
        read =
            ReadBinaryVertices<std::endian::native == std::endian::big>(header, body, vertices, staged, kept, progress);
        break;
    case PlyFormat::BinaryBigEndian:
        read = ReadBinaryVertices<std::endian::native == std::endian::little>(header, body, vertices, staged, kept,
                                                                              progress);
        break;
    }
    if (!read.Ok())
        return read;

    ReplaceStoreWith(store, staged, kept);
    // Filled only after a complete load; after a failure the caller's values are unchanged.
    if (contents != nullptr) {
        contents->Format = header.format;
        contents->HasIntensity = l.has(Intensity);
        contents->HasNormals = l.has(NX);
        contents->Vertices = vertices;
    }
    FileResult result;
    result.Points = kept;
    return result;
}

// Loads a binary file in pieces, so memory use does not grow with the cloud. Batches handed to
// take before a later error or cancel are not called back; the caller has to discard them if it
// needs all or nothing.
FileResult StreamPly(const std::string &path, const RecordBatchSink &take, PlyContents *contents,
                     const ProgressCallback &progress)
{
    platform::RegularFileOpen opened;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(platform::OpenRegularStream(path, opened), &std::fclose);
    if (!file)
        return OpenStreamFailure(opened, "the file could not be opened");
    if (fseeko(file.get(), 0, SEEK_END) != 0)
        return Fail(FileStatus::OpenFailed, "the file could not be read");
    const auto size = static_cast<std::uint64_t>(ftello(file.get()));
    std::rewind(file.get());
    // One byte more than the longest header is read, so that ParsePlyHeader can tell a header that
    // is too long from one that simply lacks its end.
    std::vector<char> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, PlyMaxHeaderBytes + 1)));
    if (std::fread(head.data(), 1, head.size(), file.get()) != head.size())
        return Fail(FileStatus::OpenFailed, "the file could not be read");
    ParsedPlyHeader header;
    if (FileResult r = ParsePlyHeader(head.data(), head.size(), header); !r.Ok())
        return r;
    // Ignored is not a damaged file: ascii data and elements before the vertices are handled only
    // by the whole-file load. Neither take nor contents has been touched at this point.
    if (header.format == PlyFormat::Ascii || !header.before.empty())
        return Fail(FileStatus::Ignored, "this PLY file is read whole");
    const VertexLayout &l = header.layout;
    const auto stride = static_cast<std::uint64_t>(l.stride);
    if (header.vertices > (size - header.bytes) / stride)
        return Fail(FileStatus::Rejected,
                    "the PLY file is shorter than its " + std::to_string(header.vertices) + " vertices");
    // The read above went past the header into the vertices, so the position is set back to the
    // first of them.
    if (fseeko(file.get(), static_cast<off_t>(header.bytes), SEEK_SET) != 0)
        return Fail(FileStatus::OpenFailed, "the file could not be read");

    const auto vertices = static_cast<std::int64_t>(header.vertices);
    // Set before the first batch, so take can already use it; unlike in LoadPlyFromMemory, it
    // stays filled when a later piece fails.
    if (contents != nullptr) {
        contents->Format = header.format;
        contents->HasIntensity = l.has(Intensity);
        contents->HasNormals = l.has(NX);
        contents->Vertices = vertices;
    }
    constexpr std::int64_t Piece = 65536;
    std::vector<char> bytes(static_cast<std::size_t>(Piece * l.stride));
    std::vector<PointRecord> staged(static_cast<std::size_t>(Piece));
    std::int64_t points = 0;
    for (std::int64_t first = 0; first < vertices; first += Piece) {
        // 150000 vertices are read as 65536, 65536 and 18928.
        const std::int64_t n = std::min(Piece, vertices - first);
        // The size was checked above, so a short read is reported as a file that changed
        // meanwhile.
        if (std::fread(bytes.data(), static_cast<std::size_t>(l.stride), static_cast<std::size_t>(n), file.get()) !=
            static_cast<std::size_t>(n))
            return Fail(FileStatus::OpenFailed, FileChangedText);
        std::int64_t kept = 0;
        // An empty callback is passed because progress is reported below, once per piece and
        // against the whole file.
        const FileResult read = header.format == PlyFormat::BinaryBigEndian
                                    ? ReadBinaryVertices<std::endian::native == std::endian::little>(
                                          header, bytes.data(), n, staged.data(), kept, {}, first)
                                    : ReadBinaryVertices<std::endian::native == std::endian::big>(
                                          header, bytes.data(), n, staged.data(), kept, {}, first);
        if (!read.Ok())
            return read;
        // The buffer is overwritten by the next piece, so take must copy the records it wants to
        // keep. It is called with 0 records when the whole piece was dropped.
        if (!take(staged.data(), static_cast<int>(kept)))
            return Fail(FileStatus::Cancelled, "cancelled");
        points += kept;
        if (progress && !progress(first + n, vertices))
            return Fail(FileStatus::Cancelled, "cancelled");
    }
    FileResult result;
    result.Points = points;
    return result;
}

// Looks for the first record that holds a point and a normal other than 0, 0, 0, the value that
// stands for "no normal". It returns at the first hit, but a cloud without normals is read to its
// end.
bool CloudHasNormals(CData3D &store)
{
    int n;
    {
        std::lock_guard<std::mutex> guard(store.Lock());
        n = std::clamp(store.amount_of_points, 0, store.capacity());
    }
    std::vector<PointRecord> chunk(SaveChunk);
    for (int first = 0; first < n; first += SaveChunk) {
        const int copied = CopyStoreChunk(store, first, std::min(SaveChunk, n - first), chunk.data());
        for (int i = 0; i < copied; ++i) {
            const PointRecord &r = chunk[i];
            if (r.intensity != 0 && (r.nx != 0.0f || r.ny != 0.0f || r.nz != 0.0f))
                return true;
        }
    }
    return false;
}

} // namespace viewer
