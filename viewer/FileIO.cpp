/*
 * Holds the shared plumbing of the file loaders and writers: whole-file reads, large scratch
 * memory, buffered text output, number conversion and the final copy into the store. A loader
 * parses the bytes of FileContents, stages its records in scratch memory and calls
 * ReplaceStoreWith last, so a failed parse leaves the store unchanged. The Parse functions move
 * the caller's pointer only on success. A TextWriter remembers its first failure, and Close
 * reports it.
 */
#include "viewer/FileIO.h"
#include "platform/LargeMemory.h"
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fast_float/fast_float.h>

namespace viewer::fileio
{

FileContents::~FileContents()
{
    platform::FreeLarge(memory, length);
}

bool FileContents::Open(const std::string &path)
{
    const platform::RegularFileOpen opened = platform::OpenRegularFile(path);
    notRegular = opened.NotRegular;
    const int fd = opened.Descriptor;
    if (fd < 0)
        return false;
    struct stat st {
    };
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    // The size is taken once, here; the reads below check that the file still has exactly this
    // length.
    const auto expected = static_cast<std::size_t>(st.st_size);
    if (expected == 0) {
        close(fd);
        bytes = "";
        return true;
    }
    // Anonymous pages: only what the file fills is ever backed.
    void *p = platform::AllocateLarge(expected);
    if (p == nullptr) {
        close(fd);
        return false;
    }
    platform::AdviseLarge(p, expected, MADV_HUGEPAGE);
    memory = static_cast<char *>(p);
    length = expected;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::size_t done = 0;
    bool failed = false;
    // read may deliver less than asked, so it repeats until the expected size is reached, at most
    // 64 MiB per call. A signal (EINTR) only retries; an end of file before that size means the
    // file shrank.
    while (done < expected) {
        const ssize_t got = read(fd, memory + done, std::min<std::size_t>(expected - done, std::size_t{1} << 26));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failed = true;
            changed = got == 0; // shorter than it was
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    // Asks for one byte past the expected size: getting it means the file grew while being read,
    // and the copy is rejected.
    char extra;
    if (!failed && read(fd, &extra, 1) > 0) // longer than it was
        failed = changed = true;
    close(fd);
    if (failed)
        return false;
    // Set only after a complete read, so a partly filled buffer is not offered as the file's
    // contents.
    bytes = memory;
    return true;
}

FileResult FileContents::OpenFailure(const char *openErrorText) const
{
    // The more specific causes come first; the caller's general text is used only when neither
    // applies.
    if (changed)
        return Fail(FileStatus::OpenFailed, FileChangedText);
    if (!notRegular.empty())
        return Fail(FileStatus::OpenFailed, NotRegularFileText(notRegular));
    return Fail(FileStatus::OpenFailed, openErrorText);
}

ScratchBuffer::ScratchBuffer(std::size_t bytes) : size(bytes)
{
    // An empty request still gets a byte, so it is not mistaken for a failed allocation.
    if (bytes == 0)
        bytes = size = 1;
    void *p = platform::AllocateLarge(bytes);
    if (p != nullptr) {
        platform::AdviseLarge(p, bytes, MADV_HUGEPAGE);
        memory = p;
    }
}

ScratchBuffer::~ScratchBuffer()
{
    platform::FreeLarge(memory, size);
}

namespace
{
// Regions kept between loads so that their memory can be reused. Only the StagingMemory that holds
// this lock may touch them.
std::mutex keptStagingLock;
std::unique_ptr<ScratchBuffer> keptStaging[StagingMemory::Regions];
} // namespace

// Does not wait: if another load has the kept regions, this one works in its own fresh ones. The
// lock is held for the object's whole life, so it must be destroyed on the thread that made it.
StagingMemory::StagingMemory() : owner(keptStagingLock.try_lock()) {}

StagingMemory::~StagingMemory()
{
    if (!owner)
        return;
    // Lets the kernel take back the used pages when memory runs short, while the address range
    // stays reserved. The length is rounded up to whole pages: 5000 bytes with 4096-byte pages
    // gives 8192. This must come before the unlock, or it could discard the next owner's data.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (int k = 0; k < Regions; ++k)
        if (used[k] && keptStaging[k])
            platform::AdviseLarge(keptStaging[k]->data(), (used[k] + page - 1) / page * page, MADV_FREE);
    keptStagingLock.unlock();
}

void *StagingMemory::Region(int k, std::size_t bytes)
{
    std::unique_ptr<ScratchBuffer> &slot = owner ? keptStaging[k] : fresh[k];
    // A region that is too small is replaced, not grown: its old contents are lost and earlier
    // pointers to it dangle. Even a reused region has unspecified contents, so callers must write
    // before they read.
    if (!slot || !slot->ok() || slot->bytes() < bytes)
        slot = std::make_unique<ScratchBuffer>(bytes);
    if (!slot->ok())
        return nullptr;
    // Keeps the largest request, so that the destructor releases every page any request could have
    // touched.
    used[k] = std::max(used[k], bytes);
    return slot->data();
}

TextWriter::~TextWriter()
{
    delete[] buffer;
}

bool TextWriter::Open(const std::string &path)
{
    if (!file.Open(path))
        return false;
    buffer = new char[WriteBufferSize];
    return true;
}

bool TextWriter::flush()
{
    // After a failure the buffered bytes are dropped, yet used still returns to 0, so callers can
    // go on formatting without checking each step.
    if (used && !failed && std::fwrite(buffer, 1, used, file.Stream()) != used)
        failed = true;
    used = 0;
    return !failed;
}

char *TextWriter::Reserve(std::size_t bytes)
{
    // A request must not exceed WriteBufferSize, the room there is after a flush. The returned
    // pointer is good only until the next flush, which reuses the buffer from its start.
    if (WriteBufferSize - used < bytes)
        flush();
    return buffer + used;
}

bool TextWriter::Overwrite(std::size_t offset, const char *bytes, std::size_t count)
{
    std::FILE *stream = file.Stream();
    // Buffered text goes out first, so it lands at its own place and not at offset. The last seek
    // returns to the end, where later writes continue.
    if (!flush() || std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, count, stream) != count || std::fseek(stream, 0, SEEK_END) != 0)
        failed = true;
    return !failed;
}

bool TextWriter::Close()
{
    // Commit runs only if every earlier write succeeded, because flush also returns false for an
    // old failure. Otherwise the output is abandoned.
    if (!flush() || !file.Commit()) {
        file.Abandon();
        failed = true;
    }
    return !failed;
}

void TextWriter::Abandon()
{
    file.Abandon();
}

char *WriteFixed4(char *out, double v)
{
    // Largest double in fixed notation: 309 digits, sign, point and four decimals.
    return std::to_chars(out, out + 330, v, std::chars_format::fixed, 4).ptr;
}

char *WriteFixed4(char *out, float f)
{
    const double v = f;
    if (!(std::fabs(v) < 1e14)) // not finite or too large for the integer path
        return WriteFixed4(out, v);
    // A float has 24 significant bits and 10000 needs 14, so v * 10000 is exact in a double; rounding
    // it half to even is then exactly what printf does with the binary value.
    const double scaled = std::fabs(v) * 10000.0;
    // Below 1e14 the scaled value stays under 1e18, which fits in 64 bits.
    auto units = static_cast<std::uint64_t>(scaled);
    const double fraction = scaled - static_cast<double>(units);
    // Ties go to the even unit: 0.03125 scales to 312.5 and stays 312 (0.0312), while 0.09375
    // scales to 937.5 and becomes 938 (0.0938).
    if (fraction > 0.5 || (fraction == 0.5 && (units & 1)))
        ++units;
    // Tests the sign bit, not v < 0, so negative zero keeps its minus as it does with printf.
    if (std::signbit(v))
        *out++ = '-';
    out = std::to_chars(out, out + 24, units / 10000).ptr;
    // The four digits are written singly to keep leading zeros: 10050 units become 1 and 50,
    // written as 1.0050.
    const auto decimals = static_cast<unsigned>(units % 10000);
    out[0] = '.';
    out[1] = static_cast<char>('0' + decimals / 1000);
    out[2] = static_cast<char>('0' + decimals / 100 % 10);
    out[3] = static_cast<char>('0' + decimals / 10 % 10);
    out[4] = static_cast<char>('0' + decimals % 10);
    return out + 5;
}

char *WriteInt(char *out, int v, int minDigits)
{
    // Negating as unsigned also covers the smallest int, whose magnitude 2147483648 does not fit
    // in an int.
    unsigned magnitude = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    if (v < 0)
        *out++ = '-';
    char digits[12];
    char *end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    // minDigits does not count the sign: -7 with minDigits 3 gives -007.
    for (int pad = minDigits - static_cast<int>(end - digits); pad > 0; --pad)
        *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(end - digits));
    return out + (end - digits);
}

