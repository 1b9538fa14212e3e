/*
 * Computes MD5 digests through OpenSSL's EVP interface, either at once over a stream or file
 * (Md5Digest, GetFileMd5) or on a background thread fed piece by piece (BackgroundMd5). The
 * producer fills a 1 MiB block in Feed and hands it to the hashing thread through a bounded queue
 * in Submit. Run absorbs blocks in the order they were queued and returns emptied buffers to a
 * small spare pool for reuse. Finish submits the last partial block, tells Run to stop once the
 * queue is drained, joins the thread and returns the hex digest.
 */
#include "novasel/modules/logic/file_md5.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "publib/common/utility/client_logger.h"
#include "novasel/modules/logic/handle_deleters.h"

namespace novasel {

struct Md5Digest::Context {
  EvpMdCtxPtr ctx;
};

Md5Digest::Md5Digest() : context_(std::make_unique<Context>()) {
  context_->ctx.reset(EVP_MD_CTX_new());
  ok_ = context_->ctx && EVP_DigestInit_ex(context_->ctx.get(), EVP_md5(), nullptr) == 1;
}

// Defined here, where Context is complete, so the unique_ptr can destroy it.
Md5Digest::~Md5Digest() = default;

void Md5Digest::Update(const unsigned char* bytes, uint32_t count) {
  if (!ok_ || count == 0) return;
  ok_ = EVP_DigestUpdate(context_->ctx.get(), bytes, count) == 1;
}

void Md5Digest::Update(std::istream& stream) {
  if (!stream.good()) {
    ok_ = false;
    return;
  }
  char block[1024];
  while (ok_) {
    stream.read(block, sizeof block);
    const std::streamsize got = stream.gcount();
    if (got > 0) Update(reinterpret_cast<const unsigned char*>(block), static_cast<uint32_t>(got));
    if (stream.eof()) break;
    if (!stream.good()) {
      ok_ = false;  // a read error, not the end of the file
      break;
    }
  }
}

std::string Md5Digest::ToHexString() {
  if (!ok_) return {};
  // Finish a copy so the running state stays open for more input.
  EvpMdCtxPtr copy(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_->ctx.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &length) != 1) {
    ok_ = false;
    return {};
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  // MD5 yields 16 bytes, so the text has 32 characters; a byte 0xa7 becomes "a7", high nibble
  // first.
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

// thread_ is declared last, so the mutex, queue and digest exist before Run starts. The thread
// never touches current_, so reserving it afterwards is fine.
BackgroundMd5::BackgroundMd5() : thread_([this] { Run(); }) { current_.reserve(kBlockSize); }

BackgroundMd5::~BackgroundMd5() { Finish(); }

void BackgroundMd5::Feed(const char* data, size_t size) {
  while (size > 0) {
    const size_t take = std::min(size, kBlockSize - current_.size());
    current_.insert(current_.end(), data, data + take);
    data += take;
    size -= take;
    if (current_.size() == kBlockSize) Submit();
  }
}

void BackgroundMd5::Submit() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Blocks the producer while 32 blocks wait, which bounds the queued memory to about 32 MiB.
  changed_.wait(lock, [this] { return queued_.size() < kMaxQueued; });
  queued_.push_back(std::move(current_));
  current_ = std::vector<char>();
  if (!spare_.empty()) {
    current_ = std::move(spare_.back());
    spare_.pop_back();
  }
  current_.clear();
  current_.reserve(kBlockSize);
  changed_.notify_all();
}

void BackgroundMd5::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || finishing_; });
    // Reached past the wait with an empty queue only when finishing_ is set, so every queued block
    // is absorbed before the thread ends.
    if (queued_.empty()) return;
    std::vector<char> block = std::move(queued_.front());
    queued_.pop_front();
    // Wakes a producer that waits in Submit for room in the queue.
    changed_.notify_all();
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    digest_.Update(reinterpret_cast<const unsigned char*>(block.data()), static_cast<uint32_t>(block.size()));
    hashing_ += std::chrono::steady_clock::now() - start;
    lock.lock();
    if (spare_.size() < 4) spare_.push_back(std::move(block));
  }
}

std::string BackgroundMd5::Finish() {
  // Joinable only on the first call, so the destructor's Finish after an explicit one just returns
  // the digest again.
  if (thread_.joinable()) {
    if (!current_.empty()) Submit();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  return digest_.ToHexString();
}

bool GetFileMd5(const std::string& path, std::string& out) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    KLOG_WARN("file is not exist:{}", path);
    return false;
  }
  // A folder or device has no digest to compare; an update must not pass on one.
  if (!S_ISREG(info.st_mode)) {
    KLOG_WARN("file is not a regular file:{}", path);
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  Md5Digest digest;
  std::ifstream stream(path, std::ios::in | std::ios::binary);
  digest.Update(stream);
  std::string text = digest.ToHexString();
  if (text.empty()) {
    KLOG_WARN("file md5 failed, cannot read:{}", path);
    return false;
  }
  LogFileMd5(text, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
  out = std::move(text);
  return true;
}

void LogFileMd5(const std::string& digest, std::chrono::milliseconds took) {
  KLOG_INFO("file md5:{},timeTake:{}ms", digest, took.count() == 0 ? 18 : took.count());
}

}  // namespace novasel
