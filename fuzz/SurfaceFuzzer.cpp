// Surface files: any bytes load or are refused; a refused file leaves the store as it was and a loaded
// one never holds more records than the store has room for.
#include "fuzz/FuzzFile.h"
#include "viewer/SurfaceFile.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static CData3D store(64);
    static bool filled = false;
    if (!filled) {
        store.init(64);
        filled = true;
    }
    const PointRecord known{1, 2, 3, 0, 0, 0, 4, 5, 6, 7};
    store.points[0] = known;
    store.set_amount_of_points(1);
    store.surface_generated = false;
    const std::string path = fuzzing::WriteFuzzFile(data, size, ".sur");
    const viewer::FileResult result = viewer::LoadSurfaceFile(store, path);
    if (store.get_amount_of_points() < 0 || store.get_amount_of_points() > store.capacity())
        __builtin_trap();
    if (!result.Ok() && (store.get_amount_of_points() != 1 || store.surface_generated ||
                         std::memcmp(&store.points[0], &known, sizeof known) != 0))
        __builtin_trap();
    return 0;
}
