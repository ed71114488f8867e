/*
 * Reads triangle meshes in either STL encoding, binary or ASCII, and puts their corners into the
 * point store as separate points, three per triangle with the facet's normal repeated on each.
 * LoadStlIntoStore drives the load: CountVertices sizes temporary arrays, getGeometryInput picks a
 * parser from the first bytes, and the parser fills the arrays up to their capacity. The store is
 * locked and overwritten only once the whole file has parsed, so a rejected file leaves its points
 * as they were. The parsers return 0 or 1 and leave the details in LastResult.
 */
#include "viewer/StlLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "viewer/FileIO.h"

using viewer::FileResult;
using viewer::FileStatus;
using namespace viewer::fileio;

namespace
{

constexpr std::size_t BinaryHeaderBytes = 84; // 80-byte header and the facet count
constexpr std::size_t BinaryFacetBytes = 50;  // normal, three vertices, attribute
constexpr std::size_t DetectBytes = 256;
constexpr const char *OpenErrorText = "ERROR: Input STL file could not be opened!";

// On failure this fills `result` as well as printing, so callers only have to return their error
// code. A null path takes the same failure route without reaching Open.
bool OpenOrReport(FileContents &file, const char *path, FileResult &result)
{
    if (path && file.Open(path))
        return true;
    std::printf("%s\n", OpenErrorText);
    std::fflush(stdout);
    result = file.OpenFailure(FileOpenErrorText);
    return false;
}

float ReadFloat(const char *p)
{
    // Copied bytewise because 50-byte facets leave most floats off a 4-byte boundary. The bytes
    // are taken in the machine's own order.
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// STL files are z-up in both encodings; the store's height axis is y. So a file's (x, y, z) becomes
// (x, z, -y), for vertices and normals alike, whichever encoding carried it.
structNormal3D ToStoreAxes(const float v[3])
{
    // A pure rotation, so triangle winding still agrees with the normals: (1, 2, 3) becomes (1, 3,
    // -2). Dropping the minus sign would mirror the part.
    return {v[0], v[2], -v[1]};
}

void SetPoint(structPoint3D &point, const float fileVertex[3])
{
    const structNormal3D mapped = ToStoreAxes(fileVertex);
    point.x = mapped.x;
    point.y = mapped.y;
    point.z = mapped.z;
}

// One line of an ASCII file: its text without the line end.
struct TextLine {
    const char *begin;
    const char *end;
    std::int64_t number;
};

// Walks the file buffer without copying, so each TextLine points into it and is valid only while
// the FileContents lives. Numbers start at 1 and count blank lines too, so they match what an
// editor shows.
class LineReader
{
public:
    LineReader(const char *data, std::size_t size) : p(data), end(data + size) {}
    bool Next(TextLine &line)
    {
        if (p >= end)
            return false;
        const char *e = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!e)
            e = end;
        line.begin = p;
        // The `e > p` test keeps an empty line from looking at the byte before it.
        line.end = (e > p && e[-1] == '\r') ? e - 1 : e;
        line.number = ++number;
        p = e < end ? e + 1 : end;
        return true;
    }
    // Next line that holds more than blanks.
    bool NextNonBlank(TextLine &line)
    {
        while (Next(line)) {
            if (SkipBlanks(line.begin, line.end) != line.end)
                return true;
        }
        return false;
    }

private:
    const char *p;
    const char *end;
    std::int64_t number = 0;
};

// Skips `words` words, then reads three numbers. The keywords themselves are not checked.
bool ReadWordsAndVector(const TextLine &line, int words, float v[3])
{
    const char *q = line.begin;
    for (int w = 0; w < words; ++w) {
        q = SkipBlanks(q, line.end);
        if (q == line.end)
            return false;
        // Stops at the blank after the word, which leaves q where the next word or the first
        // number is looked for.
        while (q < line.end && !IsBlank(*q))
            ++q;
    }
    return ParseFloat(q, line.end, v[0]) && ParseFloat(q, line.end, v[1]) && ParseFloat(q, line.end, v[2]);
}

bool StartsWithWord(const TextLine &line, const char *word)
{
    const char *q = SkipBlanks(line.begin, line.end);
    const std::size_t n = std::strlen(word);
    // The length is compared first so that strncmp cannot run past the line into the text after
    // it. This is a case-sensitive prefix test: a longer word that begins with `word` matches too.
    return static_cast<std::size_t>(line.end - q) >= n && std::strncmp(q, word, n) == 0;
}

} // namespace

