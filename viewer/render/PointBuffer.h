#pragma once
#include <cstddef>
#include <cstdint>

struct PointRecord;
namespace viewer
{
struct PointColour;
}

// The store's records as one GL vertex buffer (stride 28, positions and normals) and the renderer's
// colours as a second (three bytes a record). Render thread only (needs the current GL context, GLEW
// initialised).
// A software renderer reads vertex buffers from ordinary memory, so there both buffers are the memory
// itself (GL_AMD_pinned_memory) and the cloud is not held twice; the draw then holds a read of the store
// so that writers stay off the records it reads. Otherwise the buffers are copies in GL memory that
// grow geometrically and are updated only in the ranges that changed, because allocating GL memory
// is far slower than writing into it.
class PointBuffer
{
public:
    ~PointBuffer() { Release(); }
    void Release();
    bool Created() const { return bufferId != 0; }
    unsigned Id() const { return bufferId; }
    size_t CapacityRecords() const { return capacity; }

    // Whether the renderer in use reads the store's memory in place (decided once per context).
    static bool RendererDrawsInPlace();
    void SetInPlace(bool inPlace) { inPlaceWanted = inPlace; }
    // The buffer is the store's memory itself.
    bool InPlace() const { return inPlaceRecords != nullptr; }
    // False when the buffer is the memory of records that are no longer the store's.
    bool Holds(const PointRecord *records) const { return inPlaceRecords == nullptr || inPlaceRecords == records; }

    // Makes records [first, count) of the store and their colours current in the buffers. limit is the
    // store's capacity (the colours hold at least as many): in-place buffers span it; a copy never
    // grows past it, so a nearly full store does not cost a buffer twice its size. Returns the number
    // of records made current.
    size_t Upload(const PointRecord *records, const viewer::PointColour *colours, size_t first, size_t count,
                  size_t limit = SIZE_MAX);

    // Draws points with colours, as the fixed pipeline's client arrays from the buffers, from the stream
    // of every step-th record (vertex v is record v * step).
    // The sample: count vertices 0, stride, 2 * stride, ...
    void DrawSample(int stride, long long count, size_t step = 1) const;
    // Ranges of consecutive vertices in one glMultiDrawArrays call: rangeCount ranges starting at
    // first[i] with count[i] vertices.
    void DrawRanges(const int *first, const int *count, size_t rangeCount, size_t step = 1) const;

    // Draws the first count records as lit quads, four consecutive records per quad, with the
    // normals at offset 12 (surface mode).
    void DrawQuads(size_t count) const;

    static constexpr size_t MinimumCapacity = 1u << 20;

private:
    bool UseInPlace(const PointRecord *records, const viewer::PointColour *colours, size_t recordsCapacity);
    void BindArrays(size_t strideRecords, bool withNormals) const;

    unsigned bufferId = 0;
    unsigned colourId = 0;
    size_t capacity = 0;
    bool inPlaceWanted = false;
    const PointRecord *inPlaceRecords = nullptr;
    const viewer::PointColour *inPlaceColours = nullptr;
};
