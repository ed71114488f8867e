#pragma once
// The file loaders take a path: each input is written to one file per process (on tmpfs when there is
// one) and loaded from there.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing
{

// Writes the bytes to this process's fuzz file with the given suffix and returns its path.
inline std::string WriteFuzzFile(const std::uint8_t *data, std::size_t size, const char *suffix)
{
    static const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = folder + "/lumetra-fuzz-" + std::to_string(getpid()) + suffix;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    return path;
}

} // namespace fuzzing
