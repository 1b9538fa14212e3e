#pragma once

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace evnet {

// A view into a buffer's storage; valid until the next write into the buffer.
struct Slice {
  const char* data;
  size_t size;
  std::string ToString() const { return std::string(data, size); }
};

// Growable byte buffer with a reserved prepend area and separate read and write
// positions. Integers are big-endian. One thread at a time; never copied.
class Buffer {
 public:
  static constexpr size_t kInitialSize = 1024;
  static constexpr size_t kCheapPrependSize = 8;

  explicit Buffer(size_t initial_size = kInitialSize, size_t reserved_prepend_size = kCheapPrependSize);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  size_t length() const { return write_index_ - read_index_; }
  size_t size() const { return length(); }
  const char* data() const { return buffer_.get() + read_index_; }
  char* WriteBegin() { return buffer_.get() + write_index_; }
  size_t WritableBytes() const { return capacity_ - write_index_; }
  size_t PrependableBytes() const { return read_index_; }
  size_t capacity() const { return capacity_; }

  void EnsureWritableBytes(size_t n) {
    if (WritableBytes() < n) grow(n);
  }
  void Append(const void* data, size_t n);
  void Append(const std::string& s) { Append(s.data(), s.size()); }
  void AppendInt32(uint32_t v);
  void AppendInt16(uint16_t v);
  void WriteBytes(size_t n) { write_index_ += n; }

  // Inline: a reader cutting small packets calls these several times per packet.
  uint32_t PeekInt32() const {
    uint32_t be;
    std::memcpy(&be, data(), sizeof be);
    return ntohl(be);
  }
  uint16_t PeekInt16() const {
    uint16_t be;
    std::memcpy(&be, data(), sizeof be);
    return ntohs(be);
  }
  uint32_t ReadInt32() {
    const uint32_t v = PeekInt32();
    Retrieve(sizeof v);
    return v;
  }
  uint16_t ReadInt16() {
    const uint16_t v = PeekInt16();
    Retrieve(sizeof v);
    return v;
  }

  void Retrieve(size_t n) {
    if (n < length()) {
      read_index_ += n;
    } else {
      Reset();
    }
  }
  void Truncate(size_t n);
  void Reset() { Truncate(0); }
  Slice Next(size_t n);
  Slice NextAll();
  std::string RetrieveAllAsString();

  // One receive into the writable space plus a 64 KiB stack block; returns the
  // count (0 = end of stream) or -1 with the errno in *saved_errno.
  ssize_t ReadFromFD(int fd, int* saved_errno);

 private:
  void grow(size_t n);

  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  size_t read_index_;
  size_t write_index_;
  const size_t reserved_prepend_size_;
};

}  // namespace evnet
