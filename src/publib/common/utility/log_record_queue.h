#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace util {

// Log records waiting for the writer thread: bytes in arrival order, in chunks of 1 MiB
// (a larger record gets a chunk of its own), so a burst never moves what is queued.
// Written chunks are kept for reuse, up to kSpareChunks: a burst that outruns the writer
// then writes into memory that is already mapped instead of faulting in fresh pages for
// every record; TakeSpares() lets the owner give them back once the burst is over. Not
// thread-safe: its owner's lock guards it.
class LogRecordQueue {
 public:
  static constexpr size_t kChunkBytes = 1u << 20;
  static constexpr size_t kSpareChunks = 16;
  // What is kept once logging is quiet again.
  static constexpr size_t kQuietSpareChunks = 1;

  struct Chunk {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
    size_t used = 0;
  };

  // Room for n bytes at the end of the queue.
  char* Append(size_t n);
  bool empty() const { return chunks_.empty(); }
  // Moves every queued chunk to the end of *out and leaves the queue empty.
  void TakeAll(std::vector<Chunk>* out);
  // Keeps up to kSpareChunks standard chunks of *chunks for later appends; the others are
  // left in *chunks, to be freed outside the lock.
  void Recycle(std::vector<Chunk>* chunks);
  // Moves the spare chunks beyond kQuietSpareChunks to *out, to be freed outside the lock.
  void TakeSpares(std::vector<Chunk>* out);

 private:
  std::vector<Chunk> chunks_;
  std::vector<Chunk> spare_;
};

}  // namespace util
