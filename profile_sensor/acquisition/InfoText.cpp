/*
 * Turns the sensor's information text into caption and value rows for the info list. A raw buffer
 * is cut at its first NUL, the text is split into items, and an item becomes a header row, a value
 * row or nothing. The fixed rows for live figures are built separately. The functions keep no
 * state between calls.
 */
#include "profile_sensor/acquisition/InfoText.h"

#include <algorithm>
#include <cstring>

namespace acquisition
{

namespace
{
constexpr char Quote = '"';
constexpr char Delimiter = ',';

bool IsBlank(std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    return c >= 1 && c <= ' ';
}

// Reads a quoted item starting at text[i] (the opening quote); i ends behind the closing quote.
std::string ExtractQuoted(std::string_view text, std::size_t &i)
{
    std::string item;
    ++i;
    while (i < text.size()) {
        if (text[i] == Quote) {
            // A doubled quote is tested before the closing one, so "a""b" yields a"b in one item;
            // the length check keeps the look-ahead inside the text.
            if (i + 1 < text.size() && text[i + 1] == Quote) {
                item += Quote;
                i += 2;
                continue;
            }
            ++i;
            return item;
        }
        item += text[i++];
    }
    return item; // no closing quote: the item runs to the end
}

std::string WithoutSurroundingBlanks(std::string_view text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text, begin))
        ++begin;
    while (end > begin && IsBlank(text, end - 1))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string Upper(std::string text)
{
    // Only ASCII letters change; other bytes pass through whatever the locale.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return text;
}
} // namespace

std::vector<std::string> SplitCommaText(std::string_view text, ItemSeparators separators)
{
    const bool blanksSeparate = separators == ItemSeparators::CommasAndBlanks;
    // A NUL ends the text, as it does for the C string the library hands over.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    std::vector<std::string> items;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text, i))
        ++i;
    while (i < text.size()) {
        if (text[i] == Quote) {
            items.push_back(ExtractQuoted(text, i));
        } else {
            const std::size_t begin = i;
            // At a comma this takes nothing, so "a,,b" gives an empty middle item. A quote counts
            // only at the start of an item; later ones are plain text and do not protect a comma.
            while (i < text.size() && text[i] != Delimiter && !(blanksSeparate && IsBlank(text, i)))
                ++i;
            items.push_back(WithoutSurroundingBlanks(text.substr(begin, i - begin)));
        }
        while (i < text.size() && IsBlank(text, i))
            ++i;
        if (i < text.size() && text[i] == Delimiter) {
            // The comma must be the very last character: "a," gives "a" and an empty item, but "a,
            // " gives only "a".
            if (i + 1 == text.size())
                items.emplace_back();
            do
                ++i;
            while (i < text.size() && IsBlank(text, i));
        }
    }
    return items;
}

std::vector<InfoRow> SensorInfoRows(std::string_view infoText)
{
    std::vector<InfoRow> rows;
    for (const std::string &item : SplitCommaText(infoText, ItemSeparators::CommasOnly)) {
        const auto open = item.find('[');
        const auto close = item.find(']');
        // Brackets are tested before '=', so "range=[5]" becomes the header "5". If ']' comes
        // before '[', the header name is empty.
        if (open != std::string::npos && close != std::string::npos) {
            const std::string name = close > open ? item.substr(open + 1, close - open - 1) : std::string();
            rows.push_back({Upper(name), ""});
            continue;
        }
        const auto equals = item.find('=');
        if (equals == std::string::npos || item.find('=', equals + 1) != std::string::npos)
            continue;
        const std::string_view pair = item;
        // With "name=" the value is empty, so the row counts as a header.
        rows.push_back({"     -" + WithoutSurroundingBlanks(pair.substr(0, equals)),
                        WithoutSurroundingBlanks(pair.substr(equals + 1))});
    }
    return rows;
}

std::vector<InfoRow> AdditionalInfoRows()
{
    return {{"ADDITIONAL INFO", ""},  {RowMeasurementRate, "0"}, {RowEncoder, "0"}, {RowEncoderFreq, "0"},
            {RowMaxEncoderFreq, "0"}, {"MOUSE POSITION", ""},    {RowCursorX, "0"}, {RowCursorZ, "0"}};
}

// The result points into buffer, which must outlive it.
std::string_view TerminatedText(const char *buffer, std::size_t size)
{
    const void *end = std::memchr(buffer, '\0', size);
    return {buffer, end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - buffer) : size};
}

} // namespace acquisition
