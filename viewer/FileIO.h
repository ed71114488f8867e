#pragma once
// Internal helpers of the viewer's file readers and writers (not part of the public interface).
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "viewer/Data3D.h"
#include "viewer/FileResult.h"

namespace viewer::fileio
{

constexpr int SaveChunk = 16384;                // records copied out of the store per lock
constexpr std::int64_t ProgressEvery = 1 << 18; // lines, points or vertices between progress reports

// The fields of a point that the store takes, as the binary formats name them in their headers.
enum Field { X, Y, Z, NX, NY, NZ, Intensity, FieldCount };

// Writes v as 4 bytes of the given byte order; returns the end.
template <std::endian Order> char *PutFloat(char *p, float v)
{
    auto bytes = std::bit_cast<std::array<unsigned char, sizeof(float)>>(v);
    if constexpr (std::endian::native != Order)
        std::reverse(bytes.begin(), bytes.end());
    std::memcpy(p, bytes.data(), bytes.size());
    return p + bytes.size();
}

// A failed file operation with its reason (and the line of a fault in a text).
inline FileResult Fail(FileStatus status, std::string reason, std::int64_t line = 0)
{
    FileResult r;
    r.Status = status;
    r.Reason = std::move(reason);
    r.Line = line;
    return r;
}
// A file whose content is refused.
inline FileResult Fail(std::string reason, std::int64_t line = 0)
{
    return Fail(FileStatus::Rejected, std::move(reason), line);
}

// Replaces the store's content by kept staged records (at most its capacity), under its lock.
void ReplaceStoreWith(CData3D &store, const PointRecord *staged, std::int64_t kept);

// The blank-separated words of a header line.
std::vector<std::string_view> Words(std::string_view line);
// A whole word as a number ("+" allowed in front, "." decimals, no locale); false for anything else.
bool WordNumber(std::string_view word, double &value);

// Reasons the loaders share. Reasons are sentences for the operator; the line of a fault travels in
// FileResult::Line, so no reason repeats it.
inline constexpr const char *FileChangedText = "The file changed while it was read.";
inline constexpr const char *FileOpenErrorText = "The file could not be opened.";
inline constexpr const char *NoStoreMemoryText = "The point store has no memory.";
inline constexpr const char *NoReadMemoryText = "There is not enough memory to read the file.";
// A file of more points than the store holds is refused whole: a cut cloud would pass for the file.
inline std::string MorePointsThanTheStoreHoldsText(int capacity)
{
    return "The file has more points than the store holds (" + std::to_string(capacity) + ").";
}
// "The file is a named pipe (FIFO), not a regular file." from platform::RegularFileOpen::NotRegular.
inline std::string NotRegularFileText(const std::string &notRegular)
{
    return "The file is " + notRegular + ".";
}

// A stream that platform::OpenRegularStream could not open, as a result.
inline FileResult OpenStreamFailure(const platform::RegularFileOpen &opened, const char *openErrorText)
{
    return Fail(FileStatus::OpenFailed,
                opened.NotRegular.empty() ? openErrorText : NotRegularFileText(opened.NotRegular));
}

// The whole file, read into memory of its own. A file mapped instead would end the program with
// SIGBUS when another program shortens it during the load; read, it is a clear error. An empty file
// gives an empty view. Only regular files are read: a named pipe or a device is refused at once.
class FileContents
{
public:
    FileContents() = default;
    ~FileContents();
    FileContents(const FileContents &) = delete;
    FileContents &operator=(const FileContents &) = delete;

    // False when the file cannot be opened or read, is no regular file, or changed its size while it
    // was read (Changed()).
    bool Open(const std::string &path);
    bool Changed() const { return changed; }
    // The failed Open as a result: the file changed, is no regular file, or else openErrorText.
    FileResult OpenFailure(const char *openErrorText) const;
    const char *data() const { return bytes; }
    std::size_t size() const { return length; }

private:
    char *memory = nullptr;
    const char *bytes = nullptr;
    std::size_t length = 0;
    bool changed = false;
    std::string notRegular; // why the file is no regular file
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
    std::size_t bytes() const { return size; }

private:
    void *memory = nullptr;
    std::size_t size = 0;
};

// Staging memory of file loads, kept from one load to the next: a fresh page costs a kernel page
// clear, which on a large file outweighs parsing. After a load its pages are handed back with
// MADV_FREE, so the kernel may take them under memory pressure; until it does, the next load reuses
// them. One load at a time owns the kept memory; a second one meanwhile gets fresh memory.
class StagingMemory
{
public:
    static constexpr int Regions = 16; // one per stretch of a parallel load
    StagingMemory();
    ~StagingMemory();
    StagingMemory(const StagingMemory &) = delete;
    StagingMemory &operator=(const StagingMemory &) = delete;