// Judges by the share of unprintable bytes, not by a leading "solid", which binary headers may
// also carry. With 256 bytes, 12 unprintable ones (4.7%) still pass as text and 13 (5.1%) do not.
bool CStlLoader::LooksLikeAscii(const unsigned char *bytes, std::size_t size)
{
    if (size == 0)
        return false;
    std::size_t printable = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if ((c >= 0x20 && c <= 0x7F) || c == '\n' || c == '\r' || c == '\t')
            ++printable;
    }
    return static_cast<double>(size - printable) / size < 0.05;
}

int CStlLoader::getGeometryInput(const char *path, structPoint3D *points, structNormal3D *normals, unsigned int &count,
                                 unsigned int capacity)
{
    count = 0;
    FileContents file;
    if (!OpenOrReport(file, path, LastResult))
        return 1;
    if (file.size() == 0) {
        LastResult = Fail(FileStatus::Rejected, "The file is empty.");
        return 1;
    }
    const std::size_t head = std::min(file.size(), DetectBytes);
    if (LooksLikeAscii(reinterpret_cast<const unsigned char *>(file.data()), head))
        return read_ascii_STL_file(path, points, normals, count, capacity);
    return read_binary_STL_file(path, points, normals, count, capacity);
}

int CStlLoader::read_binary_STL_file(const char *path, structPoint3D *points, structNormal3D *normals,
                                     unsigned int &count, unsigned int capacity)
{
    count = 0;
    FileContents file;
    if (!OpenOrReport(file, path, LastResult))
        return 1;
    if (file.size() < BinaryHeaderBytes) {
        LastResult =
            Fail(FileStatus::Rejected, "The file is too short for a binary STL file (less than its 84-byte header).");
        return 1;
    }
    std::uint32_t facets;
    std::memcpy(&facets, file.data() + 80, sizeof facets);
    // Whole facets after the header; the size check above keeps this unsigned subtraction from
    // wrapping. A 134-byte file holds (134 - 84) / 50 = 1. Bytes beyond the promised facets are
    // ignored.
    const std::uint64_t held = (file.size() - BinaryHeaderBytes) / BinaryFacetBytes;
    if (facets > held) {
        LastResult = Fail(FileStatus::Rejected, "The header promises " + std::to_string(facets) +
                                                    " triangles but the file holds " + std::to_string(held) + ".");
        return 1;
    }
    // Multiplied in 64 bits, since three times a large facet count overflows 32. Once this passes,
    // the 32-bit indices and the final count below fit as well.
    if (static_cast<std::uint64_t>(facets) * 3 > capacity) {
        LastResult = Fail(FileStatus::Rejected, "The file holds " + std::to_string(facets) +
                                                    " triangles, more than the point store can take.");
        return 1;
    }
    const char *f = file.data() + BinaryHeaderBytes;
    for (std::uint32_t i = 0; i < facets; ++i, f += BinaryFacetBytes) {
        // v[0..2] is the normal and the corners start at v[3], v[6] and v[9]. The two attribute
        // bytes that end the facet are not read.
        float v[12];
        for (int k = 0; k < 12; ++k) {
            v[k] = ReadFloat(f + 4 * k);
            if (!std::isfinite(v[k])) {
                // Earlier triangles are already in the caller's arrays; a count of 0 tells the
                // caller to disregard them.
                count = 0;
                LastResult = Fail(FileStatus::Rejected,
                                  "Triangle " + std::to_string(i + 1) + " holds a value that is not a finite number.");
                return 1;
            }
        }
        for (int k = 0; k < 3; ++k) {
            const unsigned idx = 3 * i + k;
            normals[idx] = ToStoreAxes(v);
            SetPoint(points[idx], v + 3 + 3 * k);
        }
    }
    count = 3 * facets;
    LastResult = FileResult{};
    LastResult.Points = count;
    return 0;
}

