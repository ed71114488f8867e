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

// Converts in to out (kinds as StreamsBetween allows). intensity: -1 keeps what the input carries,
// 0 or 1 as for the text output (--no-intensity, --intensity). A failure tells whether reading the
// input (readingFailed) or writing the output failed; the output is then left as it was.
viewer::FileResult StreamConvert(const std::string &in, const std::string &out, int intensity, bool &readingFailed);

} // namespace cli
