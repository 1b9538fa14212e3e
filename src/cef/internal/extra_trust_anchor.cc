/*
 * Loads one CA file into a GIO TLS file database and checks a server's chain for a given host name
 * against that database only.
 */
#include "cef/internal/extra_trust_anchor.h"

#include "cef/internal/cef_log.h"

namespace cef_internal {

std::unique_ptr<ExtraTrustAnchor> ExtraTrustAnchor::Load(const std::string& ca_file) {
  GError* raw_error = nullptr;
  GTlsDatabase* database = g_tls_file_database_new(ca_file.c_str(), &raw_error);
  // The error is wrapped at once so that it is freed on both paths; the log falls back to a fixed
  // text when GIO set no error.
  GErrorPtr error(raw_error);
  if (!database) {
    CEF_LOG_ERROR("CA file {} not used for pages: {}", ca_file, error ? error->message : "unreadable");
    return nullptr;
  }
  return std::unique_ptr<ExtraTrustAnchor>(new ExtraTrustAnchor(ca_file, database));
}

bool ExtraTrustAnchor::Verifies(GTlsCertificate* certificate, const std::string& host,
                                std::string* why_not) const {
  if (!certificate || host.empty()) return false;
  // The port plays no part in the name check.
  GObjectPtr<GSocketConnectable> identity(g_network_address_new(host.c_str(), 443));
  GError* raw_error = nullptr;
  GTlsCertificateFlags problems = g_tls_database_verify_chain(
      database_.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
      nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  // Either a GError or any nonzero certificate flag refuses the chain; the flags go into the
  // reason in hex, e.g. "flags 0x2" with no message when no error was set.
  if (error || problems != 0) {
    if (why_not) {
      *why_not = fmt::format("not accepted by {} (flags {:#x}{}{})", file_, static_cast<unsigned>(problems),
                             error ? ": " : "", error ? error->message : "");
    }
    return false;
  }
  return true;
}

}  // namespace cef_internal