namespace
{
// strtod accepts a leading '+'; fast_float does not, so step over it.
inline const char *SkipPlus(const char *p, const char *end)
{
    // A plus before another sign stays in place, so "+-5" fails instead of reading as -5.
    if (p < end && *p == '+' && p + 1 < end && *(p + 1) != '-' && *(p + 1) != '+')
        return p + 1;
    return p;
}

constexpr double PowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Four ASCII digits in one word (first digit in the lowest byte).
inline bool AreFourDigits(std::uint32_t w)
{
    // Both the byte and the byte plus 6 must have high nibble 3. '9' is 0x39 and gives 0x3F, which
    // passes; ':' is 0x3A and gives 0x40, which does not.
    return ((w & 0xF0F0F0F0u) | (((w + 0x06060606u) & 0xF0F0F0F0u) >> 4)) == 0x33333333u;
}

inline std::uint32_t FourDigitsValue(std::uint32_t w)
{
    // For "1234" the bytes are 1, 2, 3, 4; the next step makes byte 0 = 12 and byte 2 = 34, and
    // the return gives 12 * 100 + 34 = 1234. No byte exceeds 99, so nothing carries into its
    // neighbour.
    w -= 0x30303030u;
    w = w * 10 + (w >> 8); // bytes 0 and 2 now hold the two-digit pairs
    return (w & 0xFFu) * 100 + ((w >> 16) & 0xFFu);
}

// Plain decimals ("-123.4567") with few digits: the mantissa and the power of ten are exact, so one
// division rounds correctly and gives what strtod gives. Anything else returns false.
template <typename T> bool ParsePlainDecimal(const char *&p, const char *end, T &value)
{
    // Exact mantissa limits: 2^53 for double, 2^24 for float (and matching powers of ten).
    constexpr int MaxDigits = sizeof(T) == sizeof(double) ? 15 : 7;
    // 1e10 is the last power of ten a float holds exactly, as 5^10 = 9765625 fits in 24 bits and
    // 5^11 does not. For double, the limit of 15 is also the last index of PowersOfTen.
    constexpr int MaxFraction = sizeof(T) == sizeof(double) ? 15 : 10;
    const char *q = p;
    const bool negative = q < end && *q == '-';
    if (negative)
        ++q;
    std::uint64_t mantissa = 0;
    const char *digitsStart = q;
    while (q < end && static_cast<unsigned>(*q - '0') < 10)
        mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    int digits = static_cast<int>(q - digitsStart);
    int fraction = 0;
    if (q < end && *q == '.') {
        const char *fractionStart = ++q;
        std::uint32_t four;
        // Takes four decimals in one step when four bytes remain; memcpy allows any alignment.
        // Further or fewer digits go through the loop below.
        if (end - q >= 4 && (std::memcpy(&four, q, 4), AreFourDigits(four))) {
            mantissa = mantissa * 10000 + FourDigitsValue(four);
            q += 4;
        }
        while (q < end && static_cast<unsigned>(*q - '0') < 10)
            mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
        fraction = static_cast<int>(q - fractionStart);
        digits += fraction;
    }
    // A very long run of digits may have wrapped the mantissa, but its digit count then exceeds
    // MaxDigits and the result is discarded. Leading zeros count as digits too, which merely sends
    // some short values to the general parser.
    if (digits == 0 || digits > MaxDigits || fraction > MaxFraction || (q < end && (*q == 'e' || *q == 'E')))
        return false;
    T v = static_cast<T>(mantissa);
    if (fraction)
        v /= static_cast<T>(PowersOfTen[fraction]);
    value = negative ? -v : v;
    p = q;
    return true;
}

// Tries the quick exact path first and leaves exponents, long numbers and malformed text to
// fast_float. Infinities and NaN are refused, though value may have been overwritten by then.
template <typename T> bool ParseReal(const char *&p, const char *end, T &value)
{
    const char *q = SkipPlus(SkipBlanks(p, end), end);
    if (ParsePlainDecimal(q, end, value)) {
        p = q;
        return true;
    }
    auto r = fast_float::from_chars(q, end, value);
    if (r.ec != std::errc() || !std::isfinite(value))
        return false;
    p = r.ptr;
    return true;
}
} // namespace

