// Point-cloud text files: any bytes load or are refused; a refused file leaves the store as it was and
// a loaded one never holds more records than the store has room for. Inputs of 64 bytes and more take
// the parallel path (three stretches), which the program uses from 4 MiB on.
#include "fuzz/FuzzFile.h"
#include "viewer/PointCloudFile.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static CData3D store(64);
    static bool filled = false;
    if (!filled) {
        store.init(64);
        filled = true;
    }
    // A known record and count before every load, to see whether a refused file touched them.
    store.points[0] = PointRecord{1, 2, 3, 0, 0, 0, 4, 5, 6, 7};
    store.set_amount_of_points(1);
    const std::string path = fuzzing::WriteFuzzFile(data, size, ".txt");
    const viewer::FileResult result =
        viewer::LoadPointCloudText(store, path, {}, {.ParallelFromBytes = 64, .Stretches = 3});
    if (store.get_amount_of_points() < 0 || store.get_amount_of_points() > store.capacity())
        __builtin_trap();
    if (!result.Ok()) {
        const PointRecord expected{1, 2, 3, 0, 0, 0, 4, 5, 6, 7};
        if (store.get_amount_of_points() != 1 || std::memcmp(&store.points[0], &expected, sizeof expected) != 0)
            __builtin_trap();
    }
    return 0;
}
