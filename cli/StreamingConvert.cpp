/*
 * Converts a point file while reading it. A first short look at the input finds out whether it has
 * intensity and normals, because the writer needs its options before the first record. The input
 * is then read again from the start and each batch is handed to the writer, so it must be a file
 * that can be opened twice. How the reading ended decides whether the output is closed or
 * abandoned.
 */
#include "cli/StreamingConvert.h"

#include <cstdio>

#include "viewer/PlyFile.h"
#include "viewer/PlyStreamWriter.h"
#include "viewer/PointCloudFile.h"

namespace cli
{

namespace
{

viewer::FileResult Failed(viewer::FileStatus status, const char *reason)
{
    viewer::FileResult failed;
    failed.Status = status;
    failed.Reason = reason;
    return failed;
}

// What the input carries, known before its first record: the writer is chosen by it.
CloudTraits InputTraits(const std::string &in)
{
    CloudTraits traits;
    if (KindOf(in) == FileKind::Text) {
        traits.HasIntensity = TextFirstLineFields(in) == 4;
        return traits;
    }
    viewer::PlyContents contents;
    // The sink refuses the first batch, which ends the reading early; only the contents found by
    // then matter. The result is not looked at, since Pump reads the same file again and reports a
    // failure there.
    viewer::StreamPly(
        in, [](const PointRecord *, int) { return false; }, &contents);
    traits.HasIntensity = contents.HasIntensity;
    traits.HasNormals = contents.HasNormals;
    return traits;
}

viewer::FileResult Read(const std::string &in, const viewer::RecordBatchSink &take)
{
    if (KindOf(in) == FileKind::Text)
        return viewer::StreamPointCloudText(in, take);
    return viewer::StreamPly(in, take);
}

// Serves both writers, which need only the same Open, Write, Close, Abandon and Written.
template <typename Writer>
viewer::FileResult Pump(const std::string &in, const std::string &out, Writer &writer, bool &readingFailed)
{
    readingFailed = false;
    if (!writer.Open(out))
        return Failed(viewer::FileStatus::OpenFailed, "the file could not be created");
    viewer::FileResult read = Read(in, [&](const PointRecord *records, int count) {
        writer.Write(records, count);
        return true;
    });
    if (!read.Ok()) {
        writer.Abandon();
        readingFailed = true;
        return read;
    }
    // The sink above returns true for each batch, so a writing failure is reported only here.
    if (!writer.Close())
        return Failed(viewer::FileStatus::WriteFailed, "the file could not be written completely");
    viewer::FileResult done;
    done.Points = writer.Written();
    return done;
}

} // namespace

bool StreamsBetween(FileKind in, FileKind out)
{
    const auto streams = [](FileKind kind) { return kind == FileKind::Text || kind == FileKind::Ply; };
    return streams(in) && streams(out);
}

viewer::FileResult StreamConvert(const std::string &in, const std::string &out, const StreamOptions &options,
                                 bool &readingFailed)
{
    readingFailed = false;
    const CloudTraits traits = InputTraits(in);
    // For example, -1 with a text input of four fields gives intensity, while 0 leaves it out for
    // the same input.
    const bool withIntensity = options.Intensity >= 0 ? options.Intensity == 1 : traits.HasIntensity;
    if (KindOf(out) == FileKind::Ply) {
        viewer::PlySaveOptions ply;
        ply.WithIntensity = withIntensity;
        ply.WithNormals = traits.HasNormals;
        ply.Format = options.PlyAscii ? viewer::PlyFormat::Ascii : viewer::PlyFormat::BinaryLittleEndian;
        viewer::PlyStreamWriter writer(ply);
        return Pump(in, out, writer, readingFailed);
    }
    viewer::PointCloudSaveOptions text;
    text.SaveIntensity = withIntensity;
    viewer::PointCloudTextWriter writer(text);
    return Pump(in, out, writer, readingFailed);
}

} // namespace cli
