#pragma once
// Asks a server for its certificate before any page of it loads: a TLS handshake from the
// UI process, asynchronous on the UI thread's GLib main loop, that ends as soon as the
// certificate is known. A certificate the extra trust anchor vouches for, for the host it
// was asked for, is the answer; anything else (no connection, another CA, another name)
// answers nothing. Engine UI thread only.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "cef/internal/extra_trust_anchor.h"
#include "platform/glib_ptr.h"

namespace cef_internal {

class CertificateProbe {
 public:
  // `vouched` is null when the server showed no certificate the anchor vouches for;
  // `why_not` says why then. Not called once the probe is gone.
  using Done = std::function<void(GTlsCertificate* vouched, const std::string& why_not)>;

  // Connects to host:port at once (`host` a name or an address without brackets); `done` runs on the main loop when the handshake is over
  // or `timeout_seconds` without progress have passed.
  CertificateProbe(const std::string& host, int port, std::shared_ptr<const ExtraTrustAnchor> anchor,
                   unsigned timeout_seconds, Done done);
  // Cancels a probe still under way.
  ~CertificateProbe();
  CertificateProbe(const CertificateProbe&) = delete;
  CertificateProbe& operator=(const CertificateProbe&) = delete;

 private:
  struct Attempt;
  std::shared_ptr<Attempt> attempt_;
};

}  // namespace cef_internal
