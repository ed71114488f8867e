#pragma once
// Header only: the recording library, which links no other part of the platform, opens its files so too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform
{

// The outcome of opening a file for reading with OpenRegularFile.
struct RegularFileOpen {
    int Descriptor = -1;    // close-on-exec, reads block as usual; -1 when refused or failed
    std::string NotRegular; // for a file of another kind: "a named pipe (FIFO), not a regular file" and the like
    int Error = 0;          // errno when it could not be opened
    bool Ok() const { return Descriptor >= 0; }
    std::string Reason() const { return NotRegular.empty() ? std::string(std::strerror(Error)) : NotRegular; }
};

namespace regular_file
{
inline std::string KindReason(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    const char *kind = S_ISFIFO(mode)                   ? "a named pipe (FIFO)"
                       : S_ISDIR(mode)                  ? "a folder"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                 ? "a socket"
                                                        : "a special file";
    return std::string(kind) + ", not a regular file";
}

inline RegularFileOpen Failed(RegularFileOpen opened, int error)
{
    opened.Error = error;
    if (opened.Descriptor >= 0)
        ::close(opened.Descriptor);
    opened.Descriptor = -1;
    return opened;
}
} // namespace regular_file

// Opens a file the operator named, for reading, only when it is a regular file. A named pipe, a device, a
// folder or a socket is refused without waiting: open() of a pipe blocks until a writer comes, and a
// device may never end, either of which would hold the caller (and a UI thread with it) for good.
inline RegularFileOpen OpenRegularFile(const std::string &path)
{
    using regular_file::Failed;
    using regular_file::KindReason;
    RegularFileOpen opened;
    // Looked at first, so that no device is opened at all; the descriptor is checked again because the
    // path may have been replaced in between.
    struct stat info {
    };
    if (::stat(path.c_str(), &info) != 0)
        return Failed(opened, errno);
    opened.NotRegular = KindReason(info.st_mode);
    if (!opened.NotRegular.empty())
        return opened;
    opened.Descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (opened.Descriptor < 0 || ::fstat(opened.Descriptor, &info) != 0)
        return Failed(opened, errno);
    opened.NotRegular = KindReason(info.st_mode);
    if (!opened.NotRegular.empty()) {
        ::close(opened.Descriptor);
        opened.Descriptor = -1;
        return opened;
    }
    const int flags = ::fcntl(opened.Descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(opened.Descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Failed(opened, errno);
    return opened;
}

// The same as a stdio stream ("rb"); null with the reason in `opened`.
inline std::FILE *OpenRegularStream(const std::string &path, RegularFileOpen &opened)
{
    opened = OpenRegularFile(path);
    if (!opened.Ok())
        return nullptr;
    std::FILE *stream = ::fdopen(opened.Descriptor, "rb");
    if (stream == nullptr)
        opened = regular_file::Failed(opened, errno);
    return stream;
}

} // namespace platform
