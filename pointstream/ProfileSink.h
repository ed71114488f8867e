#pragma once
#include <complex>
#include <cstdint>
#include <mutex>

namespace pointstream
{

// Where the point stream delivers its profiles: the 3D store (through the render thread) and the
// 2D drawing thread's slots. The acquisition window implements it while both threads exist.
// Called only on the receive thread, always under ProfileSinkGate's lock.
class IProfileSink
{
public:
    virtual ~IProfileSink() = default;
    // Appends a profile (4096 points, 4096 intensities) at the travel distance in mm.
    virtual void AppendProfileAtDistance(const std::complex<double> *xz, const std::uint8_t *intensity,
                                         double distance) = 0;
    // Appends a profile by rotary encoder count.
    virtual void AppendProfileAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *intensity,
                                             int encoderCount) = 0;
    // Asks the render thread to empty the cloud.
    virtual void ClearCloud() = 0;
    // Copies 4096 points into 2D slot `slot` (below 16); the stream's points are drawn unclamped.
    virtual void PutInto2DSlot(const std::complex<double> *xz, int slot) = 0;
    // Number of 2D slots drawn (1 to 16).
    virtual void Set2DSlotCount(int count) = 0;
};

// Keeps the receive thread from handing a profile to a sink that is being deleted: Detach() waits
// until the hand-over in progress has finished, and no hand-over starts after it.
// Any thread may call Attach/Detach; the receive thread holds Hold() around one packet.
class ProfileSinkGate
{
public:
    void Attach(IProfileSink *sink)
    {
        std::lock_guard guard(lock);
        current = sink;
    }
    void Detach() { Attach(nullptr); }

    class Held
    {
    public:
        explicit Held(ProfileSinkGate &gate) : guard(gate.lock), sink(gate.current) {}
        IProfileSink *Sink() const { return sink; }

    private:
        std::lock_guard<std::mutex> guard;
        IProfileSink *sink;
    };
    Held Hold() { return Held(*this); }

private:
    std::mutex lock;
    IProfileSink *current = nullptr;
};

} // namespace pointstream
