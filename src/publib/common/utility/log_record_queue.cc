/*
 * Keeps log bytes as a list of chunks. Append carves space at the tail of the last chunk, and
 * TakeAll hands the whole list to the caller. Recycle returns standard chunks to a spare pool,
 * which Append draws from first, and TakeSpares shrinks that pool.
 */
#include "publib/common/utility/log_record_queue.h"

#include <algorithm>

namespace util {

namespace {
// Left uninitialised: every byte is written before it is read.
std::unique_ptr<char[]> Bytes(size_t n) { return std::unique_ptr<char[]>(new char[n]); }
}  // namespace

char* LogRecordQueue::Append(size_t n) {
  // A new chunk starts when the tail cannot hold all n bytes. For example, a 1 MiB chunk with 900
  // KiB used and n = 200 KiB leaves its last 124 KiB unused.
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < n) {
    if (n <= kChunkBytes && !spare_.empty()) {
      chunks_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    } else {
      Chunk chunk;
      chunk.capacity = std::max(n, kChunkBytes);
      chunk.data = Bytes(chunk.capacity);
      chunks_.push_back(std::move(chunk));
    }
  }
  Chunk& last = chunks_.back();
  char* at = last.data.get() + last.used;
  last.used += n;
  return at;
}

void LogRecordQueue::TakeAll(std::vector<Chunk>* out) {
  for (Chunk& chunk : chunks_) out->push_back(std::move(chunk));
  chunks_.clear();
}

void LogRecordQueue::Recycle(std::vector<Chunk>* chunks) {
  std::vector<Chunk> left;
  for (Chunk& chunk : *chunks) {
    if (chunk.capacity == kChunkBytes && spare_.size() < kSpareChunks) {
      chunk.used = 0;
      spare_.push_back(std::move(chunk));
    } else {
      left.push_back(std::move(chunk));
    }
  }
  chunks->swap(left);
}

void LogRecordQueue::TakeSpares(std::vector<Chunk>* out) {
  while (spare_.size() > kQuietSpareChunks) {
    out->push_back(std::move(spare_.back()));
    spare_.pop_back();
  }
}

}  // namespace util
