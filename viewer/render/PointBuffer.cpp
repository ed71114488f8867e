/*
 * Keeps point records and their colours in a pair of GL buffers and draws points or quads from
 * them. Upload chooses between pinning the caller's memory and copying into buffers of its own;
 * inPlaceRecords tells the two modes apart, while the ids and capacity serve both. The draw
 * methods go through BindArrays and UnbindPointArrays in either mode, and do nothing until an
 * Upload has created the buffers.
 */
#include "viewer/render/PointBuffer.h"

#include "viewer/Data3D.h"
#include "viewer/PointColours.h"

#include <GL/glew.h>
#include <algorithm>
#include <string>

void PointBuffer::Release()
{
    if (bufferId != 0)
        glDeleteBuffers(1, &bufferId);
    if (colourId != 0)
        glDeleteBuffers(1, &colourId);
    bufferId = colourId = 0;
    // With capacity 0, the next copying Upload that has records allocates storage and writes from
    // record 0.
    capacity = 0;
    inPlaceRecords = nullptr;
    inPlaceColours = nullptr;
}

bool PointBuffer::RendererDrawsInPlace()
{
    const auto *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    // glGetString returns null without a current context. The extension is required as well as a
    // software renderer's name.
    if (renderer == nullptr || !GLEW_AMD_pinned_memory)
        return false;
    const std::string name(renderer);
    return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
}

namespace
{
// A GL buffer whose storage is the given memory (GL_AMD_pinned_memory); 0 when the driver refused it.
unsigned PinnedBuffer(const void *memory, size_t bytes)
{
    unsigned id = 0;
    glGenBuffers(1, &id);
    glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, id);
    // The buffer uses this memory directly, so it must stay allocated at this address until the
    // buffer is deleted.
    glBufferData(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, static_cast<GLsizeiptr>(bytes), memory, GL_STREAM_DRAW);
    glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, 0);
    if (glGetError() == GL_NO_ERROR)
        return id;
    glDeleteBuffers(1, &id);
    return 0;
}
} // namespace

bool PointBuffer::UseInPlace(const PointRecord *records, const viewer::PointColour *colours, size_t recordsCapacity)
{
    Release();
    // Errors left by earlier calls would be taken for this one's (a few at most; bounded for a lost context).
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // Pins the whole capacity, not just the filled part, so records appended within it need no new
    // buffer.
    bufferId = PinnedBuffer(records, recordsCapacity * sizeof(PointRecord));
    colourId = bufferId != 0 ? PinnedBuffer(colours, recordsCapacity * sizeof(viewer::PointColour)) : 0;
    if (colourId == 0) {
        // The driver refused this memory (for example its alignment): keep copies instead.
        Release();
        // Later uploads go straight to copying instead of repeating the failed attempt, until
        // SetInPlace asks again.
        inPlaceWanted = false;
        return false;
    }
    capacity = recordsCapacity;
    inPlaceRecords = records;
    inPlaceColours = colours;
    return true;
}

size_t PointBuffer::Upload(const PointRecord *records, const viewer::PointColour *colours, size_t first, size_t count,
                           size_t limit)
{
    // The default limit SIZE_MAX gives no real capacity, so there is no size to pin.
    if (inPlaceWanted && records != nullptr && limit != SIZE_MAX) {
        // Pins again when the store has moved or changed its capacity. If that is refused,
        // InPlace() is false and the copying path below takes over.
        if (records != inPlaceRecords || colours != inPlaceColours || limit != capacity)
            UseInPlace(records, colours, limit);
        if (InPlace())
            return first < count ? count - first : 0;
    }
    // Writing through a pinned buffer would change the memory it was made from, so copies need
    // fresh buffers.
    if (InPlace())
        Release();
    if (bufferId == 0) {
        glGenBuffers(1, &bufferId);
        glGenBuffers(1, &colourId);
    }
    if (count > capacity) {
        // Doubles, but not past limit unless count itself needs more. From 1048576 records, one
        // more gives 2097152, or 1500000 if that is the limit.
        capacity = std::max(count, std::min(std::max(capacity * 2, MinimumCapacity), limit));
        glBindBuffer(GL_ARRAY_BUFFER, bufferId);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity * sizeof(PointRecord)), nullptr,
                     GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, colourId);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity * sizeof(viewer::PointColour)), nullptr,
                     GL_DYNAMIC_DRAW);
        // glBufferData discarded the old contents, so everything from record 0 is written again,
        // and the returned number can exceed the range asked for.
        first = 0;
    }
    size_t written = 0;
    if (first < count) {
        glBindBuffer(GL_ARRAY_BUFFER, bufferId);
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(first * sizeof(PointRecord)),
                        static_cast<GLsizeiptr>((count - first) * sizeof(PointRecord)), records + first);
        glBindBuffer(GL_ARRAY_BUFFER, colourId);
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(first * sizeof(viewer::PointColour)),
                        static_cast<GLsizeiptr>((count - first) * sizeof(viewer::PointColour)), colours + first);
        written = count - first;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return written;
}

void PointBuffer::BindArrays(size_t strideRecords, bool withNormals) const
{
    const auto recordStride = static_cast<GLsizei>(sizeof(PointRecord) * strideRecords);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // Each gl...Pointer call remembers the buffer bound at that moment, so records and colours can
    // come from different buffers and the binding can be cleared at the end.
    glBindBuffer(GL_ARRAY_BUFFER, bufferId);
    glVertexPointer(3, GL_FLOAT, recordStride, reinterpret_cast<const void *>(offsetof(PointRecord, x)));
    if (withNormals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, recordStride, reinterpret_cast<const void *>(offsetof(PointRecord, nx)));
    }
    glBindBuffer(GL_ARRAY_BUFFER, colourId);
    glColorPointer(3, GL_UNSIGNED_BYTE, static_cast<GLsizei>(sizeof(viewer::PointColour) * strideRecords), nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

namespace
{
void UnbindPointArrays()
{
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
} // namespace

void PointBuffer::DrawSample(int stride, long long count, size_t step) const
{
    if (bufferId == 0 || count <= 0)
        return;
    // Both strides multiply: stride 4 over a stream of step 3 reads every 12th record. The caller
    // keeps the last vertex inside the buffer.
    BindArrays(static_cast<size_t>(std::max(stride, 1)) * std::max<size_t>(step, 1), false);
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
    UnbindPointArrays();
}

void PointBuffer::DrawRanges(const int *first, const int *count, size_t rangeCount, size_t step) const
{
    if (bufferId == 0 || rangeCount == 0)
        return;
    // Ranges count in stream vertices: with step 3, a first of 10 starts at record 30.
    BindArrays(std::max<size_t>(step, 1), false);
    glMultiDrawArrays(GL_POINTS, first, count, static_cast<GLsizei>(rangeCount));
    UnbindPointArrays();
}

void PointBuffer::DrawQuads(size_t count) const
{
    // Drops an incomplete last quad: 10 records draw 8.
    count = std::min(count, capacity) / 4 * 4;
    if (bufferId == 0 || count == 0)
        return;
    BindArrays(1, true);
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(count));
    UnbindPointArrays();
}
