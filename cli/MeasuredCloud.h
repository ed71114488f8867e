#pragma once
#include <memory>
#include <string>

#include "cli/CloudFiles.h"
#include "viewer/FileResult.h"
#include "viewer/PointPositions.h"

namespace cli
{

// The points of a file to measure. Text and binary PLY files stream into a compact array of positions
// (12 bytes a point, without a store, a copy of the file or the store's capacity); other kinds load
// through the store, as every command reads them.
class MeasuredCloud
{
public:
    MeasuredCloud() = default;
    ~MeasuredCloud();
    MeasuredCloud(const MeasuredCloud &) = delete;
    MeasuredCloud &operator=(const MeasuredCloud &) = delete;

    // kind overrides the extension as for LoadCloud; the old points are gone either way.
    viewer::FileResult Load(const std::string &path, FileKind kind = FileKind::Unknown);

    viewer::PointPositions Positions() const;
    // The points read (records that hold a point).
    long long Points() const;

private:
    viewer::FileResult Stream(const std::string &path, FileKind kind);
    void Release();

    std::unique_ptr<CData3D> store;
    float *xyz = nullptr;
    std::size_t capacity = 0; // points
    int count = 0;
};

} // namespace cli
