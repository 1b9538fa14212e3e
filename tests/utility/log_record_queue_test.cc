#include "publib/common/utility/log_record_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

using util::LogRecordQueue;

// Records keep their order and bytes across chunks; a record larger than a chunk gets
// one of its own; written chunks come back as the memory of later records, up to the
// spare limit, and all but a few are given back when asked.
TEST(LogRecordQueue, ChunksCarryRecordsInOrderAndAreReusedUpToTheLimit) {
  LogRecordQueue queue;
  const size_t record = 1000;
  const size_t records = (LogRecordQueue::kSpareChunks + 4) * (LogRecordQueue::kChunkBytes / record);
  for (size_t i = 0; i < records; ++i) std::memset(queue.Append(record), static_cast<int>(i % 251), record);
  std::memset(queue.Append(LogRecordQueue::kChunkBytes + 1), 7, LogRecordQueue::kChunkBytes + 1);

  std::vector<LogRecordQueue::Chunk> taken;
  queue.TakeAll(&taken);
  EXPECT_TRUE(queue.empty());
  size_t seen = 0;
  for (const LogRecordQueue::Chunk& chunk : taken) {
    if (chunk.capacity > LogRecordQueue::kChunkBytes) {
      EXPECT_EQ(chunk.used, LogRecordQueue::kChunkBytes + 1);
      continue;
    }
    for (size_t at = 0; at + record <= chunk.used; at += record, ++seen) {
      ASSERT_EQ(static_cast<unsigned char>(chunk.data[at]), seen % 251);
      ASSERT_EQ(static_cast<unsigned char>(chunk.data[at + record - 1]), seen % 251);
    }
  }
  EXPECT_EQ(seen, records);

  std::set<const char*> written;
  for (const LogRecordQueue::Chunk& chunk : taken) written.insert(chunk.data.get());
  queue.Recycle(&taken);
  EXPECT_EQ(taken.size(), written.size() - LogRecordQueue::kSpareChunks);  // left to be freed

  // The next records go into kept memory.
  std::set<const char*> reused;
  for (size_t i = 0; i < LogRecordQueue::kSpareChunks; ++i) {
    const char* at = queue.Append(LogRecordQueue::kChunkBytes);
    EXPECT_EQ(written.count(at), 1u);
    reused.insert(at);
  }
  EXPECT_EQ(reused.size(), LogRecordQueue::kSpareChunks);

  std::vector<LogRecordQueue::Chunk> again;
  queue.TakeAll(&again);
  queue.Recycle(&again);
  std::vector<LogRecordQueue::Chunk> released;
  queue.TakeSpares(&released);
  EXPECT_EQ(released.size(), LogRecordQueue::kSpareChunks - LogRecordQueue::kQuietSpareChunks);
}

}  // namespace
