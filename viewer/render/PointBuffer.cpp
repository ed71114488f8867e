#include "viewer/render/PointBuffer.h"

#include "viewer/Data3D.h"

#include <GL/glew.h>
#include <algorithm>
#include <string>

void PointBuffer::Release()
{
    if (bufferId != 0)
        glDeleteBuffers(1, &bufferId);
    bufferId = 0;
    capacity = 0;
    inPlaceRecords = nullptr;
}

bool PointBuffer::RendererDrawsInPlace()
{
    const auto *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    if (renderer == nullptr || !GLEW_AMD_pinned_memory)
        return false;
    const std::string name(renderer);
    return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
}

bool PointBuffer::UseInPlace(const PointRecord *records, size_t recordsCapacity)
{
    Release();
    // Errors left by earlier calls would be taken for this one's (a few at most; bounded for a lost context).
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    glGenBuffers(1, &bufferId);
    glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, bufferId);
    glBufferData(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, static_cast<GLsizeiptr>(recordsCapacity * sizeof(PointRecord)),
                 records, GL_STREAM_DRAW);
    glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, 0);
    if (glGetError() != GL_NO_ERROR) {
        // The driver refused this memory (for example its alignment): keep a copy instead.
        Release();
        inPlaceWanted = false;
        return false;
    }
    capacity = recordsCapacity;
    inPlaceRecords = records;
    return true;
}

size_t PointBuffer::Upload(const PointRecord *records, size_t first, size_t count, size_t limit)
{
    if (inPlaceWanted && records != nullptr && limit != SIZE_MAX) {
        if (records != inPlaceRecords || limit != capacity)
            UseInPlace(records, limit);
        if (InPlace())
            return first < count ? count - first : 0;
    }
    if (InPlace())
        Release();
    if (bufferId == 0)
        glGenBuffers(1, &bufferId);
    glBindBuffer(GL_ARRAY_BUFFER, bufferId);
    size_t written = 0;
    if (count > capacity) {
        capacity = std::max(count, std::min(std::max(capacity * 2, MinimumCapacity), limit));
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity * sizeof(PointRecord)), nullptr,
                     GL_DYNAMIC_DRAW);
        first = 0;
    }
    if (first < count) {
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(first * sizeof(PointRecord)),
                        static_cast<GLsizeiptr>((count - first) * sizeof(PointRecord)), records + first);
        written = count - first;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return written;
}

namespace
{
// Binds the buffer's positions and colours as client arrays, records strideRecords apart.
void BindPointArrays(unsigned bufferId, size_t strideRecords)
{
    const auto strideBytes = static_cast<GLsizei>(sizeof(PointRecord) * strideRecords);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, bufferId);
    glVertexPointer(3, GL_FLOAT, strideBytes, reinterpret_cast<const void *>(offsetof(PointRecord, x)));
    glColorPointer(3, GL_UNSIGNED_BYTE, strideBytes, reinterpret_cast<const void *>(offsetof(PointRecord, r)));
}

void UnbindPointArrays()
{
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
} // namespace

void PointBuffer::DrawSample(int stride, long long count, size_t step) const
{
    if (bufferId == 0 || count <= 0)
        return;
    BindPointArrays(bufferId, static_cast<size_t>(std::max(stride, 1)) * std::max<size_t>(step, 1));
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
    UnbindPointArrays();
}

void PointBuffer::DrawRanges(const int *first, const int *count, size_t rangeCount, size_t step) const
{
    if (bufferId == 0 || rangeCount == 0)
        return;
    BindPointArrays(bufferId, std::max<size_t>(step, 1));
    glMultiDrawArrays(GL_POINTS, first, count, static_cast<GLsizei>(rangeCount));
    UnbindPointArrays();
}

void PointBuffer::DrawQuads(size_t count) const
{
    count = std::min(count, capacity) / 4 * 4;
    if (bufferId == 0 || count == 0)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, bufferId);
    glVertexPointer(3, GL_FLOAT, sizeof(PointRecord), reinterpret_cast<const void *>(offsetof(PointRecord, x)));
    glNormalPointer(GL_FLOAT, sizeof(PointRecord), reinterpret_cast<const void *>(offsetof(PointRecord, nx)));
    glColorPointer(3, GL_UNSIGNED_BYTE, sizeof(PointRecord), reinterpret_cast<const void *>(offsetof(PointRecord, r)));
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(count));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
