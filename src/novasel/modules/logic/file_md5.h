// MD5 of a file as 32 lowercase hexadecimal characters.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace novasel {

// Running MD5 over OpenSSL's EVP interface; ToHexString may be called at any point
// and further input may follow it.
class Md5Digest {
 public:
  Md5Digest();
  ~Md5Digest();
  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;

  // False once the digest engine failed; every later call then fails too.
  bool ok() const { return ok_; }
  void Update(const unsigned char* bytes, uint32_t count);
  // Reads the stream to its end in 1024-byte blocks. A stream that ends with a read
  // error (rather than at its end) makes the digest fail.
  void Update(std::istream& stream);
  // The digest of everything absorbed so far; empty when the digest failed.
  std::string ToHexString();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool ok_ = false;
};

// The digest of a stream of bytes computed on a thread of its own, so hashing runs
// beside whatever produces the bytes (the download) instead of after it. Feed copies
// the bytes into blocks; the hashing thread absorbs them in order. One producer.
class BackgroundMd5 {
 public:
  BackgroundMd5();
  ~BackgroundMd5();
  BackgroundMd5(const BackgroundMd5&) = delete;
  BackgroundMd5& operator=(const BackgroundMd5&) = delete;

  void Feed(const char* data, size_t size);
  // Waits for every fed byte and returns the digest; empty when hashing failed.
  std::string Finish();
  // The time the hashing thread spent absorbing bytes (not waiting for them).
  std::chrono::milliseconds hashingTime() const { return std::chrono::duration_cast<std::chrono::milliseconds>(hashing_); }

 private:
  void Run();
  void Submit();

  static constexpr size_t kBlockSize = 1u << 20;
  static constexpr size_t kMaxQueued = 32;
  Md5Digest digest_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> queued_;
  std::vector<std::vector<char>> spare_;
  std::vector<char> current_;
  bool finishing_ = false;
  std::chrono::steady_clock::duration hashing_{};  // written by the hashing thread until Finish joins it
  std::thread thread_;
};

// Computes the digest of the regular file at `path` (UTF-8). On false the file is
// missing, not a regular file or unreadable, and `out` is left as it was.
bool GetFileMd5(const std::string& path, std::string& out);

// The digest's log line, "file md5:<digest>,timeTake:<ms>ms"; a time below one
// millisecond is reported as 18 ms, as the updater always has.
void LogFileMd5(const std::string& digest, std::chrono::milliseconds took);

}  // namespace novasel
