#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "viewer/Data3D.h"
#include "viewer/FileResult.h"

namespace viewer
{
namespace fileio
{
class TextWriter;
}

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
// intensity modulo 256; intensity 0 skipped; a last line without a line end is not stored). A file
// of more points than the store's capacity is rejected at the first point beyond it. The whole file
// is checked before the store is touched: a rejected or cancelled file leaves the store as it was. Ignored unless the
// name contains ".txt". On success the store holds the points, both surface flags cleared. Files of ParallelFromBytes
// and more are parsed in Stretches parts at once (0: one per core, at most 4; never more than 16). The defaults suit
// the program; the fuzzer lowers them to reach the parallel path.
struct TextLoadSplit {
    std::size_t ParallelFromBytes = 4u << 20;
    unsigned Stretches = 0;
};
FileResult LoadPointCloudText(CData3D &store, const std::string &path, const ProgressCallback &progress = {},
                              const TextLoadSplit &split = {});

inline constexpr std::size_t TextPieceBytes = 8u << 20;

// Reads a point-cloud text file piece by piece (pieceBytes at a time) into `take`, without a store:
// memory stays bounded whatever the file's size, and no capacity limits the points. The first line,
// the line rules and the faults (with their line numbers) are those of LoadPointCloudText; a fault
// found late comes after earlier pieces were taken, so a caller writing a file abandons it.
FileResult StreamPointCloudText(const std::string &path, const RecordBatchSink &take,
                                const ProgressCallback &progress = {}, std::size_t pieceBytes = TextPieceBytes);

// The point-cloud text writer on its own: records in, lines out ("Saving options" as for the save).
// Like every writer here it replaces the file only at a successful Close.
class PointCloudTextWriter
{
public:
    explicit PointCloudTextWriter(const PointCloudSaveOptions &options);
    ~PointCloudTextWriter();
    PointCloudTextWriter(const PointCloudTextWriter &) = delete;
    PointCloudTextWriter &operator=(const PointCloudTextWriter &) = delete;

    bool Open(const std::string &path);
    // Writes the records that hold a point (intensity not 0).
    void Write(const PointRecord *records, int count);
    bool Close(); // false (the file untouched) when any write failed
    void Abandon();
    std::int64_t Written() const { return written; }

private:
    std::unique_ptr<fileio::TextWriter> out;
    bool sensorCoordinates, withIntensity;
    double heightRange;
    std::int64_t written = 0;
};

// Formats one line of the file into buf (room for 128 bytes); returns its length.
int FormatPointLine(char *buf, double x, double z, double height, int intensity, bool withIntensity);

// Formats v like printf("%0.4f") into buf (room for 330 bytes); returns its length.
int FormatFixed4(char *buf, double v);
int FormatFixed4(char *buf, float v);

} // namespace viewer
