// libFuzzer target: arbitrary bytes, cut into chunks of sizes taken from the input, through the
// reassembly and the profile hand-over. Nothing may crash, read outside a packet or overfill the buffer.
#include "pointstream/PointStreamSource.h"
#include "settings/ProgramSettings.h"

#include <cstdlib>

namespace {
class NullSink : public pointstream::IStreamSink
{
public:
    void AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *intensity, double) override
    {
        sum += xz[4095].real() + intensity[4095];
    }
    void AppendAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *intensity, int) override
    {
        AppendAtDistance(xz, intensity, 0);
    }
    bool TakesProfiles() override { return true; }
    void SetHeightRange(double) override {}
    void ClearCloud() override {}
    void PutInto2DSlot(const std::complex<double>* xz, int slot) override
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
    double sum = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TProgramSettings settings;
    static std::complex<double> profileXZ[4096];
    static pointstream::PointStreamSource source(settings, profileXZ);
    static NullSink sink;
    source.AttachSink(&sink);
    source.Processor.Stepping.UseEncoder = size % 2 == 0;
    source.Reassembler.DropHeldBytes();
    if (size < 2)
        return 0;
    // The first byte picks the chunk size; the rest is the stream.
    const std::size_t chunk = 1 + data[0] * 17;
    for (std::size_t at = 1; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        source.readyRead(reinterpret_cast<const char*>(data + at), static_cast<int>(n));
        if (source.Reassembler.StreamBytes() > pointstream::StreamBufferSize)
            std::abort();
    }
    return 0;
}
