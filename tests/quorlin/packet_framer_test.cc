// Packet framing over evnet::Buffer: the bytes of outgoing packets and the cutting of
// received bytes, at the borders the end-to-end tests cannot place exactly.
#include "quorlin/jov/core/packet_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evnet/buffer.h"
#include "quorlin/jov/pb/im.login.pb.h"
#include "quorlin/jov/pb/im.message.pb.h"
#include "quorlin/jov/pb/im.other.pb.h"

namespace {

using jov::core::CutPackets;
using jov::core::CutResult;
using jov::core::FramePacket;
using jov::core::ParseBody;

// Lowercase two-digit hex bytes joined by spaces, e.g. bytes 0x07 0x01 give "07 01", the form of
// the expected strings below.
std::string Hex(const char* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += digits[(static_cast<unsigned char>(data[i]) >> 4) & 0xf];
    out += digits[static_cast<unsigned char>(data[i]) & 0xf];
  }
  return out;
}

// A packet with a body of body_length bytes of 'x'.
std::string RawPacket(uint16_t cmd, size_t body_length, uint16_t seq = 0) {
  evnet::Buffer b;
  // Length counts the 16 header bytes plus the body; then six 16-bit fields with 6 first, the
  // command fourth and the sequence fifth, as the first test's expected bytes show.
  b.AppendInt32(static_cast<uint32_t>(16 + body_length));
  for (uint16_t v : {uint16_t{6}, uint16_t{0}, uint16_t{0}, cmd, seq, uint16_t{0}}) b.AppendInt16(v);
  b.Append(std::string(body_length, 'x'));
  return b.RetrieveAllAsString();
}

struct Cut {
  uint16_t cmd;
  uint32_t length;
  std::string body;
};

// Cuts buf, recording each packet; the sink consumes `consume` body bytes (or all).
std::vector<Cut> CutAll(evnet::Buffer* buf, CutResult* result = nullptr, size_t consume = 0) {
  std::vector<Cut> cuts;
  CutResult r = CutPackets(buf, [&](const IMHeader& h, evnet::Buffer* body) {
    // The body length comes from the header; the body is copied before any consumption, so the
    // record always holds it whole.
    const size_t n = h.length - 16;
    cuts.push_back({h.command_id, h.length, std::string(body->data(), n)});
    // Consuming part of the body mimics a handler that reads it; the cutter must still skip the
    // whole packet.
    if (consume) body->Retrieve(std::min(consume, n));
  });
  if (result) *result = r;
  return cuts;
}

TEST(PacketFramerTest, OutgoingPacketsCarryTheDocumentedBytes) {
  evnet::Buffer heartbeat;
  // 1793 is 0x0701; an empty heartbeat body leaves the total length at 16 (0x10).
  FramePacket(1793, 1, IM::Other::IMHeartBeat(), &heartbeat);
  EXPECT_EQ(Hex(heartbeat.data(), heartbeat.length()), "00 00 00 10 00 06 00 00 00 00 07 01 00 01 00 00");

  IM::Login::IMLogoutReq logout;
  logout.set_user_id(1);
  logout.set_app_id(600);
  logout.set_domain_id(2000);
  evnet::Buffer packet;
  // Body 08 01 10 d8 04 18 d0 0f: 600 as varint is d8 04 and 2000 is d0 0f, so the total is 16 + 8
  // = 24 (0x18).
  FramePacket(261, 1, logout, &packet);
  EXPECT_EQ(Hex(packet.data(), packet.length()),
            "00 00 00 18 00 06 00 00 00 00 01 05 00 01 00 00 08 01 10 d8 04 18 d0 0f");

  // Sequence 65535 as it stands; a message missing required fields is still encoded.
  IM::Login::IMLoginReq incomplete;
  incomplete.set_user_id(5);
  evnet::Buffer partial;
  FramePacket(259, 65535, incomplete, &partial);
  // The two-byte body makes the length 18 (0x12), and the sequence is written as ff ff.
  EXPECT_EQ(Hex(partial.data(), partial.length()), "00 00 00 12 00 06 00 00 00 00 01 03 ff ff 00 00 08 05");
}

