/*
 * Builds synthetic scan grids for the conversion tests. It owns the point and intensity buffers,
 * stored row by row, and View passes raw pointers into them, so neither vector may be resized or
 * destroyed while such a view is in use.
 */
#pragma once
#include "sensor3d/scan/ScanConversion.h"

#include <array>
#include <cstdint>
#include <vector>

// A grid in the device's buffer layout: point (x, y) = (column, row, distance), all valid.
struct TestGrid {
    int width, height;
    std::vector<std::array<double, 3>> points;
    std::vector<std::uint16_t> intensities;

    TestGrid(int w, int h, double distance = 250.0, std::uint16_t intensity = 1000)
        : width(w), height(h), points(static_cast<std::size_t>(w) * h), intensities(points.size(), intensity)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                At(x, y) = {double(x), double(y), distance};
    }
    std::array<double, 3> &At(int x, int y) { return points[static_cast<std::size_t>(y) * width + x]; }
    // Only the distance is overwritten, so the hole keeps its x and y.
    void Invalidate(int x, int y) { At(x, y)[2] = -1.0; }
    sensor3d::scan::ScanGrid View() const
    {
        return {reinterpret_cast<const double(*)[3]>(points.data()), intensities.data(), width, height};
    }
};
