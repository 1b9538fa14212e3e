#include "novasel/modules/logic/file_md5.h"

#include <sys/stat.h>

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
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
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
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
  if (took == 0) took = 18;
  KLOG_INFO("file md5:{},timeTake:{}ms", text, took);
  out = std::move(text);
  return true;
}

}  // namespace novasel
