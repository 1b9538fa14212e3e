/*
 * Encrypts and decrypts small secrets with AES-256-GCM under a per-user key file. Protect reads
 * the key or creates it once, builds a blob of version, nonce, ciphertext and tag, and encodes it
 * as base64. Unprotect decodes it, checks its length and version, reads the key, and lets the tag
 * check decide. The version byte goes in as additional authenticated data, so changing it makes
 * decryption fail.
 */
#include "platform/data_protector.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/durable_file.h"
#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using Key = std::array<unsigned char, kKeySize>;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

std::optional<Key> ReadKey(const std::string& path) {
  std::optional<std::string> contents = ReadWholeFile(path);
  // Any size other than 32 bytes counts as no key, so a truncated or padded file is never used as
  // one.
  if (!contents || contents->size() != kKeySize) return std::nullopt;
  Key key{};
  std::copy(contents->begin(), contents->end(), key.begin());
  return key;
}

// Creates the key file once, through the durable steps: the new key is written and
// synced under a temporary name, then linked into place with its folder synced, so a
// racing process either wins with a complete key or reads the complete key of the
// winner, and a key that protected a stored password is still there after a power loss.
std::optional<Key> ReadOrCreateKey(const std::string& path) {
  if (std::optional<Key> key = ReadKey(path)) return key;
  if (FileExists(path)) return std::nullopt;  // a damaged key is kept for inspection, never replaced

  std::string directory = path.substr(0, path.rfind('/'));
  if (!MakeDirectories(directory, 0700)) return std::nullopt;

  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;

  std::string temp = path + ".new.XXXXXX";
  {
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return std::nullopt;
    // The key is fsynced and closed before it gets its real name, so that name never points at a
    // partly written key; any failure removes the temporary file.
    const bool written = WriteAll(fd.get(), reinterpret_cast<const char*>(key.data()), key.size()) &&
                         ::fsync(fd.get()) == 0 && fd.Close();
    if (!written) {
      ::unlink(temp.c_str());
      return std::nullopt;
    }
  }
  if (LinkNewFileDurably(temp, path)) return key;
  // EEXIST means another process linked its key first; that key is read and used, so both
  // processes encrypt under the same key.
  if (errno == EEXIST) return ReadKey(path);
  return std::nullopt;
}

std::string EncodeBase64(const std::vector<unsigned char>& bytes) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes; a 34-byte blob gives 4*12 = 48 characters in a buffer of 49, cut back to the returned
  // 48.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                               static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::optional<std::vector<unsigned char>> DecodeBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  for (char c : text) {
    bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                 c == '/' || c == '=';
    if (!valid) return std::nullopt;
  }
  std::vector<unsigned char> bytes(text.size() / 4 * 3);
  int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock counts padded positions as zero bytes, so one byte is dropped per '='; 48
  // characters ending in '==' decode to 36 bytes, cut to 34.
  size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  bytes.resize(static_cast<size_t>(length) - padding);
  return bytes;
}

}  // namespace

DataProtector DataProtector::ForCurrentUser() { return DataProtector(UserConfigDirectory() + "/protect.key"); }

DataProtector::DataProtector(std::string key_file) : key_file_(std::move(key_file)) {}

std::optional<std::string> DataProtector::Protect(const std::string& plain) const {
  std::optional<Key> key = ReadOrCreateKey(key_file_);
  if (!key) return std::nullopt;

  // Layout: 1 version byte, 12 nonce bytes, the ciphertext (as long as the plain text under GCM)
  // and 16 tag bytes; the pointers below index into this one buffer.
  std::vector<unsigned char> blob(1 + kNonceSize + plain.size() + kTagSize);
  blob[0] = kVersion;
  unsigned char* nonce = blob.data() + 1;
  unsigned char* cipher_text = nonce + kNonceSize;
  unsigned char* tag = cipher_text + plain.size();
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return std::nullopt;

  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  // An update with null output feeds the version byte as additional authenticated data; the
  // ciphertext goes straight into the blob, and GCM's Final adds no bytes, so the tag follows the
  // ciphertext exactly.
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, blob.data(), 1) != 1 ||
      EVP_EncryptUpdate(context.get(), cipher_text, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), cipher_text + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
    return std::nullopt;
  }
  return EncodeBase64(blob);
}

std::optional<std::string> DataProtector::Unprotect(const std::string& protected_text) const {
  std::optional<std::vector<unsigned char>> blob = DecodeBase64(protected_text);
  // 29 bytes is the smallest valid blob, the one for empty text; a shorter blob or another version
  // byte is refused before the key is read.
  if (!blob || blob->size() < 1 + kNonceSize + kTagSize || (*blob)[0] != kVersion) return std::nullopt;
  std::optional<Key> key = ReadKey(key_file_);
  if (!key) return std::nullopt;

  const unsigned char* nonce = blob->data() + 1;
  const unsigned char* cipher_text = nonce + kNonceSize;
  size_t cipher_size = blob->size() - 1 - kNonceSize - kTagSize;
  std::vector<unsigned char> tag(cipher_text + cipher_size, cipher_text + cipher_size + kTagSize);
  std::string plain(cipher_size, '\0');

  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  // The tag is set before Final, which compares it; a wrong key, a changed byte or a changed
  // version byte makes Final fail, and the plain text already written is dropped with the nullopt.
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length, blob->data(), 1) != 1 ||
      EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, cipher_text,
                        static_cast<int>(cipher_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &length) != 1) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace platform
