// MD5 of a file as 32 lowercase hexadecimal characters.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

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

// Computes the digest of the regular file at `path` (UTF-8). On false the file is
// missing, not a regular file or unreadable, and `out` is left as it was.
bool GetFileMd5(const std::string& path, std::string& out);

}  // namespace novasel