TEST(PacketFramerTest, CutsCompletePacketsInOrderWhateverTheHandlerConsumed) {
  // With consume 0 the body is left alone and with 2 it is partly read; both must give the same
  // three cuts and an empty buffer.
  for (size_t consume : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(consume);
    evnet::Buffer copy;
    copy.Append(RawPacket(790, 5) + RawPacket(1793, 0) + RawPacket(792, 9));
    CutResult result;
    std::vector<Cut> cuts = CutAll(&copy, &result, consume);
    ASSERT_EQ(cuts.size(), 3u);
    EXPECT_EQ(cuts[0].cmd, 790);
    EXPECT_EQ(cuts[1].cmd, 1793);
    EXPECT_EQ(cuts[1].length, 16u);
    EXPECT_EQ(cuts[2].cmd, 792);
    EXPECT_EQ(cuts[2].body, std::string(9, 'x'));
    EXPECT_FALSE(result.broken);
    EXPECT_EQ(copy.length(), 0u);
  }
}

TEST(PacketFramerTest, KeepsAPartlyReceivedPacketUntilTheRestArrives) {
  // The packets are 36 and 19 bytes long, so split 36 is the border between them and 40 falls
  // inside the second header.
  const std::string stream = RawPacket(790, 20) + RawPacket(792, 3);
  // Split points: inside the length field, inside the header, inside a body, at a border.
  for (size_t split : {size_t{2}, size_t{10}, size_t{25}, size_t{36}, size_t{40}}) {
    SCOPED_TRACE(split);
    evnet::Buffer buf;
    buf.Append(stream.substr(0, split));
    std::vector<Cut> first = CutAll(&buf);
    buf.Append(stream.substr(split));
    std::vector<Cut> second = CutAll(&buf);
    // The first cut may deliver nothing or the first packet; together both cuts must deliver each
    // packet exactly once.
    first.insert(first.end(), second.begin(), second.end());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].body, std::string(20, 'x'));
    EXPECT_EQ(first[1].cmd, 792);
    EXPECT_EQ(buf.length(), 0u);
  }
}

TEST(PacketFramerTest, LengthsOutsideSixteenTo10239BreakTheStream) {
  struct Case {
    uint32_t length;
    bool broken;
  };
  for (const Case& c : {Case{0, true}, Case{15, true}, Case{16, false}, Case{10239, false}, Case{10240, true},
                        Case{0xffffffffu, true}}) {
    SCOPED_TRACE(c.length);
    evnet::Buffer buf;
    buf.Append(RawPacket(790, 1));  // delivered before the broken one either way
    // Valid lengths get a real packet; any other length gets only a length field followed by 30
    // filler bytes.
    if (c.length >= 16 && c.length < 10240) {
      buf.Append(RawPacket(790, c.length - 16));
    } else {
      buf.AppendInt32(c.length);
      buf.Append(std::string(30, 'y'));
    }
    CutResult result;
    std::vector<Cut> cuts = CutAll(&buf, &result);
    EXPECT_EQ(result.broken, c.broken);
    ASSERT_EQ(cuts.size(), c.broken ? 1u : 2u);
    if (c.broken) {
      // broken_length reports the rejected length field as read.
      EXPECT_EQ(result.broken_length, c.length);
    } else {
      EXPECT_EQ(cuts[1].length, c.length);
    }
    // The buffer ends empty in every case, also after a broken stream.
    EXPECT_EQ(buf.length(), 0u);
  }
}

TEST(PacketFramerTest, ParseBodyReadsExactlyTheBody) {
  IM::Message::IMMsgDataPushNotify push;
  push.set_from(1);
  push.set_to(2);
  push.set_number_3(3);
  push.set_msg_type("t");
  push.set_content("c");
  evnet::Buffer buf;
  FramePacket(790, 1, push, &buf);
  FramePacket(790, 2, push, &buf);
  // This lone byte cannot form a packet, so the handler must run only twice, and ParseBody must
  // stop at each body's end.
  buf.Append("\x08", 1);  // a third packet's first byte: not part of the second body

  int parsed = 0;
  CutPackets(&buf, [&](const IMHeader& h, evnet::Buffer* body) {
    IM::Message::IMMsgDataPushNotify msg;
    ASSERT_TRUE(ParseBody(h, body, &msg));
    EXPECT_EQ(msg.content(), "c");
    ++parsed;
  });
  EXPECT_EQ(parsed, 2);

  // A body missing a required field does not decode.
  IM::Message::IMMsgDataPushNotify incomplete;
  incomplete.set_from(1);
  evnet::Buffer bad;
  FramePacket(790, 1, incomplete, &bad);
  CutPackets(&bad, [&](const IMHeader& h, evnet::Buffer* body) {
    IM::Message::IMMsgDataPushNotify msg;
    // The packet is still cut and handed over; only decoding its body fails.
    EXPECT_FALSE(ParseBody(h, body, &msg));
  });
}

}  // namespace
