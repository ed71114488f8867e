#include "viewer/PlyFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "viewer/FileIO.h"

namespace viewer
{

using namespace fileio;

namespace
{

constexpr int SaveChunk = 16384; // records copied out of the store per lock
constexpr std::int64_t ProgressEveryVertices = 1 << 18;

FileResult Fail(FileStatus status, std::string reason, std::int64_t line = 0)
{
    FileResult r;
    r.Status = status;
    r.Reason = std::move(reason);
    r.Line = line;
    return r;
}

template <typename T> T FromLittleEndian(T value)
{
    if constexpr (std::endian::native == std::endian::big) {
        auto bytes = std::bit_cast<std::array<unsigned char, sizeof(T)>>(value);
        std::reverse(bytes.begin(), bytes.end());
        return std::bit_cast<T>(bytes);
    }
    return value;
}

char *PutFloat(char *p, float v)
{
    v = FromLittleEndian(v);
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}

// Records of [0, n) that hold a point; copies the store in chunks like the writer does.
std::int64_t CountPoints(CData3D &store, int n, std::vector<PointRecord> &chunk)
{
    std::int64_t count = 0;
    for (int first = 0; first < n; first += SaveChunk) {
        const int copied = CopyStoreChunk(store, first, std::min(SaveChunk, n - first), chunk.data());
        for (int i = 0; i < copied; ++i)
            count += chunk[i].intensity != 0;
    }
    return count;
}

// ---- Header ----

enum class PlyType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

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

template <typename T> double ReadAs(const char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(FromLittleEndian(v));
}

double ReadValue(const char *p, PlyType type)
{
    switch (type) {
    case PlyType::Int8:
        return ReadAs<std::int8_t>(p);
    case PlyType::UInt8:
        return ReadAs<std::uint8_t>(p);
    case PlyType::Int16:
        return ReadAs<std::int16_t>(p);
    case PlyType::UInt16:
        return ReadAs<std::uint16_t>(p);
    case PlyType::Int32:
        return ReadAs<std::int32_t>(p);
    case PlyType::UInt32:
        return ReadAs<std::uint32_t>(p);
    case PlyType::Float32:
        return ReadAs<float>(p);
    case PlyType::Float64:
        return ReadAs<double>(p);
    }
    return 0.0;
}

// The fields of a vertex the store takes.
enum Field { X, Y, Z, NX, NY, NZ, Intensity, FieldCount };

struct VertexLayout {
    int offset[FieldCount];
    PlyType type[FieldCount];
    int stride = 0;
    VertexLayout() { std::fill(std::begin(offset), std::end(offset), -1); }
    bool has(Field f) const { return offset[f] >= 0; }
};

int FieldOf(std::string_view name)
{
    static constexpr std::string_view names[FieldCount] = {"x", "y", "z", "nx", "ny", "nz", "intensity"};
    for (int f = 0; f < FieldCount; ++f)
        if (name == names[f])
            return f;
    return -1;
}

struct Header {
    VertexLayout layout;
    std::uint64_t vertices = 0;
    std::size_t bytes = 0; // header length including "end_header\n"
};

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

FileResult ParseHeader(const char *data, std::size_t size, Header &header)
{
    const std::size_t limit = std::min(size, PlyMaxHeaderBytes);
    std::size_t pos = 0;
    std::int64_t lineNumber = 0;
    bool sawFormat = false;
    bool inVertex = false;
    bool sawVertex = false;
    while (true) {
        const char *start = data + pos;
        const void *newline = std::memchr(start, '\n', limit - pos);
        if (newline == nullptr) {
            if (size > PlyMaxHeaderBytes && limit == PlyMaxHeaderBytes)
                return Fail(FileStatus::Rejected, "the PLY header is longer than 64 KiB", lineNumber + 1);
            return Fail(FileStatus::Rejected, "the PLY header has no \"end_header\" line", lineNumber + 1);
        }
        std::string_view line(start, static_cast<const char *>(newline) - start);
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
            if (w.size() != 3 || w[2] != "1.0")
                return Fail(FileStatus::Rejected, "malformed PLY format line", lineNumber);
            if (w[1] != "binary_little_endian")
                return Fail(FileStatus::Rejected,
                            "PLY format \"" + std::string(w[1]) + "\" is not supported (only binary_little_endian)",
                            lineNumber);
            sawFormat = true;
        } else if (w[0] == "element") {
            std::uint64_t count = 0;
            if (w.size() != 3)
                return Fail(FileStatus::Rejected, "malformed PLY element line", lineNumber);
            const auto [end, error] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), count);
            if (error == std::errc::result_out_of_range)
                return Fail(FileStatus::Rejected, "the PLY element count " + std::string(w[2]) + " is too large",
                            lineNumber);
            if (error != std::errc() || end != w[2].data() + w[2].size())
                return Fail(FileStatus::Rejected, "malformed PLY element line", lineNumber);
            inVertex = w[1] == "vertex";
            if (inVertex) {
                if (sawVertex)
                    return Fail(FileStatus::Rejected, "the PLY file has two vertex elements", lineNumber);
                sawVertex = true;
                header.vertices = count;
            } else if (!sawVertex && count != 0) {
                // Elements after the vertices (faces and the like) are not read; earlier ones would
                // have to be skipped by size.
                return Fail(FileStatus::Rejected,
                            "the PLY element \"" + std::string(w[1]) + "\" comes before the vertices (not supported)",
                            lineNumber);
            }
        } else if (w[0] == "property") {
            if (!sawVertex && !inVertex)
                continue; // a property of an empty element before the vertices
            if (!inVertex)
                continue; // properties of elements after the vertices are not read
            if (w.size() >= 2 && w[1] == "list")
                return Fail(FileStatus::Rejected, "list properties in the PLY vertex element are not supported",
                            lineNumber);
            PlyType type;
            int bytes = 0;
            if (w.size() != 3 || !ParseType(w[1], type, bytes))
                return Fail(FileStatus::Rejected, "malformed PLY property line", lineNumber);
            if (const int f = FieldOf(w[2]); f >= 0) {
                if (header.layout.has(static_cast<Field>(f)))
                    return Fail(FileStatus::Rejected, "the PLY vertex property \"" + std::string(w[2]) + "\" repeats",
                                lineNumber);
                header.layout.offset[f] = header.layout.stride;
                header.layout.type[f] = type;
            }
            if (header.layout.stride > 4096)
                return Fail(FileStatus::Rejected, "too many PLY vertex properties", lineNumber);
            header.layout.stride += bytes;
        } else if (w[0] == "end_header" && w.size() == 1) {
            break;
        } else {
            return Fail(FileStatus::Rejected, "unknown PLY header line \"" + std::string(line.substr(0, 40)) + "\"",
                        lineNumber);
        }
    }
    header.bytes = pos;
    if (!sawFormat)
        return Fail(FileStatus::Rejected, "the PLY header has no format line");
    if (!sawVertex)
        return Fail(FileStatus::Rejected, "the PLY file has no vertex element");
    const VertexLayout &l = header.layout;
    if (!l.has(X) || !l.has(Y) || !l.has(Z))
        return Fail(FileStatus::Rejected, "the PLY vertices lack x, y or z");
    if (l.has(NX) != l.has(NY) || l.has(NX) != l.has(NZ))
        return Fail(FileStatus::Rejected, "the PLY vertices have an incomplete normal (nx, ny, nz)");
    return {};
}

} // namespace

