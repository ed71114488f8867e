#pragma once
// Files of the kinds a reader must refuse where it expects a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace test_files
{

enum class NonRegularKind { Fifo, Folder, Device };

// Makes a file of the kind at path: a named pipe, a folder, or a link to a device whose reads never end.
inline void MakeNonRegularFile(NonRegularKind kind, const std::string &path)
{
    switch (kind) {
    case NonRegularKind::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        break;
    case NonRegularKind::Folder:
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        break;
    case NonRegularKind::Device:
        ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
        break;
    }
}

} // namespace test_files
