#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/Data3D.h"
#include "viewer/FileResult.h"

namespace viewer
{

// PLY, the point-cloud exchange format other tools read. The file's axes are those of the text
// file: x along the profile, y the travel (record z), z the height (record y).
enum class PlyFormat { BinaryLittleEndian, BinaryBigEndian, Ascii };

struct PlySaveOptions {
    PlyFormat Format = PlyFormat::BinaryLittleEndian; // Ascii writes floats in shortest exact form
    bool WithIntensity = true;                        // "uchar intensity"
    bool WithNormals = false;                         // "float nx, ny, nz"
    bool SaveInScannerCoordinates = false;            // height HeightRange - y (when HeightRange > 0)
    double HeightRange = 0.0;
};

// The encodings the PLY writers share. The header declares x, y, z, then the normals and the intensity
// as chosen; with length above its natural size a comment line of blanks fills it to exactly that
// length (a writer that learns the vertex count only at the end completes the header in place).
std::string PlyHeader(const PlySaveOptions &options, std::int64_t vertices, std::size_t length = 0);
// Six floats of at most 16 characters in shortest form, the intensity, blanks and the line end.
inline constexpr std::size_t PlyMaxVertexBytes = 6 * 17 + 5;
// One record as a vertex (file axes: x, travel, height); returns the end of what was written.
char *PutPlyVertex(char *out, const PointRecord &record, const PlySaveOptions &options);

// Writes the records of [0, amount_of_points) that hold a point (intensity not 0) as vertices with
// float x, y, z, then the normals and the intensity as chosen. The store is read under its lock in
// chunks, so appends go on while saving; a cloud that shrinks while it is written fails the save
// (WriteFailed). Like every writer here it replaces the file only when complete; a failed or cancelled
// save leaves the file that was there untouched.
FileResult SavePly(CData3D &store, const std::string &path, const PlySaveOptions &options,
                   const ProgressCallback &progress = {});

// What a loaded PLY file carried besides the positions.
struct PlyContents {
    PlyFormat Format = PlyFormat::BinaryLittleEndian;
    bool HasIntensity = false;
    bool HasNormals = false;
    std::int64_t Vertices = 0; // vertices in the file (vertices with intensity 0 are not stored)
};

// Limits of the header reader.
inline constexpr std::size_t PlyMaxHeaderBytes = 65536;

// Replaces the store by the vertices of a PLY file: ascii, binary_little_endian or binary_big_endian.
// The vertex element has scalar properties of any PLY number type; x, y, z are required, nx/ny/nz
// and intensity are used when present (intensity clamped to 0..255, 255 without it), everything
// else is skipped. Elements before the vertices are skipped (also with list properties, whose
// counts are checked against the file); elements after them are not read. Vertices with intensity
// 0 are no points and are not stored. The header is at most PlyMaxHeaderBytes, its lines end in LF
// or CR LF; the vertex count must fit the file and the store; coordinates must be finite. A
// rejected file leaves the store unchanged.
FileResult LoadPly(CData3D &store, const std::string &path, PlyContents *contents = nullptr,
                   const ProgressCallback &progress = {});

// Parses a PLY file held in memory into the store (the same checks as LoadPly); used by LoadPly and
// the fuzzer.
FileResult LoadPlyFromMemory(CData3D &store, const char *data, std::size_t size, PlyContents *contents = nullptr,
                             const ProgressCallback &progress = {});

// Reads the vertices of a binary PLY file piece by piece into `take`, without a store: memory stays
// bounded and no capacity limits the vertices. The checks and faults are those of LoadPly. ASCII files
// and files with elements before the vertices are not read this way: Ignored, for a whole-file load.
// contents is filled once the header was read, before the first vertex reaches `take`.
FileResult StreamPly(const std::string &path, const RecordBatchSink &take, PlyContents *contents = nullptr,
                     const ProgressCallback &progress = {});

// True when a record of [0, amount_of_points) that holds a point has a normal other than (0, 0, 0):
// surfaces, scans converted as surfaces and imported STL facets.
bool CloudHasNormals(CData3D &store);

} // namespace viewer
