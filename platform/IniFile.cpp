#include "platform/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace platform {

namespace {
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}
}  // namespace

bool ParseInteger(const std::string& text, long long& value)
{
    const std::string trimmed = Trim(text);
    if (trimmed.empty() || trimmed.size() > 32)
        return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(trimmed.c_str(), &end, 10);
    if (errno != 0 || end == trimmed.c_str() || *end != '\0')
        return false;
    value = parsed;
    return true;
}

bool ParseFloat(const std::string& text, double& value)
{
    const std::string trimmed = Trim(text);
    if (trimmed.empty() || trimmed.size() > 64)
        return false;
    // Only plain decimal notation: strtod would also take "inf", "nan" and hex floats.
    if (trimmed.find_first_not_of("+-0123456789.eE") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(trimmed.c_str(), &end);
    if (errno == ERANGE || end == trimmed.c_str() || *end != '\0' || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

std::string FormatGeneral15(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

bool IniFile::Load(const std::string& path)
{
    sections.clear();
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > MaxFileSize)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    Parse(text.str());
    return true;
}

void IniFile::Parse(const std::string& text)
{
    sections.clear();
    Section* current = nullptr;
    std::size_t start = 0;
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
            current = &SectionFor(Trim(line.substr(1, close - 1)));
            continue;
        }
        const auto equals = line.find('=');
        if (current == nullptr || equals == std::string::npos || equals == 0)
            continue;
        const std::string key = Trim(line.substr(0, equals));
        if (key.empty())
            continue;
        const std::string value = Trim(line.substr(equals + 1));
        auto existing = std::find_if(current->entries.begin(), current->entries.end(),
                                     [&](const Entry& e) { return SameName(e.key, key); });
        if (existing == current->entries.end())  // the first occurrence wins, as in private profiles
            current->entries.push_back({key, value});
    }
}

std::string IniFile::ToText() const
{
    std::string text;
    for (const auto& section : sections) {
        text += "[" + section.name + "]\r\n";
        for (const auto& entry : section.entries)
            text += entry.key + "=" + entry.value + "\r\n";
    }
    return text;
}

bool IniFile::Save(const std::string& path) const
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file)
            return false;
        const std::string text = ToText();
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        file.flush();
        if (!file) {
            file.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

const IniFile::Entry* IniFile::Find(const std::string& section, const std::string& key) const
{
    for (const auto& s : sections) {
        if (!SameName(s.name, section))
            continue;
        for (const auto& entry : s.entries)
            if (SameName(entry.key, key))
                return &entry;
    }
    return nullptr;
}

IniFile::Section& IniFile::SectionFor(const std::string& section)
{
    for (auto& s : sections)
        if (SameName(s.name, section))
            return s;
    sections.push_back({section, {}});
    return sections.back();
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const { return Find(section, key) != nullptr; }

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const
{
    const Entry* entry = Find(section, key);
    return entry ? entry->value : defaultValue;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    const Entry* entry = Find(section, key);
    long long value = 0;
    if (entry == nullptr || !ParseInteger(entry->value, value) || value < INT32_MIN || value > INT32_MAX)
        return defaultValue;
    return static_cast<int>(value);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const std::string& section, const std::string& key, double defaultValue) const
{
    const Entry* entry = Find(section, key);
    double value = 0;
    if (entry == nullptr || !ParseFloat(entry->value, value))
        return defaultValue;
    return value;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    // A line break inside a value would turn the rest into another key.
    std::string clean = value;
    std::replace_if(clean.begin(), clean.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    Section& s = SectionFor(section);
    for (auto& entry : s.entries) {
        if (SameName(entry.key, key)) {
            entry.value = clean;
            return;
        }
    }
    s.entries.push_back({key, clean});
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, long long value)
{
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteFloat(const std::string& section, const std::string& key, double value)
{
    WriteString(section, key, FormatGeneral15(value));
}

std::vector<std::string> IniFile::Keys(const std::string& section) const
{
    std::vector<std::string> keys;
    for (const auto& s : sections)
        if (SameName(s.name, section))
            for (const auto& entry : s.entries)
                keys.push_back(entry.key);
    return keys;
}

std::vector<std::string> IniFile::Sections() const
{
    std::vector<std::string> names;
    for (const auto& s : sections)
        names.push_back(s.name);
    return names;
}

}  // namespace platform
