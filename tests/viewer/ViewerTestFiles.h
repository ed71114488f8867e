/*
 * Gives the viewer tests their files and a way to see whether a loader touched the store. A test
 * writes its input into a temporary folder that goes with the TempDir object, and fixtures come
 * from the test data folder. FillSentinel before a load and StoreHoldsSentinel after it, with the
 * same n, show that a rejected file changed nothing.
 */
#pragma once
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestPoints.h"
#include "viewer/Data3D.h"

namespace viewer_test
{

// A fresh folder per test, removed afterwards.
class TempDir
{
public:
    TempDir()
    {
        // An array and not a literal, because mkdtemp writes the chosen name over the X's.
        char pattern[] = "/tmp/lumetra_viewer_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string File(const std::string &name) const { return path + "/" + name; }

private:
    std::string path;
};

inline void WriteFile(const std::string &path, const std::string &bytes)
{
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // caller reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string Fixture(const std::string &name)
{
    return std::string(LUMETRA_TEST_DATA "/viewer/") + name;
}

// Fills the store with a recognisable cloud, to check that rejected files leave it alone.
inline void FillSentinel(CData3D &store, int n)
{
    // The store must have been made for at least n points.
    for (int i = 0; i < n; ++i)
        store.points[i] = Record(1000.0f + i, 2000.0f + i, 3000.0f + i, 77);
    store.amount_of_points = n;
    store.surface_generated = true;
}

inline bool StoreHoldsSentinel(CData3D &store, int n)
{
    if (store.amount_of_points != n || !store.surface_generated)
        return false;
    for (int i = 0; i < n; ++i) {
        PointRecord expected = Record(1000.0f + i, 2000.0f + i, 3000.0f + i, 77);
        // Compares whole records, so a changed normal or intensity counts too.
        if (std::memcmp(&store.points[i], &expected, sizeof expected) != 0)
            return false;
    }
    return true;
}

} // namespace viewer_test
