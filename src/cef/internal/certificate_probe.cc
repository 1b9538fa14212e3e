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
  GSourceHandle deadline;
  std::chrono::milliseconds deadline_length{0};
  bool seen = false;
  std::string why_not;

  // Answers once: the first of the handshake's end and the deadline.
  void Finish(Answer answer) {
    deadline.Remove();
    Done call = std::move(done);
    done = nullptr;
    if (call) call(answer);
  }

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

  static gboolean OnDeadline(gpointer data) {
    auto* self = static_cast<Attempt*>(data);
    self->deadline.Expired();
    // The connection attempt ends; its callback finds the probe answered.
    g_cancellable_cancel(self->cancellable.get());
    Answer answer;
    answer.why_not = "no answer within " + std::to_string(self->deadline_length.count()) + " ms";
    self->Finish(answer);
    return G_SOURCE_REMOVE;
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
    self.Finish(answer);
  }
};

CertificateProbe::CertificateProbe(const std::string& host, int port, std::shared_ptr<const ExtraTrustAnchor> anchor,
                                   std::chrono::milliseconds deadline, Done done)
    : attempt_(std::make_shared<Attempt>()) {
  attempt_->host = host;
  attempt_->anchor = std::move(anchor);
  attempt_->done = std::move(done);
  attempt_->deadline_length = deadline;
  // The socket client's own time-out is for each step; the probe's deadline is for all.
  attempt_->deadline.Reset(
      g_timeout_add(static_cast<guint>(deadline.count()), Attempt::OnDeadline, attempt_.get()));
  GSocketClient* client = attempt_->client.get();
  g_socket_client_set_tls(client, TRUE);
  g_signal_connect(client, "event", G_CALLBACK(Attempt::OnClientEvent), attempt_.get());
  g_socket_client_connect_to_host_async(client, host.c_str(), static_cast<guint16>(port),
                                        attempt_->cancellable.get(), Attempt::OnConnected,
                                        new std::shared_ptr<Attempt>(attempt_));
}

CertificateProbe::~CertificateProbe() {
  CEF_CHECK_THREAD(thread_checker_);
  attempt_->done = nullptr;
  attempt_->deadline.Remove();
  g_cancellable_cancel(attempt_->cancellable.get());
}

}  // namespace cef_internal
