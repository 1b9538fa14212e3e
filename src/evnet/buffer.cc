/*
 * Implements Buffer's storage moves. Appends grow the storage on demand, reads advance
 * read_index_, and once all is read both indices return to the prepend reserve. grow either
 * compacts the readable bytes to just after the reserve or reallocates at twice the capacity plus
 * n. ReadFromFD reads into the free space and a 64 KiB stack block with one readv, then appends
 * the overflow.
 */
#include "evnet/buffer.h"

#include <arpa/inet.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "evnet/sockets.h"

namespace evnet {

// capacity_ includes the reserve: the defaults give 1024 + 8 = 1032 bytes, with both indices
// starting at 8.
Buffer::Buffer(size_t initial_size, size_t reserved_prepend_size)
    : buffer_(new char[initial_size + reserved_prepend_size]),
      capacity_(initial_size + reserved_prepend_size),
      read_index_(reserved_prepend_size),
      write_index_(reserved_prepend_size),
      reserved_prepend_size_(reserved_prepend_size) {}

Buffer::~Buffer() = default;

void Buffer::Append(const void* data, size_t n) {
  if (n == 0) return;
  EnsureWritableBytes(n);
  memcpy(WriteBegin(), data, n);
  write_index_ += n;
}

void Buffer::AppendInt32(uint32_t v) {
  uint32_t be = htonl(v);
  Append(&be, sizeof(be));
}

void Buffer::AppendInt16(uint16_t v) {
  uint16_t be = htons(v);
  Append(&be, sizeof(be));
}

void Buffer::Truncate(size_t n) {
  if (n == 0) {
    read_index_ = write_index_ = reserved_prepend_size_;
  } else if (read_index_ + n < write_index_) {
    write_index_ = read_index_ + n;
  }
}

// An n equal to or above length() returns everything and resets; for example, asking for 10 of 6
// bytes gives a 6-byte slice.
Slice Buffer::Next(size_t n) {
  if (n < length()) {
    Slice s{data(), n};
    read_index_ += n;
    return s;
  }
  return NextAll();
}

Slice Buffer::NextAll() {
  Slice s{data(), length()};
  Reset();
  return s;
}

std::string Buffer::RetrieveAllAsString() { return NextAll().ToString(); }

void Buffer::grow(size_t n) {
  size_t readable = length();
  // Compacting suffices when the free space at both ends covers n plus the reserve. Example:
  // capacity 1032, read 508, write 1000, n 100 gives 32 + 508 = 540 ≥ 108, so the 492 readable
  // bytes move to offset 8.
  if (WritableBytes() + PrependableBytes() < n + reserved_prepend_size_) {
    size_t new_capacity = 2 * capacity_ + n;
    std::unique_ptr<char[]> bigger(new char[new_capacity]);
    memcpy(bigger.get() + reserved_prepend_size_, data(), readable);
    buffer_.swap(bigger);
    capacity_ = new_capacity;
  } else {
    memmove(buffer_.get() + reserved_prepend_size_, data(), readable);
  }
  read_index_ = reserved_prepend_size_;
  write_index_ = reserved_prepend_size_ + readable;
}

ssize_t Buffer::ReadFromFD(int fd, int* saved_errno) {
  char extra[65536];
  struct iovec vec[2];
  const size_t writable = WritableBytes();
  vec[0].iov_base = WriteBegin();
  vec[0].iov_len = writable;
  vec[1].iov_base = extra;
  vec[1].iov_len = sizeof(extra);
  // The stack block is left out when the buffer already has 64 KiB or more free.
  const int count = writable < sizeof(extra) ? 2 : 1;
  ssize_t n = sockets::ReadV(fd, vec, count);
  if (n < 0) {
    *saved_errno = errno;
  } else if (static_cast<size_t>(n) <= writable) {
    write_index_ += static_cast<size_t>(n);
  } else {
    // The free space is now full; the rest sits in the stack block, and Append grows the storage
    // for it.
    write_index_ = capacity_;
    Append(extra, static_cast<size_t>(n) - writable);
  }
  return n;
}

}  // namespace evnet
