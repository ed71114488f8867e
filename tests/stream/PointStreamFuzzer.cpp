// libFuzzer target: arbitrary bytes, cut into chunks of sizes taken from the input, through the
// reassembly and the profile hand-over into a cloud. Nothing may crash, read outside a packet, overfill
// the buffer or put a point into the cloud that is not finite.
#include "pointstream/PointStreamSource.h"
#include "settings/ProgramSettings.h"
#include "viewer/CloudSession.h"

#include <cmath>
#include <mutex>

#include <cstdlib>

namespace
{
// The cloud as the program builds it: every profile goes through the appender into a small store
// (records beyond it restart the cloud), so the fuzzer sees what reaches the points.
class CloudSink : public pointstream::IStreamSink
{
public:
    explicit CloudSink(const TProgramSettings &settings) : cloud(store, settings) { cloud.SetViewOpen(true); }

    void AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *intensity, double distance) override
    {
        cloud.Append(xz, intensity, distance);
    }
    void AppendAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *intensity, int count) override
    {
        cloud.AppendRotary(xz, intensity, count);
    }
    bool TakesProfiles() override { return true; }
    void SetHeightRange(double zEnd) override { cloud.Appender.HeightRange = zEnd; }
    void ClearCloud() override { cloud.Appender.Delete3DObject(); }
    void PutInto2DSlot(const std::complex<double> *xz, int slot) override
    {
        if (slot < 0 || slot >= 16)
            std::abort();
        sum += xz[0].imag();
    }
    void Set2DSlotCount(int count) override
    {
        if (count < 1 || count > 16)
            std::abort();
    }
    // Every stored point is finite and the count stays within the store.
    void Check()
    {
        std::lock_guard guard(store.Lock());
        if (store.amount_of_points < 0 || store.amount_of_points > store.capacity())
            std::abort();
        for (int i = 0; i < store.amount_of_points; ++i)
            if (!std::isfinite(store.points[i].x) || !std::isfinite(store.points[i].y) ||
                !std::isfinite(store.points[i].z))
                std::abort();
    }
    double sum = 0;

private:
    CData3D store{3 * 4096};
    viewer::CloudSession cloud;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static TProgramSettings settings;
    static std::complex<double> profileXZ[4096];
    static pointstream::PointStreamSource source(settings, profileXZ);
    static CloudSink sink(settings);
    source.AttachSink(&sink);
    source.Processor.Stepping.UseEncoder = size % 2 == 0;
    source.Reassembler.DropHeldBytes();
    if (size < 2)
        return 0;
    // The first byte picks the chunk size; the rest is the stream.
    const std::size_t chunk = 1 + data[0] * 17;
    for (std::size_t at = 1; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        source.readyRead(reinterpret_cast<const char *>(data + at), static_cast<int>(n));
        if (source.Reassembler.StreamBytes() > pointstream::StreamBufferSize)
            std::abort();
    }
    sink.Check();
    return 0;
}
