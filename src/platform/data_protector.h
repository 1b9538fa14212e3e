#pragma once

#include <optional>
#include <string>

namespace platform {

// Protects small secrets at rest with a key that belongs to the user: AES-256-GCM
// under a random 32-byte key kept in a file of mode 0600, created on first use.
// A protected value is the base64 text of: version byte, 12-byte nonce, ciphertext,
// 16-byte tag (the version byte is authenticated too).
class DataProtector {
 public:
  // The user's key: UserConfigDirectory() + "/protect.key".
  static DataProtector ForCurrentUser();

  explicit DataProtector(std::string key_file);

  // The protected text, or nullopt when the key cannot be read or created.
  std::optional<std::string> Protect(const std::string& plain) const;

  // The original text, or nullopt for anything that does not decrypt with this key:
  // another key, an edited or truncated value, text that is not base64. The key file
  // is never created here (no key means nothing can decrypt).
  std::optional<std::string> Unprotect(const std::string& protected_text) const;

  const std::string& key_file() const { return key_file_; }

 private:
  std::string key_file_;
};

}  // namespace platform
