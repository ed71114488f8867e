#include "viewer/PlyStreamWriter.h"

#include <bit>
#include <cstring>

#include "viewer/FileIO.h"

namespace viewer
{

namespace
{
constexpr std::size_t HeaderRoom = 512; // the longest header is about 250 bytes
constexpr std::size_t MaxVertexBytes = 6 * sizeof(float) + 1;

char *PutFloat(char *p, float v)
{
    static_assert(std::endian::native == std::endian::little, "PLY vertices are written little-endian");
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}
} // namespace

PlyStreamWriter::PlyStreamWriter(const PlySaveOptions &options) : options(options) {}

PlyStreamWriter::~PlyStreamWriter() = default;

std::string PlyStreamWriter::Header(std::int64_t vertices) const
{
    std::string properties = "element vertex " + std::to_string(vertices) + "\n";
    properties += "property float x\nproperty float y\nproperty float z\n";
    if (options.WithNormals)
        properties += "property float nx\nproperty float ny\nproperty float nz\n";
    if (options.WithIntensity)
        properties += "property uchar intensity\n";
    properties += "end_header\n";
    const std::string start = "ply\nformat binary_little_endian 1.0\ncomment Lumetra Duzu 3D point cloud\n";
    // "comment" and its line end take 9 bytes; the spaces make the header exactly HeaderRoom long.
    const std::size_t fill = HeaderRoom - start.size() - properties.size() - 9;
    return start + "comment " + std::string(fill, ' ') + "\n" + properties;
}

bool PlyStreamWriter::Open(const std::string &path)
{
    out = std::make_unique<fileio::TextWriter>();
    if (!out->Open(path))
        return false;
    const std::string header = Header(0);
    char *p = out->Reserve(header.size());
    std::memcpy(p, header.data(), header.size());
    out->Commit(p + header.size());
    return true;
}

void PlyStreamWriter::Write(const PointRecord *records, int count)
{
    const bool sensorCoordinates = options.SaveInScannerCoordinates && options.HeightRange > 0.0;
    for (int i = 0; i < count; ++i) {
        const PointRecord &r = records[i];
        if (r.intensity == 0)
            continue;
        char *v = out->Reserve(MaxVertexBytes);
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
        out->Commit(v);
        ++written;
    }
}

bool PlyStreamWriter::Close()
{
    const std::string header = Header(written);
    return out->Overwrite(0, header.data(), header.size()) && out->Close();
}

void PlyStreamWriter::Abandon()
{
    out->Abandon();
}

} // namespace viewer
