/*
 * Checks that AllocateLarge returns zeroed memory, writable from its first byte to its last, and
 * that guarded builds stop the process on a touch just outside either end.
 */
#include "platform/LargeMemory.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace
{

TEST(LargeMemory, ZeroFilledAndGuardedAtBothEndsInSanitizerBuilds)
{
    constexpr std::size_t Bytes = 3 * 4096 + 5; // the end falls inside a sanitizer granule
    // volatile keeps the compiler from dropping accesses whose results go unused.
    auto *buffer = static_cast<volatile unsigned char *>(platform::AllocateLarge(Bytes));
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(std::all_of(buffer, buffer + Bytes, [](unsigned char c) { return c == 0; }));
    buffer[0] = 1;
    buffer[Bytes - 1] = 1;
#ifdef LUMETRA_GUARDED_BUFFERS
    EXPECT_DEATH(buffer[Bytes] = 1, "use-after-poison");
    EXPECT_DEATH(static_cast<void>(buffer[-1]), "use-after-poison");
#endif
    platform::FreeLarge(const_cast<unsigned char *>(buffer), Bytes);
}

} // namespace
