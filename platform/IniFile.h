#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform
{

// What loading an INI file found. Converts to true only when the file was read.
struct IniLoadResult {
    enum class Status { Loaded, Missing, Unreadable };
    Status status = Status::Missing;
    std::string reason; // why an unreadable file was not read: "it is larger than 4 MiB", ...
    explicit operator bool() const { return status == Status::Loaded; }
};

// A private-profile (INI) document: sections of key=value lines. Section and key names compare
// without regard to case. Existing keys keep their place when written; new keys are appended to
// their section, so a first save lists keys in the order the program writes them.
// Not thread-safe; one owner.
class IniFile
{
public:
    // Files larger than this are treated as unreadable rather than loaded.
    static constexpr std::uintmax_t MaxFileSize = 4 * 1024 * 1024;

    // Loads the file. A missing or unreadable file yields an empty document. Unreadable: no regular
    // file, a read error, larger than MaxFileSize, or binary data or text without any section.
    IniLoadResult Load(const std::string &path);
    // Writes the document to a temporary file beside path and renames it over path, so a failed
    // write never leaves a half-written settings file.
    bool Save(const std::string &path) const;
    // Parses text; lines that are not "[section]" or "key=value" are ignored.
    void Parse(const std::string &text);
    std::string ToText() const;

    bool HasKey(const std::string &section, const std::string &key) const;
    std::string ReadString(const std::string &section, const std::string &key, const std::string &defaultValue) const;
    // Missing keys and values that do not convert in full yield the default.
    int ReadInteger(const std::string &section, const std::string &key, int defaultValue) const;
    bool ReadBool(const std::string &section, const std::string &key, bool defaultValue) const;
    double ReadFloat(const std::string &section, const std::string &key, double defaultValue) const;

    void WriteString(const std::string &section, const std::string &key, const std::string &value);
    void WriteInteger(const std::string &section, const std::string &key, long long value);
    void WriteBool(const std::string &section, const std::string &key, bool value);
    // Shortest general form with up to 15 significant digits.
    void WriteFloat(const std::string &section, const std::string &key, double value);

    // Keys of a section in file order.
    std::vector<std::string> Keys(const std::string &section) const;
    std::vector<std::string> Sections() const;

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    // Names are looked up by their lower-case form, so reading and writing stay linear in the file's size.
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        std::unordered_map<std::string, std::size_t> entryIndex;
    };
    const Entry *Find(const std::string &section, const std::string &key) const;
    const Section *FindSection(const std::string &section) const;
    Section &SectionFor(const std::string &section);
    // Adds the key when the section lacks it; otherwise the entry it has.
    Entry &EntryFor(Section &section, const std::string &key, bool &added);

    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> sectionIndex;
};

// Strict number conversions: the whole text (surrounding blanks allowed) must be the number. Whatever the
// locale, numbers are written with "."; a float with a single "," and no "." (written under a
// decimal-comma locale by an older version) reads as if the comma were the point.
bool ParseInteger(const std::string &text, long long &value);
bool ParseFloat(const std::string &text, double &value);
// "%.15g" formatting with ".", as the settings file stores doubles.
std::string FormatGeneral15(double value);

} // namespace platform
