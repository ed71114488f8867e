// PCD files: any bytes load or are refused; a refused file leaves the store as it was, an accepted
// one saves and loads back to the same records. The bytes also go through the LZF decoder alone.
#include "viewer/PcdFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static CData3D store(4096);
    static CData3D back(4096);
    static std::vector<unsigned char> unpacked(1 << 16);
    viewer::LzfDecompress(data, size, unpacked.data(), std::min(unpacked.size(), size * 4));

    const PointRecord sentinel{1, 2, 3, 0, 0, 0, 4, 5, 6, 7};
    store.points[0] = sentinel;
    store.amount_of_points = 1;
    viewer::PcdContents contents;
    const viewer::FileResult r =
        viewer::LoadPcdFromMemory(store, reinterpret_cast<const char *>(data), size, &contents);
    if (!r.Ok()) {
        if (r.Reason.empty() || store.amount_of_points != 1 ||
            std::memcmp(&store.points[0], &sentinel, sizeof sentinel) != 0)
            __builtin_trap();
        return 0;
    }
    if (store.amount_of_points != r.Points || r.Points + contents.Skipped != contents.Points)
        __builtin_trap();
    for (int i = 0; i < store.amount_of_points; ++i)
        if (store.points[i].intensity == 0)
            __builtin_trap(); // every PCD point is a point
    static const std::string path = "/tmp/lumetra_fuzz_pcd_" + std::to_string(::getpid()) + ".pcd";
    viewer::PcdSaveOptions options;
    options.WithNormals = contents.HasNormals;
    if (!viewer::SavePcd(store, path, options).Ok())
        __builtin_trap();
    const viewer::FileResult again = viewer::LoadPcd(back, path);
    std::remove(path.c_str());
    if (!again.Ok() || back.amount_of_points != store.amount_of_points)
        __builtin_trap();
    for (int i = 0; i < store.amount_of_points; ++i) {
        PointRecord expected = store.points[i];
        if (!contents.HasNormals)
            expected.nx = expected.ny = expected.nz = 0.0f;
        if (std::memcmp(&back.points[i], &expected, sizeof expected) != 0)
            __builtin_trap();
    }
    return 0;
}
