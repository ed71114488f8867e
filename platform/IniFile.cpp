/*
 * Turns INI text into sections and entries held in vectors, and back into text. Load reads the
 * whole file into memory and hands it to Parse, which fills the document through SectionFor and
 * EntryFor, the same pair WriteString uses; the other Write methods end in WriteString. Values
 * stay text until ReadInteger or ReadFloat converts them, so a malformed number shows up as the
 * caller's default, not as a failed load. Beside each vector stands an index from lower-case name
 * to position, and the two must grow together.
 */
#include "platform/IniFile.h"
#include "platform/ByteOrderMark.h"
#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace platform
{

namespace
{
// Folds only ASCII A-Z, whatever the locale; names with other letters match only when those bytes
// are equal.
std::string Lower(const std::string &name)
{
    std::string lower = name;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string Trim(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}
} // namespace

bool ParseInteger(const std::string &text, long long &value)
{
    const std::string trimmed = Trim(text);
    if (trimmed.empty() || trimmed.size() > 32)
        return false;
    char *end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so a stale error would
    // reject a good number.
    errno = 0;
    const long long parsed = std::strtoll(trimmed.c_str(), &end, 10);
    // The end check refuses "12a", where parsing stops at the "a". On every refusal value keeps
    // what the caller had in it.
    if (errno != 0 || end == trimmed.c_str() || *end != '\0')
        return false;
    value = parsed;
    return true;
}

bool ParseFloat(const std::string &text, double &value)
{
    std::string trimmed = Trim(text);
    if (trimmed.empty() || trimmed.size() > 64)
        return false;
    // Only plain decimal notation: "inf", "nan" and hex floats are not settings values.
    if (trimmed.find_first_not_of("+-0123456789.,eE") != std::string::npos)
        return false;
    // "1,5" becomes 1.5, while "1,234.5" and "1,2,3" are refused because the comma could be a
    // thousands separator or a list.
    const auto comma = trimmed.find(',');
    if (comma != std::string::npos) {
        if (trimmed.find(',', comma + 1) != std::string::npos || trimmed.find('.') != std::string::npos)
            return false;
        trimmed[comma] = '.';
    }
    const char *first = trimmed.c_str();
    const char *last = first + trimmed.size();
    // from_chars accepts no leading plus, so "+1.5" is parsed from the "1". "+-1" keeps its plus
    // and therefore fails.
    if (*first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+')
        ++first;
    double parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error != std::errc() || end != last || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

std::string FormatGeneral15(double value)
{
    // The longest results, such as -1.23456789012345e-308 with 22 characters, fit easily, so the
    // conversion cannot run out of room.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

IniLoadResult IniFile::Load(const std::string &path)
{
    using Status = IniLoadResult::Status;
    // Cleared before the file is opened, so every early return below leaves an empty document, not
    // the previous one.
    sections.clear();
    sectionIndex.clear();
    const RegularFileOpen opened = OpenRegularFile(path);
    if (!opened.Ok())
        return {opened.Error == ENOENT ? Status::Missing : Status::Unreadable,
                opened.NotRegular.empty() ? "it cannot be opened: " + opened.Reason() : "it is " + opened.NotRegular};
    std::string text;
    char chunk[65536];
    ssize_t got = 0;
    // Reading stops once the text exceeds the limit, at most one chunk beyond it. A file of
    // exactly MaxFileSize bytes still loads, as the loop then runs on to the end of file.
    while (text.size() <= MaxFileSize) {
        got = ::read(opened.Descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    // Saved at once because close may overwrite errno; it has meaning only when got is negative.
    const int readError = errno;
    ::close(opened.Descriptor);
    if (got < 0)
        return {Status::Unreadable, std::string("it cannot be read: ") + std::strerror(readError)};
    if (text.size() > MaxFileSize)
        return {Status::Unreadable, "it is larger than " + std::to_string(MaxFileSize >> 20) + " MiB"};
    Parse(text);
    // Stray bytes among the lines are skipped, but a file of which no section could be read is no INI file.
    if (sections.empty() && !Trim(text.substr(ByteOrderMarkBytes(text.data(), text.size()))).empty())
        return {Status::Unreadable,
                text.find('\0') != std::string::npos ? "it holds binary data" : "it holds no section of settings"};
    return {Status::Loaded, {}};
}

void IniFile::Parse(const std::string &text)
{
    sections.clear();
    sectionIndex.clear();
    // Stays null until the first section header, so keys above it are dropped. SectionFor may move
    // the vector's elements, but its result replaces this pointer at once.
    Section *current = nullptr;
    std::size_t start = ByteOrderMarkBytes(text.data(), text.size());
    // A last line without a newline ends at text.size(), which puts start one past the size and
    // ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            if (close == std::string::npos)
                continue;
            // A section name that occurs again, in any case, reopens the earlier section, so its
            // keys are merged there.
            current = &SectionFor(Trim(line.substr(1, close - 1)));
            continue;
        }
        // The first "=" splits the line: "a=b=c" gives key "a" and value "b=c".
        const auto equals = line.find('=');
        if (current == nullptr || equals == std::string::npos || equals == 0)
            continue;
        const std::string key = Trim(line.substr(0, equals));
        if (key.empty())
            continue;
        bool added = false;
        Entry &entry = EntryFor(*current, key, added);
        if (added) // the first occurrence wins, as in private profiles
            entry.value = Trim(line.substr(equals + 1));
    }
}

std::string IniFile::ToText() const
{
    // Parse keeps neither comments nor ignored lines, so a file that is loaded and saved loses
    // them.
    std::string text;
    for (const auto &section : sections) {
        text += "[" + section.name + "]\r\n";
        for (const auto &entry : section.entries)
            text += entry.key + "=" + entry.value + "\r\n";
    }
    return text;
}

bool IniFile::Save(const std::string &path) const
{
    return ReplaceFileWith(path, ToText());
}

const IniFile::Section *IniFile::FindSection(const std::string &section) const
{
    const auto found = sectionIndex.find(Lower(section));
    return found == sectionIndex.end() ? nullptr : &sections[found->second];
}

const IniFile::Entry *IniFile::Find(const std::string &section, const std::string &key) const
{
    const Section *s = FindSection(section);
    if (s == nullptr)
        return nullptr;
    const auto found = s->entryIndex.find(Lower(key));
    return found == s->entryIndex.end() ? nullptr : &s->entries[found->second];
}

IniFile::Section &IniFile::SectionFor(const std::string &section)
{
    // The size before push_back is the position the new section will get. The returned reference
    // holds only until another section is added, since growth may move the elements; the stored
    // positions stay right.
    const auto [found, added] = sectionIndex.try_emplace(Lower(section), sections.size());
    if (added)
        sections.push_back({section, {}, {}});
    return sections[found->second];
}

IniFile::Entry &IniFile::EntryFor(Section &section, const std::string &key, bool &added)
{
    const auto [found, isNew] = section.entryIndex.try_emplace(Lower(key), section.entries.size());
    added = isNew;
    if (isNew)
        section.entries.push_back({key, {}});
    return section.entries[found->second];
}

bool IniFile::HasKey(const std::string &section, const std::string &key) const
{
    return Find(section, key) != nullptr;
}

std::string IniFile::ReadString(const std::string &section, const std::string &key,
                                const std::string &defaultValue) const
{
    const Entry *entry = Find(section, key);
    return entry ? entry->value : defaultValue;
}

int IniFile::ReadInteger(const std::string &section, const std::string &key, int defaultValue) const
{
    const Entry *entry = Find(section, key);
    long long value = 0;
    // The value is parsed as long long first, so "3000000000" is seen to be out of range and gives
    // the default instead of being cut to an int.
    if (entry == nullptr || !ParseInteger(entry->value, value) || value < INT32_MIN || value > INT32_MAX)
        return defaultValue;
    return static_cast<int>(value);
}

// Any non-zero integer counts as true; words such as "true" do not convert and give the default.
bool IniFile::ReadBool(const std::string &section, const std::string &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const std::string &section, const std::string &key, double defaultValue) const
{
    const Entry *entry = Find(section, key);
    double value = 0;
    if (entry == nullptr || !ParseFloat(entry->value, value))
        return defaultValue;
    return value;
}

void IniFile::WriteString(const std::string &section, const std::string &key, const std::string &value)
{
    // A line break inside a value would turn the rest into another key.
    std::string clean = value;
    // Each break character becomes its own blank, so "a\r\nb" is stored with two blanks between
    // the letters.
    std::replace_if(
        clean.begin(), clean.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    bool added = false;
    EntryFor(SectionFor(section), key, added).value = std::move(clean);
}

void IniFile::WriteInteger(const std::string &section, const std::string &key, long long value)
{
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string &section, const std::string &key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

// Fifteen digits may drop the last bits of a double: the sum 0.1 + 0.2 is stored as "0.3" and
// reads back slightly different.
void IniFile::WriteFloat(const std::string &section, const std::string &key, double value)
{
    WriteString(section, key, FormatGeneral15(value));
}

// An unknown section gives an empty list, the same as a section without keys; names keep the
// spelling they were first added with.
std::vector<std::string> IniFile::Keys(const std::string &section) const
{
    std::vector<std::string> keys;
    if (const Section *s = FindSection(section))
        for (const auto &entry : s->entries)
            keys.push_back(entry.key);
    return keys;
}

std::vector<std::string> IniFile::Sections() const
{
    std::vector<std::string> names;
    for (const auto &s : sections)
        names.push_back(s.name);
    return names;
}

} // namespace platform
