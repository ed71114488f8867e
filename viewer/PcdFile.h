#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/Data3D.h"
#include "viewer/FileResult.h"

namespace viewer
{

// PCD (version 0.7), the point-cloud format of the Point Cloud Library. The file's axes are those of
// the text file: x along the profile, y the travel (record z), z the height (record y).
struct PcdSaveOptions {
    bool WithIntensity = true;             // "intensity" (F 4, whole levels 1..255)
    bool WithNormals = false;              // "normal_x normal_y normal_z" (F 4)
    bool SaveInScannerCoordinates = false; // height HeightRange - y (when HeightRange > 0)
    double HeightRange = 0.0;
};

// Writes the records of [0, amount_of_points) that hold a point (intensity not 0) as an unorganised
// cloud (HEIGHT 1) with DATA binary: FIELDS x y z [intensity] [normal_x normal_y normal_z], all
// float. The store is read under its lock in chunks; a cloud that shrinks while it is written fails
// the save (WriteFailed). The file is replaced only when complete.
FileResult SavePcd(CData3D &store, const std::string &path, const PcdSaveOptions &options,
                   const ProgressCallback &progress = {});

enum class PcdData { Ascii, Binary, BinaryCompressed };

// What a loaded PCD file carried besides the positions.
struct PcdContents {
    PcdData Data = PcdData::Binary;
    bool HasIntensity = false;
    bool HasNormals = false;
    std::int64_t Points = 0;  // points in the file
    std::int64_t Skipped = 0; // points with a NaN coordinate (holes of organised clouds), not stored
};

inline constexpr std::size_t PcdMaxHeaderBytes = 65536;

// Replaces the store by the points of a PCD file with DATA ascii, binary or binary_compressed (LZF,
// one field after the other). The header keywords VERSION (0.7), FIELDS, SIZE, TYPE, COUNT (default
// 1 each), WIDTH, HEIGHT, VIEWPOINT (optional, not applied), POINTS (= WIDTH * HEIGHT) and DATA
// (last) are checked against each other and the file's size. Fields x, y, z are required;
// intensity and normal_x/normal_y/normal_z (all three) are used when present, in any order; any
// other field (rgb, padding "_", fields with COUNT > 1) is skipped. TYPE F takes SIZE 4 or 8, I and
// U take 1, 2, 4 or 8; the fields used must have COUNT 1.
//
// A point with a NaN x, y or z is a hole (organised clouds) and is skipped; a NaN normal is stored as
// no normal (0, 0, 0). Any other value must be a finite float.
//
// Intensity: every PCD point is a point, so the stored level is clamped to 1..255 (0 means "no
// point" in the store). Integer intensities are levels as they are. Float intensities are levels
// 0..255 too, unless every finite intensity of the file lies within 0..1 and at least one of them
// is not a whole number: then the file holds normalised intensities and they are scaled by 255.
// A NaN intensity, or none at all, gives 255.
//
// A rejected file leaves the store unchanged.
FileResult LoadPcd(CData3D &store, const std::string &path, PcdContents *contents = nullptr,
                   const ProgressCallback &progress = {});

// The same checks for a file held in memory; used by LoadPcd and the fuzzer.
FileResult LoadPcdFromMemory(CData3D &store, const char *data, std::size_t size, PcdContents *contents = nullptr,
                             const ProgressCallback &progress = {});

// LZF decompression (the block format of liblzf that PCD's binary_compressed uses): decodes
// [in, in + inSize) into exactly outSize bytes at out. False when the data is malformed, would write
// past outSize, refers before the output's start or does not fill outSize exactly.
bool LzfDecompress(const unsigned char *in, std::size_t inSize, unsigned char *out, std::size_t outSize);

} // namespace viewer
