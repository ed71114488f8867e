// Delimited text: any bytes load or are refused; a refused file leaves the store as it was and gives
// a reason, an accepted one stores only points (intensity 1..255).
#include "viewer/DelimitedText.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static CData3D store(4096);
    const PointRecord sentinel{1, 2, 3, 0, 0, 0, 4, 5, 6, 7};
    store.points[0] = sentinel;
    store.amount_of_points = 1;
    const viewer::FileResult r = viewer::LoadDelimitedTextFromMemory(store, reinterpret_cast<const char *>(data), size);
    if (!r.Ok()) {
        if (r.Reason.empty() || store.amount_of_points != 1 ||
            std::memcmp(&store.points[0], &sentinel, sizeof sentinel) != 0)
            __builtin_trap();
        return 0;
    }
    if (store.amount_of_points != r.Points || store.amount_of_points > store.capacity())
        __builtin_trap();
    for (int i = 0; i < store.amount_of_points; ++i)
        if (store.points[i].intensity == 0)
            __builtin_trap();
    return 0;
}