    // Region k (0 .. Regions - 1) with room for `bytes`; null when memory cannot be had.
    void *Region(int k, std::size_t bytes);

private:
    bool owner = false;
    std::unique_ptr<ScratchBuffer> fresh[Regions];
    std::size_t used[Regions] = {};
};

// Buffered writer that remembers the first failure. It writes beside the target, which it replaces
// only at a successful Close; until then, and after a failure or Abandon, the target is untouched.
class TextWriter
{
public:
    ~TextWriter();
    bool Open(const std::string &path);
    // Room for at least `bytes` more characters at Cursor().
    char *Reserve(std::size_t bytes);
    void Commit(char *end) { used = static_cast<std::size_t>(end - buffer); }
    // Overwrites bytes already written at offset (a header completed at the end); false when it failed.
    bool Overwrite(std::size_t offset, const char *bytes, std::size_t count);
    bool Close();   // flushes and replaces the target; false (target untouched) when any write failed
    void Abandon(); // drops what was written; the target stays as it was

private:
    bool flush();

    platform::ReplacingFile file;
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

// Number fields of one text line: the general readers. Skip blanks (space, tab) before a number.
// Return false when the text at p is not a number; non-finite numbers count as not a number.
bool ParseDoubleGeneral(const char *&p, const char *end, double &value);
bool ParseFloat(const char *&p, const char *end, float &value);
bool ParseIntGeneral(const char *&p, const char *end, long long &value);

namespace swar
{
inline std::uint64_t Load8(const char *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Number of leading ASCII digits among the 8 bytes of w (first character in the lowest byte).
inline int LeadingDigits(std::uint64_t w)
{
    const std::uint64_t highNibble = (w & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull;
    // A carry out of a byte comes only from a byte that is no digit, and only bytes after it change.
    const std::uint64_t lowNibble = ((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull;
    const std::uint64_t notDigit = highNibble | lowNibble;
    const std::uint64_t nonZeroBytes =
        (((notDigit & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | notDigit) & 0x8080808080808080ull;
    return nonZeroBytes ? __builtin_ctzll(nonZeroBytes) / 8 : 8;
}

// Value of 8 ASCII digits (first digit in the lowest byte).
inline std::uint32_t EightDigits(std::uint64_t w)
{
    w -= 0x3030303030303030ull;
    w = (w * 10) + (w >> 8);
    w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<std::uint32_t>(w);
}

// Value of the first n (1..8) ASCII digits of w.
inline std::uint32_t FirstDigits(std::uint64_t w, int n)
{
    if (n < 8) // move the digits up and fill the freed low bytes with leading zeros
        w = (w << (64 - 8 * n)) | (0x3030303030303030ull >> (8 * n));
    return EightDigits(w);
}

inline bool IsDigit(char c)
{
    return static_cast<unsigned>(c - '0') < 10;
}
} // namespace swar

// The file's own shape, "-123.4567": 1 to 8 integer digits and exactly four decimals. The mantissa
// (at most 12 digits) and 10^4 are exact doubles, so one division rounds as strtod does.
// Needs 17 readable bytes at p; returns false for anything else, which the general reader takes.
[[gnu::always_inline]] inline bool ParseFourDecimals(const char *&p, const char *end, double &value)
{
    const char *q = p;
    if (end - q < 17)
        return false;
    const bool negative = *q == '-';
    q += negative;
    const std::uint64_t w = swar::Load8(q);
    const int integerDigits = swar::LeadingDigits(w);
    if (integerDigits == 0 || integerDigits == 8 || q[integerDigits] != '.')
        return false;
    const char *fraction = q + integerDigits + 1;
    const std::uint64_t f = swar::Load8(fraction); // ends at most 1 + 7 + 1 + 8 bytes after p
    if (swar::LeadingDigits(f) != 4 || fraction[4] == 'e' || fraction[4] == 'E')
        return false;
    const std::uint64_t mantissa = std::uint64_t(swar::FirstDigits(w, integerDigits)) * 10000 + swar::FirstDigits(f, 4);
    const double v = static_cast<double>(mantissa) / 10000.0;
    value = negative ? -v : v;
    p = fraction + 4;
    return true;
}

[[gnu::always_inline]] inline bool ParseDouble(const char *&p, const char *end, double &value)
{
    const char *q = p;
    while (q < end && *q == ' ')
        ++q;
    if (ParseFourDecimals(q, end, value)) {
        p = q;
        return true;
    }
    return ParseDoubleGeneral(p, end, value);
}

// Integers of 1 to 7 digits without sign directly; the rest through the general reader.
[[gnu::always_inline]] inline bool ParseInt(const char *&p, const char *end, long long &value)
{
    const char *q = p;
    while (q < end && *q == ' ')
        ++q;
    if (end - q >= 8) {
        const std::uint64_t w = swar::Load8(q);
        const int digits = swar::LeadingDigits(w);
        if (digits > 0 && digits < 8) {
            value = swar::FirstDigits(w, digits);
            p = q + digits;
            return true;
        }
    }
    return ParseIntGeneral(p, end, value);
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

// Records of [0, n) that hold a point (intensity not 0), read in chunks of chunkSize records like a
// writer reads them: formats whose header states the count need it first.
inline std::int64_t CountStorePoints(CData3D &store, int n, PointRecord *chunk, int chunkSize)
{
    std::int64_t count = 0;
    for (int first = 0; first < n; first += chunkSize) {
        const int copied = CopyStoreChunk(store, first, std::min(chunkSize, n - first), chunk);
        for (int i = 0; i < copied; ++i)
            count += chunk[i].intensity != 0;
    }
    return count;
}

} // namespace viewer::fileio
