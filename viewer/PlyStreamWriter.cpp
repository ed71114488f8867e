/*
 * Streams vertices behind a provisional header with count 0, counting them in `written`, then
 * rewrites the header in place at Close. Open must come before Write, Close or Abandon, which use
 * the writer it creates.
 */
#include "viewer/PlyStreamWriter.h"

#include <cstring>

#include "viewer/FileIO.h"

namespace viewer
{

namespace
{
constexpr std::size_t HeaderRoom = 512; // the longest header is about 250 bytes
} // namespace

PlyStreamWriter::PlyStreamWriter(const PlySaveOptions &saveOptions) : options(saveOptions) {}

// Defined here because unique_ptr needs the complete TextWriter to delete it.
PlyStreamWriter::~PlyStreamWriter() = default;

bool PlyStreamWriter::Open(const std::string &path)
{
    out = std::make_unique<fileio::TextWriter>();
    if (!out->Open(path))
        return false;
    const std::string header = PlyHeader(options, 0, HeaderRoom);
    char *p = out->Reserve(header.size());
    std::memcpy(p, header.data(), header.size());
    out->Commit(p + header.size());
    return true;
}

void PlyStreamWriter::Write(const PointRecord *records, int count)
{
    for (int i = 0; i < count; ++i) {
        // Skipped records stay uncounted, so the header's count matches the vertices written.
        if (records[i].intensity == 0)
            continue;
        out->Commit(PutPlyVertex(out->Reserve(PlyMaxVertexBytes), records[i], options));
        ++written;
    }
}

bool PlyStreamWriter::Close()
{
    // The same 512 bytes as in Open, so the overwrite ends exactly where the first vertex begins.
    const std::string header = PlyHeader(options, written, HeaderRoom);
    return out->Overwrite(0, header.data(), header.size()) && out->Close();
}

void PlyStreamWriter::Abandon()
{
    out->Abandon();
}

} // namespace viewer
