#pragma once
#include <string>

#include "viewer/Data3D.h"
#include "viewer/FileResult.h"

namespace viewer
{

// Messages of surface saving and loading (caption "Error", error icon).
inline constexpr const char *SurfaceWriteErrorText = "Could not write in file";
inline constexpr const char *SurfaceTooSmallText = "Not enough vertex data in surface";
inline constexpr const char *SurfaceOpenErrorText = "Could not open file";
inline constexpr const char *NoSurfaceText =
    "There is no surface generated\nPlease activate surface before scanning or load surface from file";

// Surface file ".sur": one record per line "x   y   z   nx   ny   nz   intensity" ("%0.4f", "%d"),
// store order, every record of [0, amount_of_points). Fewer than 3 records: Rejected with
// SurfaceTooSmallText and an existing file left as it was. OpenFailed carries SurfaceWriteErrorText.
FileResult SaveSurfaceFile(CData3D &store, const std::string &path, const ProgressCallback &progress = {});

// Replaces the store by the records of a surface file (any intensity, also 0; the last line
// counts without a line end); surface_generated becomes true. The file is checked as a whole
// first: a short or malformed line, or a record beyond the store's capacity, rejects it with its
// line number and the store stays as it was. OpenFailed carries SurfaceOpenErrorText.
FileResult LoadSurfaceFile(CData3D &store, const std::string &path, const ProgressCallback &progress = {});

} // namespace viewer
