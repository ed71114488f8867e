#pragma once
#include <cstddef>
#include <cstdint>

struct PointRecord;

// The store's records as one GL vertex buffer (stride 28). Render thread only (needs the current GL
// context, GLEW initialised).
// A software renderer reads vertex buffers from ordinary memory, so there the buffer is the store's
// own memory (GL_AMD_pinned_memory) and the cloud is not held twice; the store's draw lock then keeps
// writers off the records while a draw reads them. Otherwise the buffer is a copy in GL memory that
// grows geometrically and is updated only in the ranges that changed, because allocating GL memory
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

    // Makes records [first, count) of the store current in the buffer. limit is the store's capacity:
    // an in-place buffer spans it; a copy never grows past it, so a nearly full store does not cost a
    // buffer twice its size. Returns the number of records made current.
    size_t Upload(const PointRecord *records, size_t first, size_t count, size_t limit = SIZE_MAX);

    // Draws points with colours, as the fixed pipeline's client arrays from the buffer, from the stream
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
    bool UseInPlace(const PointRecord *records, size_t recordsCapacity);

    unsigned bufferId = 0;
    size_t capacity = 0;
    bool inPlaceWanted = false;
    const PointRecord *inPlaceRecords = nullptr;
};
