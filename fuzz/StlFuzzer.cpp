// STL files, ASCII and binary: the detecting reader, both readers forced on the same bytes, and the
// store import. Output arrays are sized exactly to the capacity given, so any overrun is reported.
#include "fuzz/FuzzFile.h"
#include "viewer/StlLoader.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = fuzzing::WriteFuzzFile(data, size, ".stl");
    CStlLoader loader;
    const std::uint64_t counted = loader.CountVertices(path.c_str());
    // Room for what the file announces (bounded), and sometimes a little less.
    const unsigned capacity = static_cast<unsigned>(std::min<std::uint64_t>(counted, 30000)) - (size % 3 == 0 ? 1 : 0);
    const unsigned room = counted == 0 ? 0 : capacity;
    std::vector<structPoint3D> points(room);
    std::vector<structNormal3D> normals(room);
    unsigned count = 0;
    loader.getGeometryInput(path.c_str(), points.data(), normals.data(), count, room);
    if (count > room)
        __builtin_trap();
    count = 0;
    loader.read_ascii_STL_file(path.c_str(), points.data(), normals.data(), count, room);
    if (count > room)
        __builtin_trap();
    count = 0;
    loader.read_binary_STL_file(path.c_str(), points.data(), normals.data(), count, room);
    if (count > room)
        __builtin_trap();

    static CData3D store(300);
    static bool ready = false;
    if (!ready) {
        store.init(300);
        ready = true;
    }
    store.set_amount_of_points(0);
    viewer::LoadStlIntoStore(store, path);
    if (store.get_amount_of_points() < 0 || store.get_amount_of_points() > store.capacity())
        __builtin_trap();
    return 0;
}
