#pragma once
#include <string>

#include "viewer/Data3D.h"
#include "viewer/FileResult.h"

namespace viewer
{

// Choices of "Saving options" and the save command.
struct PointCloudSaveOptions {
    bool SaveIntensity = false;            // X Y Z I instead of X Y Z
    bool SaveInScannerCoordinates = false; // third column HeightRange - y (when HeightRange > 0)
    double HeightRange = 0.0;
};

// Told when a save finds an empty (or erased) cloud.
inline constexpr const char *NothingToSaveText = "There is no point cloud to save.";

// Point-cloud text file: one point per line "x   z   height[   intensity]" ("%0.4lf", "%0.4d"),
// line feed endings. Records of intensity 0 are skipped. An empty store is Rejected with
// NothingToSaveText and no file is touched: an erased cloud's records stay in memory, but the
// operator erased them. The store is read under its lock in chunks, so appends go on while saving.
// Ignored unless the name contains ".txt".
FileResult SavePointCloudText(CData3D &store, const std::string &path, const PointCloudSaveOptions &options,
                              const ProgressCallback &progress = {});

// Replaces the store by the points of a point-cloud text file (3 fields: intensity 255; 4 fields:
// intensity modulo 256; intensity 0 skipped; a last line without a line end is not stored; beyond
// the capacity the last record is overwritten). The whole file is checked before the store is
// touched: a rejected or cancelled file leaves the store as it was. Ignored unless the name
// contains ".txt". On success the store holds the points, both surface flags cleared.
// Files of ParallelFromBytes and more are parsed in Stretches parts at once (0: one per core, at
// most 4). The defaults suit the program; the fuzzer lowers them to reach the parallel path.
struct TextLoadSplit {
    std::size_t ParallelFromBytes = 4u << 20;
    unsigned Stretches = 0;
};
FileResult LoadPointCloudText(CData3D &store, const std::string &path, const ProgressCallback &progress = {},
                              const TextLoadSplit &split = {});

// Formats one line of the file into buf (room for 128 bytes); returns its length.
int FormatPointLine(char *buf, double x, double z, double height, int intensity, bool withIntensity);

// Formats v like printf("%0.4f") into buf (room for 330 bytes); returns its length.
int FormatFixed4(char *buf, double v);
int FormatFixed4(char *buf, float v);

} // namespace viewer
