#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct PointRecord;

namespace viewer
{

// Outcome of a file save or load.
enum class FileStatus {
    Ok,
    Ignored,     // the name does not qualify (point-cloud files need ".txt"); nothing done
    OpenFailed,  // the file could not be opened or created
    WriteFailed, // writing stopped early (disk full, I/O error)
    Rejected,    // the content is not acceptable; the store is unchanged
    Cancelled,   // the progress callback asked to stop; the store is unchanged
};

struct FileResult {
    FileStatus Status = FileStatus::Ok;
    std::string Reason;      // what was wrong, for the operator and the tests
    std::int64_t Line = 0;   // 1-based line of the fault, 0 when none
    std::int64_t Points = 0; // records written to the file or stored in the store

    bool Ok() const { return Status == FileStatus::Ok; }
};

// Records flowing from a reader to a writer without a store, in file order. Returns false to stop.
using RecordBatchSink = std::function<bool(const PointRecord *records, int count)>;

// Progress of long file work: done out of total (bytes or records). Return false to cancel.
using ProgressCallback = std::function<bool(std::int64_t done, std::int64_t total)>;

} // namespace viewer
