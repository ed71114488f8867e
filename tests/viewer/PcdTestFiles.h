/*
 * Takes the bytes of a binary PCD file, keeps its header up to the DATA line and writes the point
 * data anew in another kind. The ascii kind prints the floats point by point; the compressed kind
 * first regroups them field by field and then passes them through the LZF compressor. Everything
 * works on strings in memory, so the caller writes the result to disk.
 */
#pragma once
// Test-only writers of the PCD data kinds the library reads but does not write: they turn a file of
// SavePcd (all fields float, DATA binary) into DATA ascii or binary_compressed.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace viewer_test
{

// A small greedy LZF compressor (literal runs and back references, as liblzf writes them).
inline std::string LzfCompress(const std::string &in)
{
    std::string out, literal;
    // Latest position of each hashed group of three bytes, -1 for none. The 32-bit product shifted
    // right by 18 leaves 14 bits, which matches the table size.
    std::vector<long> last(1 << 14, -1);
    auto flush = [&] {
        // A control byte below 32 announces a run of that many bytes plus one, so longer runs are
        // split: 70 literals become runs of 32, 32 and 6 with control bytes 31, 31 and 5.
        for (std::size_t k = 0; k < literal.size(); k += 32) {
            const std::size_t n = std::min<std::size_t>(32, literal.size() - k);
            out += static_cast<char>(n - 1);
            out.append(literal, k, n);
        }
        literal.clear();
    };
    std::size_t i = 0;
    while (i < in.size()) {
        if (i + 3 <= in.size()) {
            const auto *u = reinterpret_cast<const unsigned char *>(in.data() + i);
            const unsigned hash = ((u[0] << 16 | u[1] << 8 | u[2]) * 2654435761u) >> 18;
            const long ref = last[hash];
            last[hash] = static_cast<long>(i);
            // The distance less one has to fit 13 bits, hence 8192. The bytes are compared because
            // different groups can share a hash.
            if (ref >= 0 && i - static_cast<std::size_t>(ref) <= 8192 && in.compare(ref, 3, in, i, 3) == 0) {
                std::size_t length = 3;
                // 264 is the longest match the format can hold: 264 - 2 = 262, which is 7 in the
                // control byte and 255 in the extra byte.
                while (i + length < in.size() && length < 264 && in[ref + length] == in[i + length])
                    ++length;
                // Pending literals come before the match in the input, so they must be written
                // before the reference.
                flush();
                const std::size_t distance = i - static_cast<std::size_t>(ref) - 1;
                const std::size_t code = length - 2;
                // A match of 10 bytes found 300 back has code 8 and distance 299 (0x12B): the
                // bytes are 0xE1, 0x01 and 0x2B.
                out += static_cast<char>((std::min<std::size_t>(code, 7) << 5) | (distance >> 8));
                if (code >= 7)
                    out += static_cast<char>(code - 7);
                out += static_cast<char>(distance & 0xff);
                i += length;
                continue;
            }
        }
        literal += in[i++];
    }
    flush();
    return out;
}

enum class PcdVariant { Ascii, Compressed };

// Rewrites a DATA binary file of SavePcd in the given data kind.
inline std::string RewritePcd(const std::string &binary, PcdVariant variant)
{
    // The line end belongs to the marker, so a DATA binary_compressed line does not match.
    const std::string marker = "DATA binary\n";
    const std::size_t at = binary.find(marker);
    const std::size_t fieldsAt = binary.find("FIELDS");
    if (at == std::string::npos || fieldsAt == std::string::npos)
        throw std::runtime_error("not a file of SavePcd");
    const std::string fieldsLine = binary.substr(fieldsAt, binary.find('\n', fieldsAt) - fieldsAt);
    // Each field name follows one space: "FIELDS x y z" has three.
    std::size_t fields = 0;
    for (std::size_t k = 0; k < fieldsLine.size(); ++k)
        fields += fieldsLine[k] == ' ';
    const std::string body = binary.substr(at + marker.size());
    const std::size_t points = body.size() / (4 * fields);
    std::string out = binary.substr(0, at);
    if (variant == PcdVariant::Ascii) {
        out += "DATA ascii\n";
        for (std::size_t i = 0; i < points; ++i) {
            for (std::size_t f = 0; f < fields; ++f) {
                float v;
                // Copied because the bytes in the string need not be aligned for a float.
                std::memcpy(&v, body.data() + (i * fields + f) * 4, 4);
                char text[32];
                // Writes the shortest text that reads back as the same float, whatever the locale.
                out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
                out += f + 1 < fields ? ' ' : '\n';
            }
        }
        return out;
    }
    // All values of the first field, then all of the second, the order binary_compressed data
    // uses.
    std::string columns;
    for (std::size_t f = 0; f < fields; ++f)
        for (std::size_t i = 0; i < points; ++i)
            columns.append(body, (i * fields + f) * 4, 4);
    const std::string packed = LzfCompress(columns);
    // The compressed size comes first, then the size after unpacking.
    const std::uint32_t sizes[2] = {static_cast<std::uint32_t>(packed.size()),
                                    static_cast<std::uint32_t>(columns.size())};
    out += "DATA binary_compressed\n";
    out.append(reinterpret_cast<const char *>(sizes), sizeof sizes);
    return out + packed;
}

} // namespace viewer_test
