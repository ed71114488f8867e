#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/Data3D.h"
#include "viewer/FileResult.h"

// A vertex of the reader's output: x, y, z at the start of a 28-byte entry (the store's record
// stride, so the store's records can be filled in place).
#pragma pack(push, 1)
struct structPoint3D {
    float x, y, z;
    std::uint8_t rest[16];
};
#pragma pack(pop)
static_assert(sizeof(structPoint3D) == sizeof(PointRecord));

struct structNormal3D {
    float x, y, z;
};

// STL reader, ASCII and binary. Both encodings map the file's (x, y, z) to (x, z, -y) for points and
// normals, so the file's z becomes the store's height. Every facet yields three vertices with the
// facet normal repeated.
// Output arrays hold room for `capacity` vertices; a file with more is rejected, never overrun.
class CStlLoader
{
public:
    // Chooses the reader from the first 256 bytes (ASCII when fewer than 5 % are not printable).
    // Returns 0 on success, 1 on failure (LastResult says why).
    int getGeometryInput(const char *path, structPoint3D *points, structNormal3D *normals, unsigned int &count,
                         unsigned int capacity);
    int read_ascii_STL_file(const char *path, structPoint3D *points, structNormal3D *normals, unsigned int &count,
                            unsigned int capacity);
    int read_binary_STL_file(const char *path, structPoint3D *points, structNormal3D *normals, unsigned int &count,
                             unsigned int capacity);

    // True when the bytes look like an ASCII STL.
    static bool LooksLikeAscii(const unsigned char *bytes, std::size_t size);

    // Vertices the file holds (3 per facet), without reading the facets; 0 on failure.
    // Used to size the output arrays.
    std::uint64_t CountVertices(const char *path);

    viewer::FileResult LastResult;
};

namespace viewer
{

// "Import stl file": the facets enter the store as three records per facet (vertex position,
// facet normal, intensity 255), surface_generated false. The file is read completely before the
// store is touched; a rejected file leaves it unchanged.
FileResult LoadStlIntoStore(CData3D &store, const std::string &path);

} // namespace viewer
