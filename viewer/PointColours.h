#pragma once
#include <cstdint>

namespace viewer
{

// The colour a record is drawn in (the GL colour array: three bytes a record).
struct PointColour {
    std::uint8_t r, g, b;
};
static_assert(sizeof(PointColour) == 3);

// One colour per store record, kept by the renderer beside the store: the colour modes are the view's,
// the records hold what was measured. Reserved address space like the store, so pages cost memory only
// once coloured. Owner: the renderer; its colour pass writes, its draws read.
class PointColours
{
public:
    explicit PointColours(int capacity);
    ~PointColours();
    PointColours(const PointColours &) = delete;
    PointColours &operator=(const PointColours &) = delete;

    PointColour *Data() { return colours; }
    const PointColour *Data() const { return colours; }
    // Records it has colours for (0 when the memory could not be had).
    int Capacity() const { return capacity; }

private:
    PointColour *colours = nullptr;
    int capacity = 0;
};

} // namespace viewer