bool ParseDoubleGeneral(const char *&p, const char *end, double &value)
{
    return ParseReal(p, end, value);
}

bool ParseFloat(const char *&p, const char *end, float &value)
{
    return ParseReal(p, end, value);
}

// Stops at the first character that is not a digit: "12.7" gives 12 with p at the point, so the
// caller must check what follows. A number beyond long long fails.
bool ParseIntGeneral(const char *&p, const char *end, long long &value)
{
    const char *q = SkipPlus(SkipBlanks(p, end), end);
    auto r = std::from_chars(q, end, value);
    if (r.ec != std::errc())
        return false;
    p = r.ptr;
    return true;
}

// The words are views into line, so its memory must outlive them. Only spaces and tabs split; a
// trailing carriage return stays in the last word.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The caller must keep kept within the store's capacity, as the copy does not check it.
void ReplaceStoreWith(CData3D &store, const PointRecord *staged, std::int64_t kept)
{
    std::lock_guard<std::mutex> guard(store.Lock());
    // Comes before the copy: starting new content waits for open reads of the old records to end,
    // so none sees them change.
    store.reset_array();
    if (kept > 0 && store.points != nullptr)
        std::memcpy(store.points, staged, static_cast<std::size_t>(kept) * sizeof(PointRecord));
    store.amount_of_points = static_cast<int>(kept);
}

bool WordNumber(std::string_view word, double &value)
{
    const char *first = word.data();
    const char *last = first + word.size();
    if (first < last && *first == '+')
        ++first;
    // The whole word must be the number, so "12abc" is refused, as is an empty word.
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last;
}

} // namespace viewer::fileio
