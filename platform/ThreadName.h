#pragma once
#include <pthread.h>

#include <string>
#include <string_view>

namespace platform
{

// Every thread the program starts carries this prefix in its name, so its own threads are told
// apart from those of the GL driver and of Qt's thread pool (in /proc, top -H and gdb): their
// number depends on the machine's cores, the program's does not.
inline constexpr std::string_view OwnThreadPrefix = "lum-";

// Names the calling thread OwnThreadPrefix + name, cut to the 15 characters Linux keeps.
inline void NameCurrentThread(std::string_view name)
{
    const std::string full = (std::string(OwnThreadPrefix) + std::string(name)).substr(0, 15);
    pthread_setname_np(pthread_self(), full.c_str());
}

} // namespace platform
