// Packets on the wire: a 16-byte big-endian header (IMHeader) and one encoded message.
// Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "evnet/buffer.h"
#include "quorlin/jov/core/im_header.h"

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

struct CutResult {
  bool broken = false;          // a length below 16 or of kMaxPacketLength and more
  uint32_t broken_length = 0;   // that length
};

// Cuts every complete packet off the front of buf and hands it to sink, in order. A packet
// that has not arrived completely stays in buf for the next read. On a broken length the
// buffer is emptied and cutting stops; packets before it have been delivered.
// sink(const IMHeader&, evnet::Buffer*) gets the buffer positioned at the body and may
// consume any part of the body (but nothing beyond it). A template: with small pushes
// this runs for every few hundred bytes received.
template <typename Sink>
CutResult CutPackets(evnet::Buffer* buf, Sink&& sink) {
  CutResult result;
  while (buf->length() >= 4) {
    const uint32_t length = buf->PeekInt32();
    if (length < kHeaderLength || length >= kMaxPacketLength) {
      result.broken = true;
      result.broken_length = length;
      buf->Reset();
      return result;
    }
    if (buf->length() < length) break;  // the rest comes with a later read

    IMHeader header;
    header.length = buf->ReadInt32();
    header.version = buf->ReadInt16();
    header.flag = buf->ReadInt16();
    header.service_id = buf->ReadInt16();
    header.command_id = buf->ReadInt16();
    header.seq_num = buf->ReadInt16();
    header.reserved = buf->ReadInt16();

    const size_t body_length = length - kHeaderLength;
    const size_t before = buf->length();
    sink(static_cast<const IMHeader&>(header), buf);
    const size_t consumed = before - buf->length();
    if (consumed < body_length) buf->Retrieve(body_length - consumed);
  }
  return result;
}

// Decodes exactly the body of the packet at buf's read position, without consuming it.
bool ParseBody(const IMHeader& header, const evnet::Buffer* buf, google::protobuf::MessageLite* message);

}  // namespace core
}  // namespace jov
