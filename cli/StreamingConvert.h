#pragma once
#include <string>

#include "cli/CloudFiles.h"
#include "viewer/FileResult.h"

namespace cli
{

// Conversions that need no whole cloud run as a stream: the records go from the reader straight to the
// writer in pieces, so memory stays bounded whatever the cloud's size and no store capacity limits it.
// True when the input and output kinds can be converted so.
bool StreamsBetween(FileKind in, FileKind out);

struct StreamOptions {
    int Intensity = -1;    // -1 keeps what the input carries; 0 or 1 (--no-intensity, --intensity)
    bool PlyAscii = false; // --ply-ascii
};

// Converts in to out (kinds as StreamsBetween allows). A failure tells whether reading the input
// (readingFailed) or writing the output failed; the output is then left as it was. A PLY input that is
// not read as a stream (ASCII, elements before the vertices) fails with Ignored before anything is
// written: the caller converts it through a store.
viewer::FileResult StreamConvert(const std::string &in, const std::string &out, const StreamOptions &options,
                                 bool &readingFailed);

} // namespace cli
