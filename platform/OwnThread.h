#pragma once
#include <pthread.h>

#include <atomic>
#include <string>
#include <string_view>

namespace platform
{

// Marks the calling thread as one of the program's for as long as the object lives (the thread's
// body): names it "lum-" + name, cut to the 15 characters Linux keeps, for /proc, top -H and gdb, and
// counts it in Count(). Threads that the GL driver or a library starts from it inherit its name but
// are not counted: their number depends on the machine's cores, the program's does not.
class OwnThread
{
public:
    explicit OwnThread(std::string_view name)
    {
        const std::string full = ("lum-" + std::string(name)).substr(0, 15);
        pthread_setname_np(pthread_self(), full.c_str());
        ++Live();
    }
    ~OwnThread() { --Live(); }
    OwnThread(const OwnThread &) = delete;
    OwnThread &operator=(const OwnThread &) = delete;

    // The program's threads running now.
    static int Count() { return Live().load(); }

private:
    static std::atomic<int> &Live()
    {
        static std::atomic<int> live{0};
        return live;
    }
};

} // namespace platform
