#pragma once
#include <cstdint>
#include <string>

#include "viewer/Data3D.h"
#include "viewer/FileResult.h"

namespace cli
{

enum class FileKind { Unknown, Text, Surface, Stl, Ply, Pcd, Delimited };

// The kind of a point-cloud file from its extension (case-insensitive); ".csv" is delimited text.
FileKind KindOf(const std::string &path);

// Kinds SaveCloud writes (STL and delimited text are read only).
bool Writable(FileKind kind);

// Values on the first line of a point-cloud text file (3: X Y Z, 4: X Y Z I; the loader decides by it);
// 0 when it cannot be read.
int TextFirstLineFields(const std::string &path);

// A text file that was read without a point is no point-cloud text unless its first line has 3 or 4
// values (an empty cloud saved as such): the refusal, or `read` as it was.
viewer::FileResult RefuseTextWithoutPoints(const std::string &path, long long points, const viewer::FileResult &read);

// What a loaded file carried besides the positions.
struct CloudTraits {
    bool HasIntensity = false;
    bool HasNormals = false;
};

// Loads any readable kind into the store through the program's own readers; kind overrides the
// extension (Unknown: by the extension), so a ".txt" of comma-separated values can be read as such.
viewer::FileResult LoadCloud(CData3D &store, const std::string &path, CloudTraits &traits,
                             FileKind kind = FileKind::Unknown);

struct CloudSaveOptions {
    bool Intensity = false; // text: X Y Z I; PLY, PCD: intensity property
    bool Normals = false;   // PLY: nx, ny, nz; PCD: normal_x, normal_y, normal_z
    bool PlyAscii = false;  // PLY: ascii instead of binary little-endian
    bool SensorCoordinates = false;
    double HeightRange = 0.0;
};

// Writes the store in the kind the extension names (.txt, .sur, .ply, .pcd binary).
viewer::FileResult SaveCloud(CData3D &store, const std::string &path, const CloudSaveOptions &options);

// Bounds and intensity range of the points (records with intensity not 0) in file axes:
// X along the profile, Y the travel, Z the height.
struct CloudSummary {
    std::int64_t Points = 0;
    float Min[3] = {0, 0, 0};
    float Max[3] = {0, 0, 0};
    int MinIntensity = 0;
    int MaxIntensity = 0;
};
CloudSummary Summarise(CData3D &store);

// "lumetra-cli: error: ..." text of a failed load or save.
std::string DescribeFailure(const viewer::FileResult &result, const std::string &path, bool writing);

} // namespace cli