FileResult SavePly(CData3D &store, const std::string &path, const PlySaveOptions &options,
                   const ProgressCallback &progress)
{
    TextWriter out;
    if (!out.Open(path))
        return Fail(FileStatus::OpenFailed, "the file could not be created");

    int n;
    {
        std::lock_guard<std::mutex> guard(store.Lock());
        n = std::clamp(store.amount_of_points, 0, store.capacity());
    }
    std::vector<PointRecord> chunk(SaveChunk);
    // The header states the vertex count, so the points are counted first.
    const std::int64_t count = CountPoints(store, n, chunk);

    std::string header = "ply\nformat binary_little_endian 1.0\ncomment Lumetra Duzu 3D point cloud\n";
    header += "element vertex " + std::to_string(count) + "\n";
    header += "property float x\nproperty float y\nproperty float z\n";
    if (options.WithNormals)
        header += "property float nx\nproperty float ny\nproperty float nz\n";
    if (options.WithIntensity)
        header += "property uchar intensity\n";
    header += "end_header\n";
    char *p = out.Reserve(header.size());
    std::memcpy(p, header.data(), header.size());
    out.Commit(p + header.size());

    const bool sensorCoordinates = options.SaveInScannerCoordinates && options.HeightRange > 0.0;
    constexpr std::size_t MaxVertexBytes = 6 * sizeof(float) + 1;
    std::int64_t written = 0;
    for (int first = 0; first < n && written < count; first += SaveChunk) {
        const int copied = CopyStoreChunk(store, first, std::min(SaveChunk, n - first), chunk.data());
        for (int i = 0; i < copied && written < count; ++i) {
            const PointRecord &r = chunk[i];
            if (r.intensity == 0)
                continue;
            char *v = out.Reserve(MaxVertexBytes);
            v = PutFloat(v, r.x);
            v = PutFloat(v, r.z);
            v = PutFloat(v, sensorCoordinates ? static_cast<float>(options.HeightRange - r.y) : r.y);
            if (options.WithNormals) {
                v = PutFloat(v, r.nx);
                v = PutFloat(v, r.nz);
                v = PutFloat(v, r.ny);
            }
            if (options.WithIntensity)
                *v++ = static_cast<char>(r.intensity);
            out.Commit(v);
            ++written;
        }
        if (progress && !progress(first + copied, n)) {
            out.Abandon();
            return Fail(FileStatus::Cancelled, "cancelled");
        }
    }
    if (written != count) {
        out.Abandon();
        return Fail(FileStatus::WriteFailed, "the point cloud changed while it was saved");
    }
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
        return Fail(FileStatus::OpenFailed, file.Changed() ? FileChangedText : "the file could not be opened");
    return LoadPlyFromMemory(store, file.data(), file.size(), contents, progress);
}

