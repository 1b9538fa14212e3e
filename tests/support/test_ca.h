// A certificate authority made at run time for TLS tests: its certificate, and
// server certificates for given DNS names and IP addresses signed by it, all
// written as PEM files. Nothing of real value, nothing committed.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct PemFiles {
  std::string cert;  // path of the certificate (PEM)
  std::string key;   // path of its private key (PEM, unencrypted)
};

class TestCA {
 public:
  // A self-signed CA with a fresh key pair (EC P-256), valid from now for `lifetime`, as are
  // the certificates it issues.
  explicit TestCA(const std::string& common_name = "Kelvora Test CA",
                  std::chrono::hours lifetime = std::chrono::hours(24));
  ~TestCA();
  TestCA(const TestCA&) = delete;
  TestCA& operator=(const TestCA&) = delete;

  // Writes the CA certificate to path; false when it cannot be written.
  bool WriteCert(const std::string& path) const;
  std::string CertPem() const;

  // A server certificate signed by this CA whose subject alternative names are
  // the given DNS names and IP addresses (text, IPv4 or IPv6); its certificate
  // and key are written as <dir>/<base_name>.crt and <dir>/<base_name>.key.
  // Throws std::runtime_error on failure (tests only).
  PemFiles IssueServer(const std::string& dir, const std::string& base_name,
                       const std::vector<std::string>& dns_names,
                       const std::vector<std::string>& ip_addresses = {}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A test CA written as "serverca.pem" into `dir` (the folder of the program that loads the
// messaging library) and a server certificate for localhost and 127.0.0.1 signed by it, in
// <dir>/<name>/server.{crt,key}. Made once and shared for hours by test processes running
// in parallel (guarded by a lock file in `dir`); std::nullopt when it cannot be made.
std::optional<PemFiles> EnsureSharedServerCertificates(const std::string& dir, const std::string& name);

}  // namespace test_support
