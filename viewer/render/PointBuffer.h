#pragma once
#include <cstddef>
#include <cstdint>

struct PointRecord;

// The store's records in one GL vertex buffer (stride 28). The buffer grows geometrically and is
// otherwise only updated in the ranges that changed, because allocating GL memory is far slower
// than writing into it. Render thread only (needs the current GL context, GLEW initialised).
class PointBuffer
{
public:
    ~PointBuffer() { Release(); }
    void Release();
    bool Created() const { return bufferId != 0; }
    unsigned Id() const { return bufferId; }
    size_t CapacityRecords() const { return capacity; }

    // Makes records [first, count) of the store current in the buffer. Growing the buffer uploads
    // all count records; it never grows past limit records (the store's capacity), so a nearly
    // full store does not cost a buffer twice its size. Returns the number of records written.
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
    unsigned bufferId = 0;
    size_t capacity = 0;
};
