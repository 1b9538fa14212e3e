// Packets on the wire: a 16-byte big-endian header (IMHeader) and one encoded message.
// Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "quorlin/jov/core/im_header.h"

namespace evnet {
class Buffer;
}

namespace google {
namespace protobuf {
class MessageLite;
}
}  // namespace google

namespace jov {
namespace core {

constexpr size_t kHeaderLength = 16;
// A received packet of this length or more means the stream is broken.
constexpr uint32_t kMaxPacketLength = 10240;
constexpr uint16_t kProtocolVersion = 6;

// Appends one packet (header and body) with these values to out. The body is encoded
// without checking required fields.
void FramePacket(uint16_t command_id, uint16_t seq_num, const google::protobuf::MessageLite& message,
                 evnet::Buffer* out);

// Called with the header and the buffer positioned at the body; may consume any part
// of the body (but nothing beyond it).
using PacketSink = std::function<void(const IMHeader&, evnet::Buffer*)>;

struct CutResult {
  bool broken = false;          // a length below 16 or of kMaxPacketLength and more
  uint32_t broken_length = 0;   // that length
};

// Cuts every complete packet off the front of buf and hands it to sink, in order. A packet
// that has not arrived completely stays in buf for the next read. On a broken length the
// buffer is emptied and cutting stops; packets before it have been delivered.
CutResult CutPackets(evnet::Buffer* buf, const PacketSink& sink);

// Decodes exactly the body of the packet at buf's read position, without consuming it.
bool ParseBody(const IMHeader& header, const evnet::Buffer* buf, google::protobuf::MessageLite* message);

}  // namespace core
}  // namespace jov
