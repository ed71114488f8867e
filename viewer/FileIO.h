#pragma once
// Internal helpers of the viewer's file readers and writers (not part of the public interface).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "viewer/Data3D.h"

namespace viewer::fileio
{

// Whole file mapped read-only; empty files map to an empty view.
class MappedFile
{
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    bool Open(const std::string &path);
    const char *data() const { return bytes; }
    std::size_t size() const { return length; }

private:
    const char *bytes = nullptr;
    std::size_t length = 0;
    int fd = -1;
};

// Lazily backed scratch memory for parsed records before they enter the store.
class ScratchBuffer
{
public:
    explicit ScratchBuffer(std::size_t bytes);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer &) = delete;
    ScratchBuffer &operator=(const ScratchBuffer &) = delete;

    void *data() const { return memory; }
    bool ok() const { return memory != nullptr; }

private:
    void *memory = nullptr;
    std::size_t size = 0;
};

// Buffered writer over stdio that remembers the first failure.
class TextWriter
{
public:
    ~TextWriter();
    bool Open(const std::string &path);
    // Room for at least `bytes` more characters at Cursor().
    char *Reserve(std::size_t bytes);
    void Commit(char *end) { used = static_cast<std::size_t>(end - buffer); }
    bool Close();                          // flushes; false when any write failed
    void Abandon(const std::string &path); // closes and removes the file

private:
    bool flush();

    std::FILE *file = nullptr;
    char *buffer = nullptr;
    std::size_t used = 0;
    bool failed = false;
};

constexpr std::size_t WriteBufferSize = 1 << 20;

// printf("%0.4f") for one double; returns the end of the text.
char *WriteFixed4(char *out, double v);
// The same for a value that is a float: exact integer arithmetic instead of the general algorithm.
char *WriteFixed4(char *out, float v);
// printf("%d") and printf("%0.4d").
char *WriteInt(char *out, int v, int minDigits);

// Number fields of one text line. Skips blanks (space, tab) before a number.
// Returns false when the text at p is not a number; non-finite numbers count as not a number.
bool ParseDouble(const char *&p, const char *end, double &value);
bool ParseFloat(const char *&p, const char *end, float &value);
bool ParseInt(const char *&p, const char *end, long long &value);

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
inline const char *SkipBlanks(const char *p, const char *end)
{
    while (p < end && IsBlank(*p))
        ++p;
    return p;
}

// Copies up to count records from first into chunk under the store's lock, so writers are held up
// only for the copy; returns how many were copied (never past the store's capacity).
inline int CopyStoreChunk(CData3D &store, int first, int count, PointRecord *chunk)
{
    std::lock_guard<std::mutex> guard(store.Lock());
    count = std::clamp(std::min(count, store.capacity() - first), 0, count);
    if (count > 0)
        std::memcpy(chunk, store.points + first, count * sizeof(PointRecord));
    return count;
}

} // namespace viewer::fileio
