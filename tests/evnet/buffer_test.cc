/*
 * Checks the byte buffer and the duration type. A default buffer reserves a small prepend area in
 * front of its writable space and writes integers in big-endian order. Consuming calls shrink the
 * readable bytes and put the indexes back at the prepend mark once nothing is left. Growth first
 * moves live bytes down over consumed space and enlarges only when that is not enough. Reading
 * from a descriptor can take more than the writable space by spilling into an extra block.
 * Duration conversions cut off fractions rather than rounding.
 */
#include "evnet/buffer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "evnet/duration.h"
#include "evnet/handles.h"

namespace evnet {
namespace {

// Copies the readable bytes, from data() for length() bytes, so they can be compared with a
// literal vector.
std::vector<unsigned char> Bytes(const Buffer& b) {
  return std::vector<unsigned char>(b.data(), b.data() + b.length());
}

TEST(BufferTest, IntegersAreBigEndianAndReadBack) {
  Buffer b;
  // A default buffer is 1032 bytes: 8 reserved in front for prepending plus 1024 to write into.
  EXPECT_EQ(b.capacity(), 1032u);
  EXPECT_EQ(b.WritableBytes(), 1024u);
  EXPECT_EQ(b.PrependableBytes(), 8u);
  b.AppendInt32(256);
  b.AppendInt16(6);
  // 256 as four big-endian bytes is 00 00 01 00, and 6 as two is 00 06, which gives these six
  // bytes.
  EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{0, 0, 1, 0, 0, 6}));
  // Peek leaves the bytes in place, so the read that follows returns the same 256.
  EXPECT_EQ(b.PeekInt32(), 256u);
  EXPECT_EQ(b.ReadInt32(), 256u);
  EXPECT_EQ(b.ReadInt16(), 6u);
  EXPECT_EQ(b.length(), 0u);
  EXPECT_EQ(b.PrependableBytes(), 8u);  // the last read reset the indexes
}

// Each row applies a consuming operation to a buffer holding "0123456789".
struct ConsumeCase {
  const char* name;
  // Applied to a fresh buffer; it may check a returned value itself, as the Next rows do.
  void (*op)(Buffer&);
  // The readable bytes expected after the operation.
  const char* left;
};

TEST(BufferTest, ConsumingOperations) {
  const ConsumeCase cases[] = {
      {"retrieve part", [](Buffer& b) { b.Retrieve(4); }, "456789"},
      {"retrieve all resets", [](Buffer& b) { b.Retrieve(10); }, ""},
      {"retrieve beyond resets", [](Buffer& b) { b.Retrieve(99); }, ""},
      {"truncate keeps head", [](Buffer& b) { b.Truncate(3); }, "012"},
      {"truncate at length no-op", [](Buffer& b) { b.Truncate(10); }, "0123456789"},
      {"truncate zero resets", [](Buffer& b) { b.Truncate(0); }, ""},
      {"next part", [](Buffer& b) { EXPECT_EQ(b.Next(2).ToString(), "01"); }, "23456789"},
      {"next all", [](Buffer& b) { EXPECT_EQ(b.Next(10).ToString(), "0123456789"); }, ""},
      {"append nothing", [](Buffer& b) { b.Append("", 0); }, "0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    b.Append(std::string("0123456789"));
    c.op(b);
    EXPECT_EQ(std::string(b.data(), b.length()), c.left);
    // Whenever a row leaves the buffer empty, its indexes must be back at the 8-byte prepend mark.
    if (b.length() == 0) {
      EXPECT_EQ(b.PrependableBytes(), 8u);
    }
    // None of these operations changes the storage size.
    EXPECT_EQ(b.capacity(), 1032u);
  }
}

TEST(BufferTest, GrowthMovesDownBeforeEnlarging) {
  Buffer b;
  b.Append(std::string(1000, 'a'));
  b.Append(std::string("tail"));
  // After 1004 bytes appended and 1000 retrieved, 4 stay readable and 1032 - 8 - 1004 = 20 are
  // writable.
  b.Retrieve(1000);  // 1000 consumed bytes in front, 20 writable behind
  // 500 bytes do not fit in 20 writable bytes but do fit in 1000 + 20, so the 4 live bytes move
  // down and capacity stays 1032.
  b.Append(std::string(500, 'b'));
  EXPECT_EQ(b.capacity(), 1032u) << "reused the consumed space";
  EXPECT_EQ(std::string(b.data(), 4), "tail");
  EXPECT_EQ(b.length(), 504u);

  Buffer empty;
  empty.Append(std::string(3000, 'c'));
  // With nothing consumed to reclaim, the storage must grow; the expected size is 2 × 1032 + 3000
  // = 5064 bytes.
  EXPECT_EQ(empty.capacity(), 2u * 1032u + 3000u);
  EXPECT_EQ(empty.length(), 3000u);
}

TEST(BufferTest, ReadFromFdSpillsIntoExtraBlock) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ScopedFd a(sv[0]), z(sv[1]);
  std::string payload;
  for (int i = 0; i < 1000; ++i) payload.push_back(static_cast<char>('A' + i % 26));
  ASSERT_EQ(write(z.get(), payload.data(), payload.size()), 1000);

  // 100 writable bytes: the other 900 must come from the extra block.
  Buffer b(100, 8);
  int err = 0;
  // All 1000 bytes come back from one call although only 100 were writable, and they stay in
  // order.
  EXPECT_EQ(b.ReadFromFD(a.get(), &err), 1000);
  EXPECT_EQ(std::string(b.data(), b.length()), payload);

  // Closing the peer end makes the next read report end of stream as 0.
  z.reset();
  EXPECT_EQ(b.ReadFromFD(a.get(), &err), 0) << "end of stream";
  // A negative descriptor fails with -1 and reports EBADF through err.
  EXPECT_EQ(b.ReadFromFD(-5, &err), -1);
  EXPECT_EQ(err, EBADF);
}

TEST(DurationTest, ConversionsTruncate) {
  EXPECT_EQ(Duration(0.5).Nanoseconds(), 500000000);
  EXPECT_EQ(Duration(3.0).Nanoseconds(), 3000000000);
  EXPECT_DOUBLE_EQ(Duration(1.5).Milliseconds(), 1500.0);
  EXPECT_TRUE(Duration().IsZero());
  struct timeval tv;
  // 3000000001 ns is 3 s plus 1 ns; the nanosecond is dropped, leaving 0 µs.
  Duration::FromNanoseconds(3000000001).To(&tv);
  EXPECT_EQ(tv.tv_sec, 3);
  EXPECT_EQ(tv.tv_usec, 0);
  Duration::FromNanoseconds(1234567890).To(&tv);
  // 1234567890 ns gives 1 s and 234567 µs; the trailing 890 ns are cut off.
  EXPECT_EQ(tv.tv_sec, 1);
  EXPECT_EQ(tv.tv_usec, 234567);
}

}  // namespace
}  // namespace evnet
