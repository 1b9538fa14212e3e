/*
 * Hashes the password's bytes with SHA-1 and spells the 20-byte digest as lowercase hex, high
 * nibble first, so each byte gives two characters.
 */
#include "client/form/password_digest.h"

#include <openssl/sha.h>

std::string PasswordDigest(const std::string& password_utf8) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(password_utf8.data()), password_utf8.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * SHA_DIGEST_LENGTH);
  for (unsigned char byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}
