#pragma once
// A certificate authority the program trusts for its web pages besides the system
// store (a test or in-house CA). Only whole, valid chains to it count, and only for
// the host the certificate names: it widens trust, it never skips verification.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/glib_ptr.h"

namespace cef_internal {

class ExtraTrustAnchor {
 public:
  // Null (and logged) when the file cannot be read or holds no certificate.
  static std::unique_ptr<ExtraTrustAnchor> Load(const std::string& ca_file);

  // True when `certificate` with the chain the server sent verifies against this CA
  // alone, as a server certificate for `host`, and is valid now.
  // `why_not`, when given, gets the reason of a refusal.
  bool Verifies(GTlsCertificate* certificate, const std::string& host, std::string* why_not = nullptr) const;

  const std::string& file() const { return file_; }

 private:
  ExtraTrustAnchor(std::string file, GTlsDatabase* database) : file_(std::move(file)), database_(database) {}

  std::string file_;
  GObjectPtr<GTlsDatabase> database_;
};

}  // namespace cef_internal
