#pragma once
#include "pointstream/Ethernet.h"
#include "pointstream/PacketReassembler.h"
#include "pointstream/StreamProfileProcessor.h"

#include <atomic>
#include <complex>
#include <string>

namespace viewer
{
struct ViewSettings;
}

namespace pointstream
{

// The TCP point-stream source of the acquisition window: the client, the reassembly and the
// hand-over of profiles. The window owns one for the whole run.
// Owner: the UI thread (start, stop, sink attach/detach, stepping controls). The receive thread runs
// the reassembly and processing; others may read StreamConnected and read/reset StreamProfileCounter.
class PointStreamSource
{
public:
    // profileXZ: the 4096-point working profile the receive thread fills; its owner keeps it.
    PointStreamSource(viewer::ViewSettings &settings, std::complex<double> *profileXZ);
    ~PointStreamSource();

    // Connects (and keeps reconnecting) to address:port; with a running client only the target changes.
    void DaxTCPStart(const std::string &address, unsigned int port);
    void TCPClientStop();

    // Chunk of received bytes; runs on the receive thread.
    void readyRead(const char *data, int length);

    // Attach while the render and 2D threads exist; Detach before either is deleted (it waits for a
    // hand-over in progress).
    void AttachSink(IStreamSink *sink) { Processor.Sink.Attach(sink); }
    void DetachSink() { Processor.Sink.Detach(); }

    // Why the packets since the last one taken were refused; null when none was refused since. With
    // no profile for a while this tells the operator that the server sends what the client refuses.
    const char *RefusalSinceLastPacket() const;

    CEthernet StreamClient;
    StreamProfileProcessor Processor;
    PacketReassembler Reassembler;
    std::atomic<bool> StreamConnected{false};

private:
    // Published by the receive thread after each chunk.
    std::atomic<HeaderCheck> refusal{HeaderCheck::Ok};
};

} // namespace pointstream
