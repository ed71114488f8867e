#pragma once
#include <cstdio>
#include <string>

namespace platform
{

// A file written beside its target and put in the target's place only when complete: Commit flushes,
// syncs and renames it over the target, which keeps the permissions the target had. A failed, abandoned or never
// committed write removes the partial file and leaves the target as it was. One thread at a time.
class ReplacingFile
{
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Creates the partial file in the target's folder; false when the folder cannot take it.
    bool Open(const std::string &target);
    // Where to write until Commit; null when not open.
    std::FILE *Stream() const { return stream; }
    // Flushes, syncs and renames over the target; false (target untouched) when any step failed.
    bool Commit();
    // Removes the partial file; the target stays as it was.
    void Abandon();

private:
    std::FILE *stream = nullptr;
    std::string target;
    std::string partial;
};

// True when the file at path exists and its mode lets nobody write it, or this process may not write it.
// A ReplacingFile would put a writable file in its place (the folder decides a rename, not the file), so
// whoever must honour a read-only file asks first.
bool IsReadOnlyFile(const std::string &path);

// Writes the whole text to path by way of a ReplacingFile.
bool ReplaceFileWith(const std::string &path, const std::string &text);

} // namespace platform
