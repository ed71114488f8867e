#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "viewer/Data3D.h"
#include "viewer/PlyFile.h"

namespace viewer
{
namespace fileio
{
class TextWriter;
}

// PLY written as the records come, for conversions that hold no whole cloud.
// The vertex count is known only at the end, so the header is written with room to spare and
// completed at Close; a comment line fills the room, which every PLY reader skips. Like every writer
// here it replaces the file only at a successful Close.
class PlyStreamWriter
{
public:
    explicit PlyStreamWriter(const PlySaveOptions &saveOptions);
    ~PlyStreamWriter();
    PlyStreamWriter(const PlyStreamWriter &) = delete;
    PlyStreamWriter &operator=(const PlyStreamWriter &) = delete;

    bool Open(const std::string &path);
    // Writes the records that hold a point (intensity not 0) as vertices.
    void Write(const PointRecord *records, int count);
    bool Close(); // false (the file untouched) when any write failed
    void Abandon();
    std::int64_t Written() const { return written; }

private:
    PlySaveOptions options;
    std::unique_ptr<fileio::TextWriter> out;
    std::int64_t written = 0;
};

} // namespace viewer
