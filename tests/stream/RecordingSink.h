/*
 * Stands in for the cloud behind the point stream and logs the calls it receives. Both append
 * calls store a record with the first sample and then go through Check, which counts the call and,
 * if asked, tests the shape.
 */
#pragma once
#include "pointstream/ProfileSink.h"

#include <atomic>
#include <complex>
#include <vector>

namespace streamtest
{

// Records what the point stream hands on; checks each profile for the synthetic scene's shape
// (X rising across the profile) when asked to.
class RecordingSink : public pointstream::IStreamSink
{
public:
    struct Append {
        double Distance;
        int EncoderCount;
        bool ByCount;
        std::complex<double> First;
        std::uint8_t FirstIntensity;
    };
    std::vector<Append> Appends;
    std::vector<int> Slots;
    std::vector<int> SlotCounts;
    int Clears = 0;
    // Only the two atomics may be read while another thread delivers; the vectors and Clears need
    // the stream stopped first.
    std::atomic<int> Calls{0};
    std::atomic<int> BadProfiles{0};
    bool CheckRisingX = false;

    void AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *intensity, double distance) override
    {
        Appends.push_back({distance, 0, false, xz[0], intensity[0]});
        Check(xz);
    }
    void AppendAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *intensity, int encoderCount) override
    {
        Appends.push_back({0.0, encoderCount, true, xz[0], intensity[0]});
        Check(xz);
    }
    bool TakesProfiles() override { return true; }
    void SetHeightRange(double) override {}
    void ClearCloud() override
    {
        ++Clears;
        ++Calls;
    }
    void PutInto2DSlot(const std::complex<double> *, int slot) override
    {
        Slots.push_back(slot);
        ++Calls;
    }
    void Set2DSlotCount(int count) override
    {
        SlotCounts.push_back(count);
        ++Calls;
    }

private:
    // Reads 16 points, so shorter profiles need CheckRisingX off. Each step that fails to rise
    // adds one, NaN included, so a single profile can add up to 15.
    void Check(const std::complex<double> *xz)
    {
        ++Calls;
        if (!CheckRisingX)
            return;
        for (int i = 1; i < 16; ++i)
            if (!(xz[i].real() > xz[i - 1].real()))
                ++BadProfiles;
    }
};

} // namespace streamtest
