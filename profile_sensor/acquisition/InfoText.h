#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace acquisition
{

// One row of the acquisition window's info list. A row with an empty value is a header (drawn bold).
struct InfoRow {
    std::string Caption;
    std::string Value;
    bool operator==(const InfoRow &) const = default;
};

// Captions of the rows the window fills while data flows.
inline constexpr const char *RowMeasurementRate = "     -Measurement rate";
inline constexpr const char *RowEncoder = "     -Encoder";
inline constexpr const char *RowEncoderFreq = "     -Encoder freq.";
inline constexpr const char *RowMaxEncoderFreq = "     -Max encoder freq.";
inline constexpr const char *RowCursorX = "     -Cursor X";
inline constexpr const char *RowCursorZ = "     -Cursor Z";

// Splits text by the comma-text rules of the forms library: items are separated by commas or by
// blanks and control characters; an item in double quotes may hold separators, and a doubled quote
// inside it stands for one quote. A comma at the very end adds an empty item. With CommasOnly, blanks
// inside an item belong to it and only those around it are dropped.
enum class ItemSeparators { CommasAndBlanks, CommasOnly };
std::vector<std::string> SplitCommaText(std::string_view text,
                                        ItemSeparators separators = ItemSeparators::CommasAndBlanks);

// Rows from the sensor's information text, split at commas only, so a value keeps its blanks
// ("type=Profile Sensor"): "[name]" becomes a header row "NAME", "name=value" a row "     -name" with
// that value (blanks around either part dropped); other items (also those with two '=') add nothing.
std::vector<InfoRow> SensorInfoRows(std::string_view infoText);

// The rows that follow the sensor's own: rates, encoder and mouse position.
std::vector<InfoRow> AdditionalInfoRows();

// The sensor's information text as read into a buffer of the given size: everything up to the first
// NUL, never past the buffer's end (a reply that fills the buffer has no terminator).
std::string_view TerminatedText(const char *buffer, std::size_t size);

} // namespace acquisition
