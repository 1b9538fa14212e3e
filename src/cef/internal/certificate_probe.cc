#include "cef/internal/certificate_probe.h"

namespace cef_internal {

// What the asynchronous calls share; each holds it, so it outlives a cancelled probe.
struct CertificateProbe::Attempt {
  std::string host;
  std::shared_ptr<const ExtraTrustAnchor> anchor;
  Done done;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  GObjectPtr<GSocketClient> client{g_socket_client_new()};
  GObjectPtr<GTlsCertificate> vouched;
  bool seen = false;
  std::string why_not;

  // The handshake asks whether to accept a certificate the system store does not vouch
  // for: the anchor decides, and the answer is kept.
  static gboolean OnAcceptCertificate(GTlsConnection*, GTlsCertificate* certificate, GTlsCertificateFlags,
                                      gpointer data) {
    auto* self = static_cast<Attempt*>(data);
    self->seen = true;
    if (self->anchor->Verifies(certificate, self->host, &self->why_not)) {
      self->vouched = RefObject(certificate);
      return TRUE;
    }
    return FALSE;
  }

  static void OnClientEvent(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                            gpointer data) {
    if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING && G_IS_TLS_CLIENT_CONNECTION(connection)) {
      g_signal_connect(connection, "accept-certificate", G_CALLBACK(OnAcceptCertificate), data);
    }
  }

  static void OnConnected(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Attempt>> held(static_cast<std::shared_ptr<Attempt>*>(data));
    Attempt& self = **held;
    GError* raw_error = nullptr;
    GObjectPtr<GSocketConnection> connection(
        g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, &raw_error));
    GErrorPtr error(raw_error);
    if (connection) {
      g_signal_handlers_disconnect_by_data(connection.get(), held->get());
      // Only the certificate was wanted: the connection ends without a request. The close
      // holds its own reference until it is done.
      g_io_stream_close_async(G_IO_STREAM(connection.get()), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
    }
    if (g_cancellable_is_cancelled(self.cancellable.get())) return;
    Answer answer;
    answer.vouched = self.vouched.get();
    // A handshake that needed no question went through on the system store's word.
    answer.seen = self.seen || connection;
    answer.why_not = self.why_not;
    if (!answer.vouched && answer.why_not.empty()) {
      answer.why_not = error ? error->message : "the system store vouches for it";
    }
    Done done = std::move(self.done);
    if (done) done(answer);
  }
};

CertificateProbe::CertificateProbe(const std::string& host, int port, std::shared_ptr<const ExtraTrustAnchor> anchor,
                                   unsigned timeout_seconds, Done done)
    : attempt_(std::make_shared<Attempt>()) {
  attempt_->host = host;
  attempt_->anchor = std::move(anchor);
  attempt_->done = std::move(done);
  GSocketClient* client = attempt_->client.get();
  g_socket_client_set_tls(client, TRUE);
  g_socket_client_set_timeout(client, timeout_seconds);
  g_signal_connect(client, "event", G_CALLBACK(Attempt::OnClientEvent), attempt_.get());
  g_socket_client_connect_to_host_async(client, host.c_str(), static_cast<guint16>(port),
                                        attempt_->cancellable.get(), Attempt::OnConnected,
                                        new std::shared_ptr<Attempt>(attempt_));
}

CertificateProbe::~CertificateProbe() {
  g_cancellable_cancel(attempt_->cancellable.get());
  attempt_->done = nullptr;
}

}  // namespace cef_internal
