#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/Data3D.h"
#include "viewer/FileResult.h"

namespace viewer
{

// What a loaded delimited text file looked like.
struct DelimitedContents {
    char Separator = ',';      // ',', ';' or '\t'
    bool HasHeader = false;    // the first line named the columns
    bool HasIntensity = false; // four values per line
};

// Replaces the store by the points of a delimited text file (".csv" and the like), one point per
// line: "x,y,z" or "x,y,z,i", the values separated by commas, semicolons or tabs (the first point's
// line decides which; blanks around values are allowed). Columns as in the text file: x along the
// profile, y the travel, z the height. Numbers are read without the locale ("." decimals, exponents
// allowed) and must be finite floats. The first line may name the columns instead (a header: any of
// its values does not begin like a number). Lines end in LF, CR LF or a lone CR; blank lines are skipped.
// Every point line has as many values as the first one; the intensity is rounded and clamped to
// 1..255 (every line is a point; 0 would mean "no point" in the store), 255 without it.
// A fault gives its line in FileResult::Line; a rejected file leaves the store unchanged.
FileResult LoadDelimitedText(CData3D &store, const std::string &path, DelimitedContents *contents = nullptr,
                             const ProgressCallback &progress = {});

// The same for a file held in memory; used by LoadDelimitedText and the fuzzer.
FileResult LoadDelimitedTextFromMemory(CData3D &store, const char *data, std::size_t size,
                                       DelimitedContents *contents = nullptr, const ProgressCallback &progress = {});

} // namespace viewer
