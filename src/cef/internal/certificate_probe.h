#pragma once
// Asks a server for its certificate before any page of it loads: a TLS handshake from the
// UI process, asynchronous on the UI thread's GLib main loop, that ends as soon as the
// certificate is known. A certificate the extra trust anchor vouches for, for the host it
// was asked for, is the answer; anything else (no connection, another CA, another name, no
// answer in time) answers nothing. One deadline covers the whole probe: the name lookup,
// the connection and the handshake. Made and used on the engine's UI thread only
// (checked).

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "cef/internal/extra_trust_anchor.h"
#include "cef/internal/thread_check.h"
#include "platform/glib_ptr.h"

namespace cef_internal {

class CertificateProbe {
 public:
  struct Answer {
    // The certificate the anchor vouches for; null for any other outcome.
    GTlsCertificate* vouched = nullptr;
    // The server showed a certificate (vouched for by the anchor, the system store, or
    // nobody); false when there was no handshake to speak of (no connection, a time-out).
    bool seen = false;
    std::string why_not;  // why nothing was vouched for
  };
  // Runs once; never once the probe is gone.
  using Done = std::function<void(const Answer& answer)>;

  // Connects to host:port at once (`host` a name or an address without brackets); `done`
  // runs on the main loop when the handshake is over or when `deadline` has passed since
  // now, whichever comes first.
  CertificateProbe(const std::string& host, int port, std::shared_ptr<const ExtraTrustAnchor> anchor,
                   std::chrono::milliseconds deadline, Done done);
  // Cancels a probe still under way.
  ~CertificateProbe();
  CertificateProbe(const CertificateProbe&) = delete;
  CertificateProbe& operator=(const CertificateProbe&) = delete;

 private:
  struct Attempt;
  ThreadChecker thread_checker_;
  std::shared_ptr<Attempt> attempt_;
};

}  // namespace cef_internal
