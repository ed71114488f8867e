#include "viewer/FileIO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include <fast_float/fast_float.h>

namespace viewer::fileio {

MappedFile::~MappedFile()
{
    if (bytes && length)
        munmap(const_cast<char*>(bytes), length);
    if (fd >= 0)
        close(fd);
}

bool MappedFile::Open(const std::string& path)
{
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    length = static_cast<std::size_t>(st.st_size);
    if (length == 0) {
        bytes = "";
        return true;
    }
    void* p = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
        length = 0;
        return false;
    }
    madvise(p, length, MADV_SEQUENTIAL);
    bytes = static_cast<const char*>(p);
    return true;
}

ScratchBuffer::ScratchBuffer(std::size_t bytes) : size(bytes)
{
    if (bytes == 0)
        bytes = size = 1;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
        madvise(p, bytes, MADV_HUGEPAGE);
        memory = p;
    }
}

ScratchBuffer::~ScratchBuffer()
{
    if (memory)
        munmap(memory, size);
}

TextWriter::~TextWriter()
{
    if (file)
        std::fclose(file);
    delete[] buffer;
}

bool TextWriter::Open(const std::string& path)
{
    file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    buffer = new char[WriteBufferSize];
    return true;
}

bool TextWriter::flush()
{
    if (used && !failed && std::fwrite(buffer, 1, used, file) != used)
        failed = true;
    used = 0;
    return !failed;
}

char* TextWriter::Reserve(std::size_t bytes)
{
    if (WriteBufferSize - used < bytes)
        flush();
    return buffer + used;
}

bool TextWriter::Close()
{
    flush();
    if (file && std::fclose(file) != 0)
        failed = true;
    file = nullptr;
    return !failed;
}

void TextWriter::Abandon(const std::string& path)
{
    if (file)
        std::fclose(file);
    file = nullptr;
    std::remove(path.c_str());
}

char* WriteFixed4(char* out, double v)
{
    // Largest double in fixed notation: 309 digits, sign, point and four decimals.
    return std::to_chars(out, out + 330, v, std::chars_format::fixed, 4).ptr;
}

char* WriteInt(char* out, int v, int minDigits)
{
    unsigned magnitude = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    if (v < 0)
        *out++ = '-';
    char digits[12];
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    for (int pad = minDigits - static_cast<int>(end - digits); pad > 0; --pad)
        *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(end - digits));
    return out + (end - digits);
}

namespace {
// strtod accepts a leading '+'; fast_float does not, so step over it.
inline const char* SkipPlus(const char* p, const char* end)
{
    if (p < end && *p == '+' && p + 1 < end && *(p + 1) != '-' && *(p + 1) != '+')
        return p + 1;
    return p;
}

template <typename T> bool ParseReal(const char*& p, const char* end, T& value)
{
    const char* q = SkipPlus(SkipBlanks(p, end), end);
    auto r = fast_float::from_chars(q, end, value);
    if (r.ec != std::errc() || !std::isfinite(value))
        return false;
    p = r.ptr;
    return true;
}
}  // namespace

bool ParseDouble(const char*& p, const char* end, double& value) { return ParseReal(p, end, value); }

bool ParseFloat(const char*& p, const char* end, float& value) { return ParseReal(p, end, value); }

bool ParseInt(const char*& p, const char* end, long long& value)
{
    const char* q = SkipPlus(SkipBlanks(p, end), end);
    auto r = std::from_chars(q, end, value);
    if (r.ec != std::errc())
        return false;
    p = r.ptr;
    return true;
}

}  // namespace viewer::fileio
