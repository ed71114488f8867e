#include "cli/StreamingConvert.h"

#include <cstdio>

#include "viewer/PlyStreamWriter.h"
#include "viewer/PointCloudFile.h"

namespace cli
{

namespace
{

// Values on the first line of a text cloud (3: X Y Z, 4: X Y Z I); 0 when unreadable.
int FirstLineFields(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return 0;
    char line[256] = {};
    const std::size_t got = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    int fields = 0;
    bool inField = false;
    for (std::size_t i = 0; i < got && line[i] != '\n' && line[i] != '\r' && line[i] != '\0'; ++i) {
        const bool blank = line[i] == ' ' || line[i] == '\t';
        if (!blank && !inField)
            ++fields;
        inField = !blank;
    }
    return fields;
}

template <typename Writer>
viewer::FileResult Pump(const std::string &in, const std::string &out, Writer &writer, bool &readingFailed)
{
    readingFailed = false;
    if (!writer.Open(out)) {
        viewer::FileResult failed;
        failed.Status = viewer::FileStatus::OpenFailed;
        failed.Reason = "the file could not be created";
        return failed;
    }
    viewer::FileResult read = viewer::StreamPointCloudText(in, [&](const PointRecord *records, int count) {
        writer.Write(records, count);
        return true;
    });
    if (!read.Ok()) {
        writer.Abandon();
        readingFailed = true;
        return read;
    }
    if (!writer.Close()) {
        viewer::FileResult failed;
        failed.Status = viewer::FileStatus::WriteFailed;
        failed.Reason = "the file could not be written completely";
        return failed;
    }
    viewer::FileResult done;
    done.Points = writer.Written();
    return done;
}

} // namespace

bool StreamsBetween(FileKind in, FileKind out)
{
    return in == FileKind::Text && (out == FileKind::Text || out == FileKind::Ply);
}

viewer::FileResult StreamConvert(const std::string &in, const std::string &out, int intensity, bool &readingFailed)
{
    const bool withIntensity = intensity >= 0 ? intensity == 1 : FirstLineFields(in) == 4;
    if (KindOf(out) == FileKind::Ply) {
        viewer::PlySaveOptions options;
        options.WithIntensity = withIntensity;
        viewer::PlyStreamWriter writer(options);
        return Pump(in, out, writer, readingFailed);
    }
    viewer::PointCloudSaveOptions options;
    options.SaveIntensity = withIntensity;
    viewer::PointCloudTextWriter writer(options);
    return Pump(in, out, writer, readingFailed);
}

} // namespace cli
