/*
 * Ties the TCP client's callbacks to the reassembler, which hands each accepted packet straight to
 * the processor, so decoding and stacking run inside readyRead on the receive thread. After each
 * chunk the outcome of the header checks goes into an atomic, from which RefusalSinceLastPacket
 * makes its text.
 */
#include "pointstream/PointStreamSource.h"

#include <string>

namespace pointstream
{

PointStreamSource::PointStreamSource(viewer::ViewSettings &settings, std::complex<double> *profileXZ)
    : Processor(settings, profileXZ), Reassembler([this](const std::uint8_t *packet, const PacketHeader &header) {
          Processor.newPacketArrived(packet, header);
      })
{
    StreamClient.InitVariablen(&StreamClient, this);
    StreamClient.TCPClientSetFunctionsPointer(
        [this](TObject *) {
            // Bytes left from a cut-off packet of the previous connection would corrupt the first new one.
            Reassembler.DropHeldBytes();
            StreamConnected = true;
        },
        [this](TObject *) { StreamConnected = false; }, [this](TObject *) { StreamConnected = false; },
        [this](TObject *, char *data, int length) { readyRead(data, length); });
}

PointStreamSource::~PointStreamSource()
{
    TCPClientStop();
}

void PointStreamSource::DaxTCPStart(const std::string &address, unsigned int port)
{
    StreamClient.TCPClientStart(address, std::to_string(port));
}

void PointStreamSource::TCPClientStop()
{
    StreamClient.TCPClientStop(0);
}

void PointStreamSource::readyRead(const char *data, int length)
{
    // The cast below would turn a negative length into a huge unsigned one.
    if (length <= 0)
        return;
    Reassembler.readyRead(data, static_cast<std::size_t>(length));
    const PacketReassembler::Statistics &stats = Reassembler.Stats();
    // An accepted packet sets the count back to zero, so a refusal shows only while rejected
    // headers are the latest news.
    refusal = stats.RejectedSinceLastPacket > 0 ? stats.LastRejection : HeaderCheck::Ok;
}

const char *PointStreamSource::RefusalSinceLastPacket() const
{
    // Loaded once, so the test and the text use the same value even if a chunk arrives in between.
    const HeaderCheck check = refusal.load();
    return check == HeaderCheck::Ok ? nullptr : HeaderCheckText(check);
}

} // namespace pointstream
