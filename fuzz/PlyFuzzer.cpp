/*
 * Loads the input from memory, then sends the accepted points through a file on disk once per
 * format and compares the reloaded store with the first.
 */
#include "viewer/PlyFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Any bytes parse without a crash; an accepted file saves in every PLY format and loads back to the
// same points.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static CData3D store(4096);
    static CData3D back(4096);
    viewer::PlyContents contents;
    const viewer::FileResult r =
        viewer::LoadPlyFromMemory(store, reinterpret_cast<const char *>(data), size, &contents);
    if (!r.Ok()) {
        if (r.Reason.empty())
            __builtin_trap();
        return 0;
    }
    // Fewer points than vertices are allowed, more are not.
    if (store.amount_of_points > contents.Vertices || store.amount_of_points != r.Points)
        __builtin_trap();
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    static const std::string path = "/tmp/lumetra_fuzz_ply_" + std::to_string(::getpid()) + ".ply";
    for (viewer::PlyFormat format :
         {viewer::PlyFormat::BinaryLittleEndian, viewer::PlyFormat::BinaryBigEndian, viewer::PlyFormat::Ascii}) {
        viewer::PlySaveOptions options;
        options.WithNormals = contents.HasNormals;
        options.Format = format;
        if (!viewer::SavePly(store, path, options).Ok())
            __builtin_trap();
        const viewer::FileResult again = viewer::LoadPly(back, path);
        // Removed before the checks, so a trap on the reloaded data leaves no file behind.
        std::remove(path.c_str());
        if (!again.Ok() || back.amount_of_points != store.amount_of_points)
            __builtin_trap();
        for (int i = 0; i < store.amount_of_points; ++i) {
            const PointRecord &a = store.points[i], &b = back.points[i];
            // The comparison is exact in all three formats, text included, and a NaN coordinate
            // would trap too; normals are not compared.
            if (a.x != b.x || a.y != b.y || a.z != b.z || a.intensity != b.intensity)
                __builtin_trap();
        }
    }
    return 0;
}
