#include "quorlin/jov/core/packet_framer.h"

#include <google/protobuf/message_lite.h>

#include "evnet/buffer.h"

namespace jov {
namespace core {

void FramePacket(uint16_t command_id, uint16_t seq_num, const google::protobuf::MessageLite& message,
                 evnet::Buffer* out) {
  const size_t body_length = message.ByteSizeLong();
  out->EnsureWritableBytes(kHeaderLength + body_length);
  out->AppendInt32(static_cast<uint32_t>(kHeaderLength + body_length));
  out->AppendInt16(kProtocolVersion);
  out->AppendInt16(0);  // flag
  out->AppendInt16(0);  // service id
  out->AppendInt16(command_id);
  out->AppendInt16(seq_num);
  out->AppendInt16(0);  // reserved
  // Partial: completeness is the receiver's business, and the full variant aborts on a
  // missing required field.
  message.SerializePartialToArray(out->WriteBegin(), static_cast<int>(body_length));
  out->WriteBytes(body_length);
}

bool ParseBody(const IMHeader& header, const evnet::Buffer* buf, google::protobuf::MessageLite* message) {
  const size_t body_length = header.length - kHeaderLength;
  if (buf->length() < body_length) return false;
  return message->ParseFromArray(buf->data(), static_cast<int>(body_length));
}

}  // namespace core
}  // namespace jov
