#include "viewer/render/PointBuffer.h"

#include "viewer/Data3D.h"
#include "viewer/render/PointBudget.h"

#include <GL/glew.h>
#include <algorithm>

void PointBuffer::Release()
{
    if (bufferId != 0)
        glDeleteBuffers(1, &bufferId);
    bufferId = 0;
    capacity = 0;
}

size_t PointBuffer::Upload(const PointRecord *records, size_t first, size_t count, size_t limit)
{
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

void PointBuffer::DrawPhases(const int *phases, size_t phaseCount, int stride, int vertexCount, size_t step) const
{
    if (bufferId == 0 || phaseCount == 0 || vertexCount <= 0)
        return;
    step = std::max<size_t>(step, 1);
    const size_t recordStride = static_cast<size_t>(std::max(stride, 1)) * step;
    const auto strideBytes = static_cast<GLsizei>(sizeof(PointRecord) * recordStride);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, bufferId);
    for (size_t i = 0; i < phaseCount; ++i) {
        const long long count = PointBudget::PhaseVertices(vertexCount, stride, phases[i]);
        if (count <= 0)
            continue;
        const size_t base = static_cast<size_t>(phases[i]) * step * sizeof(PointRecord);
        glVertexPointer(3, GL_FLOAT, strideBytes, reinterpret_cast<const void *>(base + offsetof(PointRecord, x)));
        glColorPointer(3, GL_UNSIGNED_BYTE, strideBytes,
                       reinterpret_cast<const void *>(base + offsetof(PointRecord, r)));
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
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
