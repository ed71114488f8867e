#pragma once
#include <atomic>
#include <complex>
#include <cstdint>
#include <mutex>

#include "viewer/PublishedProfile.h"

namespace acquisition
{

constexpr int ProfilePoints = 4096;
constexpr int SensorCount = 1;
// The driver clears and fills an intensity buffer of this size per profile; the first 4096 are used.
constexpr int IntensityBufferBytes = 16384;
// Largest number of points the store takes (the window's "Max amount of points" caps at it).
constexpr int MaxStorePoints = 72000000;

// Image indices of the status images (ImageList3).
enum StatusImage : int { StatusGood = 0, StatusBad = 1, StatusNoData = 2 };

using viewer::PublishedProfile;
static_assert(PublishedProfile::Points == ProfilePoints);

// The latest profile and the acquisition figures, kept by the acquisition window for everyone.
// Owner: the acquisition thread (or the point-stream thread) writes every member; the UI thread,
// the save-waiting thread and the settings dialog read them. Each value is written whole. The profile
// arrays are the acquiring thread's own; other threads read the profile sensor's through Published.
struct AcquisitionState {
    std::complex<double> ProfileXZ[ProfilePoints] = {};
    unsigned char ProfileIntensity[IntensityBufferBytes] = {};
    PublishedProfile Published;
    std::atomic<double> ProfileDistance[SensorCount] = {};
    std::atomic<double> ProfileEncoder[SensorCount] = {};
    std::atomic<bool> SensorDisconnected[SensorCount] = {true};
    std::atomic<int> MeasuringRateStatus{StatusNoData};
    std::atomic<double> MaxEncoderRate{0.0};
    // Profiles received per second, and encoder counts travelled per second by sensor 0.
    std::atomic<int> ScannerSpeed{0};
    std::atomic<int> GlobalEncoderFPS{0};
    // Profiles the profile sensor made that never arrived, since the acquisition thread started.
    std::atomic<std::uint64_t> MissingProfiles{0};
};

// The stepping choice of the "3D settings" group, as the acquisition loops read it.
// Owner: the UI thread sets it from the group's handlers; the acquisition and point-stream threads read it.
struct SteppingControls {
    std::atomic<bool> UseEncoder{true}; // RadioButtonUseEncoder checked (else time based)
    std::atomic<bool> Rotary{false};    // RadioGroupEncoderType on "ROTARY"
    std::atomic<int> PauseTag{0};       // ButtonPauseTime's Tag: 1 paused, 0 running
};

} // namespace acquisition
