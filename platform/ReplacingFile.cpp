/*
 * Writes go to a uniquely named file beside the target, which then takes the target's name by
 * rename, so the old content stays in place until the new is complete. An object goes from Open
 * through its stream to Commit or Abandon. The stream pointer and the partial name record what is
 * left to clean up; both are empty when nothing is open. ReplaceFileWith runs that sequence once
 * for a text in memory.
 */
#include "platform/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace platform
{

namespace
{
std::atomic<unsigned> partialCounter{0};

std::string FolderOf(const std::string &path)
{
    // "a/b.txt" gives "a", "/b.txt" gives "/", and a bare "b.txt" gives ".".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is durable only once the folder's entry is on disk as well.
void SyncFolder(const std::string &path)
{
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
} // namespace

ReplacingFile::~ReplacingFile()
{
    Abandon();
}

bool ReplacingFile::Open(const std::string &path)
{
    Abandon();
    target = path;
    partial = path + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(partialCounter++);
    // O_EXCL: never write through a name someone else placed there; 0666 lets the umask decide, as for
    // any new file.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        partial.clear();
        return false;
    }
    struct stat existing {
    };
    // fchmod ignores the umask, so the old mode carries over exactly; a new target keeps the mode
    // open gave it.
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        ::close(fd);
        ::unlink(partial.c_str());
        partial.clear();
        return false;
    }
    return true;
}

bool ReplacingFile::Commit()
{
    if (stream == nullptr)
        return false;
    bool ok = std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0;
    // fclose stands before ok so that it runs even after a failed flush; its own error fails the
    // commit too.
    ok = std::fclose(stream) == 0 && ok;
    stream = nullptr;
    if (ok && std::rename(partial.c_str(), target.c_str()) == 0) {
        // With the name cleared, a later Abandon has nothing to unlink.
        partial.clear();
        SyncFolder(target);
        return true;
    }
    Abandon();
    return false;
}

void ReplacingFile::Abandon()
{
    if (stream != nullptr)
        std::fclose(stream);
    stream = nullptr;
    if (!partial.empty())
        ::unlink(partial.c_str());
    partial.clear();
}

bool ReplaceFileWith(const std::string &path, const std::string &text)
{
    ReplacingFile file;
    if (!file.Open(path))
        return false;
    if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size()) {
        file.Abandon();
        return false;
    }
    return file.Commit();
}

bool IsReadOnlyFile(const std::string &path)
{
    struct stat info {
    };
    if (::stat(path.c_str(), &info) != 0)
        return false;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

} // namespace platform
