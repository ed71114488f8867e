#include "viewer/DelimitedText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/ByteOrderMark.h"
#include "viewer/FileIO.h"

namespace viewer
{

using namespace fileio;

namespace
{

// The shortest point line, "0,0,0" and its line end, bounds the points a file can hold.
constexpr std::size_t MinPointBytes = 6;

// Blanks around values; a tab is a blank only when it does not separate.
inline const char *SkipSpaces(const char *p, const char *end, char separator)
{
    while (p < end && (*p == ' ' || (*p == '\t' && separator != '\t')))
        ++p;
    return p;
}

inline bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Reads a number at p (after blanks) up to a separator, a line end or the end; false when there is
// none or it is not finite.
inline bool ReadNumber(const char *&p, const char *end, char separator, double &value)
{
    const char *q = SkipSpaces(p, end, separator);
    if (q < end && *q == '+' && q + 1 < end && *(q + 1) != '-')
        ++q;
    const auto [after, error] = std::from_chars(q, end, value);
    if (error != std::errc() || !std::isfinite(value))
        return false;
    p = SkipSpaces(after, end, separator);
    return true;
}

const char *LineEnd(const char *p, const char *end)
{
    while (p < end && !IsLineEnd(*p))
        ++p;
    return p;
}

// The start of the line after the line ending at lineEnd (LF, CR LF or CR).
inline const char *NextLine(const char *lineEnd, const char *end)
{
    if (lineEnd == end)
        return end;
    return lineEnd + (*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n' ? 2 : 1);
}

// Tab and semicolon before comma: a line "1,5;2,5;3,5" has decimal commas, which then show as the fault.
char SeparatorOf(std::string_view line)
{
    for (char c : {'\t', ';', ','})
        if (line.find(c) != std::string_view::npos)
            return c;
    return '\0';
}

// A header names the columns: one of its values (split at separator, or at blanks without one) does
// not begin like a number. A line of malformed numbers is no header; it fails as a point instead.
bool IsHeader(std::string_view line, char separator)
{
    bool atValue = true;
    for (char c : line) {
        if (c == ' ' || (c == '\t' && separator != '\t')) {
            atValue = atValue || separator == '\0';
            continue;
        }
        if (separator != '\0' && c == separator) {
            atValue = true;
            continue;
        }
        if (atValue && !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return true;
        atValue = false;
    }
    return false;
}

std::string Shown(const char *p, const char *end, char separator)
{
    p = SkipSpaces(p, end, separator);
    const char *e = p;
    while (e < end && *e != separator && !IsLineEnd(*e) && e - p < 40)
        ++e;
    return "\"" + std::string(p, static_cast<std::size_t>(e - p)) + "\"";
}

} // namespace

FileResult LoadDelimitedText(CData3D &store, const std::string &path, DelimitedContents *contents,
                             const ProgressCallback &progress)
{
    FileContents file;
    if (!file.Open(path))
        return file.OpenFailure(FileOpenErrorText);
    return LoadDelimitedTextFromMemory(store, file.data(), file.size(), contents, progress);
}

FileResult LoadDelimitedTextFromMemory(CData3D &store, const char *data, std::size_t size, DelimitedContents *contents,
                                       const ProgressCallback &progress)
{
    const char *p = data + platform::ByteOrderMarkBytes(data, size);
    const char *const end = data + size;
    std::int64_t line = 0;
    DelimitedContents found;

    // The first line that is not blank may be a header.
    const char *firstPoint = nullptr;
    std::int64_t firstPointLine = 0;
    while (p < end) {
        const char *lineEnd = LineEnd(p, end);
        ++line;
        const std::string_view text(p, static_cast<std::size_t>(lineEnd - p));
        const char *next = NextLine(lineEnd, end);
        if (text.find_first_not_of(" \t") == std::string_view::npos) {
            p = next;
            continue;
        }
        if (!found.HasHeader && IsHeader(text, SeparatorOf(text))) {
            found.HasHeader = true;
            p = next;
            continue;
        }
        firstPoint = p;
        firstPointLine = line;
        break;
    }
    if (firstPoint == nullptr)
        return Fail("The file holds no point (a line of x, y, z values).", line);

    const std::string_view first(firstPoint, static_cast<std::size_t>(LineEnd(firstPoint, end) - firstPoint));
    const char separator = SeparatorOf(first);
    if (separator == '\0')
        return Fail("No comma, semicolon or tab separates the values.", firstPointLine);
    const int fields = static_cast<int>(std::count(first.begin(), first.end(), separator)) + 1;
    if (fields != 3 && fields != 4)
        return Fail("The line holds " + std::to_string(fields) +
                        " values; a point needs 3 (x, travel, height) or 4 (with the intensity).",
                    firstPointLine);
    found.Separator = separator;
    found.HasIntensity = fields == 4;

    const int capacity = store.capacity();
    if (capacity <= 0)
        return Fail(NoStoreMemoryText);
    const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(end - firstPoint) / MinPointBytes + 1,
                                                   static_cast<std::size_t>(capacity));
    ScratchBuffer scratch(room * sizeof(PointRecord));
    if (!scratch.ok())
        return Fail(NoReadMemoryText);
    auto *staged = static_cast<PointRecord *>(scratch.data());

    std::int64_t kept = 0;
    p = firstPoint;
    line = firstPointLine - 1;
    while (p < end) {
        ++line;
        if (progress && line % ProgressEvery == 0 && !progress(p - data, end - data)) {
            FileResult r;
            r.Status = FileStatus::Cancelled;
            r.Reason = "loading was cancelled";
            return r;
        }
        double v[4] = {0.0, 0.0, 0.0, 255.0};
        const char *q = p;
        const char *valueStart = p;
        int read = 0;
        bool notNumber = false;
        while (read < fields) {
            valueStart = q;
            if (!ReadNumber(q, end, separator, v[read])) {
                notNumber = true;
                break;
            }
            ++read;
            if (read < fields) {
                if (q == end || *q != separator)
                    break;
                ++q;
            }
        }
        if (read == fields && (q == end || IsLineEnd(*q))) {
            if (std::fabs(v[0]) > 3.0e38 || std::fabs(v[1]) > 3.0e38 || std::fabs(v[2]) > 3.0e38)
                return Fail("A coordinate is too large for a point (beyond about 3.4e38).", line);
            if (static_cast<std::size_t>(kept) == room)
                return Fail(MorePointsThanTheStoreHoldsText(capacity), line);
            PointRecord &r = staged[kept++];
            r = PointRecord{};
            r.x = static_cast<float>(v[0]);
            r.y = static_cast<float>(v[2]);
            r.z = static_cast<float>(v[1]);
            r.intensity = static_cast<std::uint8_t>(std::lround(std::clamp(v[3], 1.0, 255.0)));
            p = NextLine(q, end);
            continue;
        }
        // Not a clean point line: a blank line, or a fault to describe.
        const char *lineEnd = LineEnd(p, end);
        const char *content = SkipSpaces(p, lineEnd, '\0');
        if (content == lineEnd) {
            p = NextLine(lineEnd, end);
            continue;
        }
        const int values = static_cast<int>(std::count(p, lineEnd, separator)) + 1;
        if (values != fields)
            return Fail("The line holds " + std::to_string(values) + " values; the first point's line holds " +
                            std::to_string(fields) + ".",
                        line);
        return Fail("Value " + std::to_string(notNumber ? read + 1 : read) + ", " +
                        Shown(valueStart, lineEnd, separator) + ", is not a finite number (\".\" decimals).",
                    line);
    }

    ReplaceStoreWith(store, staged, kept);
    if (progress)
        progress(end - data, end - data);
    if (contents != nullptr)
        *contents = found;
    FileResult result;
    result.Points = kept;
    return result;
}

} // namespace viewer