FileResult LoadPlyFromMemory(CData3D &store, const char *data, std::size_t size, PlyContents *contents,
                             const ProgressCallback &progress)
{
    Header header;
    if (FileResult r = ParseHeader(data, size, header); !r.Ok())
        return r;
    const VertexLayout &l = header.layout;
    const std::size_t body = size - header.bytes;
    if (header.vertices > body / static_cast<std::size_t>(l.stride))
        return Fail(FileStatus::Rejected,
                    "the PLY file is shorter than its " + std::to_string(header.vertices) + " vertices");
    if (header.vertices > static_cast<std::uint64_t>(store.capacity()))
        return Fail(FileStatus::Rejected,
                    "the PLY file has more vertices than the store holds (" + std::to_string(store.capacity()) + ")");
    const auto vertices = static_cast<std::int64_t>(header.vertices);

    ScratchBuffer scratch(static_cast<std::size_t>(vertices) * sizeof(PointRecord));
    if (!scratch.ok())
        return Fail(FileStatus::Rejected, "not enough memory for the PLY vertices");
    auto *staged = static_cast<PointRecord *>(scratch.data());
    const char *v = data + header.bytes;
    std::int64_t kept = 0;
    for (std::int64_t i = 0; i < vertices; ++i, v += l.stride) {
        const double x = ReadValue(v + l.offset[X], l.type[X]);
        const double y = ReadValue(v + l.offset[Y], l.type[Y]);
        const double z = ReadValue(v + l.offset[Z], l.type[Z]);
        double nx = 0.0, ny = 0.0, nz = 0.0;
        if (l.has(NX)) {
            nx = ReadValue(v + l.offset[NX], l.type[NX]);
            ny = ReadValue(v + l.offset[NY], l.type[NY]);
            nz = ReadValue(v + l.offset[NZ], l.type[NZ]);
        }
        double intensity = 255.0;
        if (l.has(Intensity))
            intensity = ReadValue(v + l.offset[Intensity], l.type[Intensity]);
        const double all[] = {x, y, z, nx, ny, nz, intensity};
        for (double value : all) {
            if (!std::isfinite(value) || std::fabs(value) > 3.0e38)
                return Fail(FileStatus::Rejected,
                            "PLY vertex " + std::to_string(i) + " holds a number that is not a finite float");
        }
        const int level = static_cast<int>(std::lround(std::clamp(intensity, 0.0, 255.0)));
        if (level == 0)
            continue;
        PointRecord &r = staged[kept++];
        r = PointRecord{};
        r.x = static_cast<float>(x);
        r.y = static_cast<float>(z);
        r.z = static_cast<float>(y);
        r.nx = static_cast<float>(nx);
        r.ny = static_cast<float>(nz);
        r.nz = static_cast<float>(ny);
        r.intensity = static_cast<std::uint8_t>(level);
        if (progress && (i + 1) % ProgressEveryVertices == 0 && !progress(i + 1, vertices))
            return Fail(FileStatus::Cancelled, "cancelled");
    }

    {
        std::lock_guard<std::mutex> guard(store.Lock());
        store.reset_array();
        if (kept > 0 && store.points != nullptr)
            std::memcpy(store.points, staged, static_cast<std::size_t>(kept) * sizeof(PointRecord));
        store.amount_of_points = static_cast<int>(kept);
    }
    if (contents != nullptr) {
        contents->HasIntensity = l.has(Intensity);
        contents->HasNormals = l.has(NX);
        contents->Vertices = vertices;
    }
    FileResult result;
    result.Points = kept;
    return result;
}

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