int CStlLoader::read_ascii_STL_file(const char *path, structPoint3D *points, structNormal3D *normals,
                                    unsigned int &count, unsigned int capacity)
{
    count = 0;
    FileContents file;
    if (!OpenOrReport(file, path, LastResult))
        return 1;
    LineReader reader(file.data(), file.size());
    TextLine line;
    reader.Next(line); // "solid name"
    unsigned vertices = 0;
    auto reject = [&](const TextLine &at, const std::string &what) {
        count = 0;
        LastResult = Fail(FileStatus::Rejected, what, at.number);
        return 1;
    };
    // Blank lines are skipped only between facets. Inside one, lines are taken by position, so a
    // blank line there uses up a place. Running out of lines here ends the file normally, even
    // without "endsolid".
    while (reader.NextNonBlank(line)) {
        if (StartsWithWord(line, "endsolid"))
            break;
        float normal[3];
        if (!ReadWordsAndVector(line, 2, normal))
            return reject(line, "Expected \"facet normal\" and three numbers.");
        // Kept so that a triangle cut short is reported at the line where it starts.
        const TextLine facetLine = line;
        if (!reader.Next(line)) // "outer loop"
            return reject(facetLine, "The file ends inside a triangle.");
        // Checked for all three corners before any is written, so the loop below needs no test of
        // its own.
        if (vertices + 3 > capacity)
            return reject(facetLine, "The file holds more triangles than the point store can take.");
        for (int k = 0; k < 3; ++k) {
            if (!reader.Next(line))
                return reject(facetLine, "The file ends inside a triangle.");
            float v[3];
            if (!ReadWordsAndVector(line, 1, v) || !StartsWithWord(line, "vertex"))
                return reject(line, "Expected \"vertex\" and three numbers.");
            normals[vertices] = ToStoreAxes(normal);
            SetPoint(points[vertices], v);
            ++vertices;
        }
        // A separate variable, so that `line` still names the last vertex line if the file ends
        // here.
        TextLine closing;
        if (!reader.Next(closing) || !reader.Next(closing)) // "endloop", "endfacet"
            return reject(line, "The file ends inside a triangle.");
    }
    count = vertices;
    LastResult = FileResult{};
    LastResult.Points = count;
    return 0;
}

// An upper bound for sizing buffers, not the exact count; 0 means the file is missing, empty or
// too short.
std::uint64_t CStlLoader::CountVertices(const char *path)
{
    FileContents file;
    if (!path || !file.Open(path) || file.size() == 0)
        return 0;
    const std::size_t head = std::min(file.size(), DetectBytes);
    if (!LooksLikeAscii(reinterpret_cast<const unsigned char *>(file.data()), head)) {
        if (file.size() < BinaryHeaderBytes)
            return 0;
        std::uint32_t facets;
        std::memcpy(&facets, file.data() + 80, sizeof facets);
        const std::uint64_t held = (file.size() - BinaryHeaderBytes) / BinaryFacetBytes;
        // Taking the smaller count keeps a false header from causing a huge allocation: 1,000,000
        // promised but 10 held gives 30. The binary parser then rejects the mismatch.
        return 3ull * std::min<std::uint64_t>(facets, held);
    }
    // Every facet takes seven lines, so this bounds the vertices of an ASCII file.
    const std::uint64_t lines =
        static_cast<std::uint64_t>(std::count(file.data(), file.data() + file.size(), '\n')) + 1;
    // A one-triangle file of nine lines, each ended by a newline, counts as 10 here and gives 3 *
    // (10 / 7 + 1) = 6, enough for its 3 vertices.
    return 3 * (lines / 7 + 1);
}

namespace viewer
{

FileResult LoadStlIntoStore(CData3D &store, const std::string &path)
{
    CStlLoader loader;
    // Capped by the store, so a larger mesh is rejected by the parser instead of being cut off. If
    // the file cannot be opened, room is 0 and getGeometryInput reports why before touching the
    // arrays.
    const std::uint64_t room = std::min<std::uint64_t>(loader.CountVertices(path.c_str()), store.capacity());
    std::vector<structPoint3D> points(room);
    std::vector<structNormal3D> normals(room);
    unsigned count = 0;
    if (loader.getGeometryInput(path.c_str(), points.data(), normals.data(), count, static_cast<unsigned>(room)) != 0)
        return loader.LastResult;
    // An ASCII file with no facets parses successfully, so it has to be turned away here, before
    // the store is reset.
    if (count == 0)
        return Fail(FileStatus::Rejected, "The file holds no triangles.");
    {
        // Taken after parsing, so other users of the lock wait only for the copy and not for file
        // reading.
        std::lock_guard<std::mutex> guard(store.Lock());
        store.reset_array();
        PointRecord *out = store.points;
        for (unsigned i = 0; i < count; ++i) {
            out[i].x = points[i].x;
            out[i].y = points[i].y;
            out[i].z = points[i].z;
            out[i].nx = normals[i].x;
            out[i].ny = normals[i].y;
            out[i].nz = normals[i].z;
            // The parsers deliver no intensity, so every point gets the same value.
            out[i].intensity = 255;
        }
        store.amount_of_points = static_cast<int>(count);
        store.surface_generated = false; // vertices of triangles, not quads
    }
    FileResult result;
    result.Points = count;
    return result;
}

} // namespace viewer
