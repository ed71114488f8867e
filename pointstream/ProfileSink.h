#pragma once
#include "viewer/ProfileSink.h"

#include <complex>
#include <cstdint>
#include <mutex>

namespace pointstream
{

// The point stream's sink: the cloud, and the 2D drawing thread's slots. The acquisition window
// implements it while its threads exist. Called only on the receive thread, always under
// ProfileSinkGate's lock.
class IStreamSink : public viewer::IProfileSink
{
public:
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
    void Attach(IStreamSink *sink)
    {
        std::lock_guard guard(lock);
        current = sink;
    }
    void Detach() { Attach(nullptr); }

    class Held
    {
    public:
        explicit Held(ProfileSinkGate &gate) : guard(gate.lock), sink(gate.current) {}
        IStreamSink *Sink() const { return sink; }

    private:
        std::lock_guard<std::mutex> guard;
        IStreamSink *sink;
    };
    Held Hold() { return Held(*this); }

private:
    std::mutex lock;
    IStreamSink *current = nullptr;
};

} // namespace pointstream
