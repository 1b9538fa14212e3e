/*
 * Makes an EC P-256 certificate authority and server certificates in memory with OpenSSL and
 * writes them as PEM files. The unique_ptr aliases free each OpenSSL object, and Check turns any
 * failed call into std::runtime_error, which WriteCert and EnsureSharedServerCertificates turn
 * into false or std::nullopt while IssueServer lets it through. TestCA keeps its key, self-signed
 * certificate and lifetime in Impl, so every certificate it issues is signed with that key and
 * gets the same lifetime. EnsureSharedServerCertificates makes parallel processes take turns
 * through flock on a lock file, and makes everything anew once the stamp or the CA file is six
 * hours old.
 */
#include "support/test_ca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace test_support {
namespace {

struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
struct ExtFree { void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); } };
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, ExtFree>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "EVP_EC_gen");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names issuer and subject so that "hash" can be computed from the subject's public
  // key and "keyid:always" can copy the issuer's subject key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  Check(ext != nullptr, "X509V3_EXT_conf_nid");
  Check(X509_add_ext(cert, ext.get(), -1) == 1, "X509_add_ext");
}

CertPtr NewCert(EVP_PKEY* key, const std::string& common_name, X509_NAME* issuer_name, std::chrono::hours lifetime) {
  CertPtr cert(X509_new());
  Check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  // Clearing the top bit keeps the random 128-bit serial below 2^127, so it stays positive and its
  // DER encoding fits in 16 bytes.
  unsigned char serial[16];
  RAND_bytes(serial, sizeof(serial));
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof(serial), nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from an hour ago, so a verifier whose clock lags a little still accepts it; notAfter is
  // now plus the lifetime, e.g. 24 hours gives 86400 seconds.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(lifetime.count()) * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  // With no issuer name the certificate names itself as issuer, which is what the self-signed CA
  // needs.
  X509_set_issuer_name(cert.get(), issuer_name ? issuer_name : name);
  return cert;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  Check(f != nullptr, "fopen");
  Check(std::fwrite(text.data(), 1, text.size(), f.get()) == text.size(), "fwrite");
}

// The data points into the BIO's own buffer, so it is copied into the string before the caller
// frees the BIO.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len));
}

std::string CertToPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  return BioText(bio.get());
}

std::string KeyToPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  return BioText(bio.get());
}

}  // namespace

// Holds the CA's key for signing and its certificate for issuer names and key identifiers; the
// lifetime is reused for every issued certificate.
struct TestCA::Impl {
  KeyPtr key;
  CertPtr cert;
  std::chrono::hours lifetime;
};

TestCA::TestCA(const std::string& common_name, std::chrono::hours lifetime) : impl_(std::make_unique<Impl>()) {
  impl_->lifetime = lifetime;
  impl_->key = NewKey();
  impl_->cert = NewCert(impl_->key.get(), common_name, nullptr, lifetime);
  X509* c = impl_->cert.get();
  // Every extension goes in before X509_sign, since the signature covers them; the subject key
  // identifier added here is what "keyid:always" copies in IssueServer.
  AddExtension(c, c, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(c, c, NID_subject_key_identifier, "hash");
  Check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "X509_sign (CA)");
}

TestCA::~TestCA() = default;

std::string TestCA::CertPem() const { return CertToPem(impl_->cert.get()); }

// Check failures become false here instead of an exception.
bool TestCA::WriteCert(const std::string& path) const {
  try {
    WriteFile(path, CertPem());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

PemFiles TestCA::IssueServer(const std::string& dir, const std::string& base_name,
                             const std::vector<std::string>& dns_names,
                             const std::vector<std::string>& ip_addresses) const {
  KeyPtr key = NewKey();
  std::string cn = !dns_names.empty() ? dns_names.front() : (!ip_addresses.empty() ? ip_addresses.front() : base_name);
  CertPtr cert = NewCert(key.get(), cn, X509_get_subject_name(impl_->cert.get()), impl_->lifetime);
  X509* c = cert.get();
  X509* issuer = impl_->cert.get();
  AddExtension(c, issuer, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(c, issuer, NID_ext_key_usage, "serverAuth");
  AddExtension(c, issuer, NID_authority_key_identifier, "keyid:always");
  std::string san;
  for (const auto& n : dns_names) san += (san.empty() ? "" : ",") + std::string("DNS:") + n;
  for (const auto& ip : ip_addresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  if (!san.empty()) AddExtension(c, issuer, NID_subject_alt_name, san);
  Check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "X509_sign (server)");

  PemFiles files{dir + "/" + base_name + ".crt", dir + "/" + base_name + ".key"};
  WriteFile(files.cert, CertToPem(c));
  WriteFile(files.key, KeyToPem(key.get()));
  return files;
}

namespace {

// True when the file exists and was modified less than 21600 seconds ago.
bool FreshFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && std::time(nullptr) - st.st_mtime < 6 * 3600;
}

}  // namespace

std::optional<PemFiles> EnsureSharedServerCertificates(const std::string& dir, const std::string& name) {
  // A trailing slash is added only when missing: "/a" and "/a/" both give "/a/", while "" stays
  // empty so the paths are relative to the current folder.
  const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  const std::string certs = folder + name;
  const std::string stamp = certs + "/complete";
  const std::string ca_file = folder + "serverca.pem";
  // flock blocks until the process holding the lock closes it, so only one process at a time
  // checks and rebuilds the files.
  const int lock = ::open((certs + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock < 0) return std::nullopt;
  ::flock(lock, LOCK_EX);
  bool ok = true;
  if (!FreshFile(stamp) || !FreshFile(ca_file)) {
    ::mkdir(certs.c_str(), 0755);
    try {
      TestCA ca;
      ca.IssueServer(certs, "server", {"localhost"}, {"127.0.0.1"});
      // The certificate is written beside the CA file and renamed over it, so a reader never sees
      // it half written.
      const std::string tmp = ca_file + ".tmp";
      ok = ca.WriteCert(tmp) && ::rename(tmp.c_str(), ca_file.c_str()) == 0;
    } catch (const std::exception&) {
      ok = false;
    }
    if (ok) {
      // The stamp is touched only after both writes succeeded, so a failed attempt is retried by
      // the next call.
      if (FILE* f = std::fopen(stamp.c_str(), "w")) std::fclose(f);
    }
  }
  ::close(lock);
  if (!ok) return std::nullopt;
  // The paths are returned whether the files were just made or still fresh from an earlier
  // process.
  return PemFiles{certs + "/server.crt", certs + "/server.key"};
}

}  // namespace test_support
