#include "cef/silent_server.h"

#include <gtest/gtest.h>

namespace cef_test {

SilentServer::SilentServer() : service_(g_socket_service_new()) {
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_from_string("127.0.0.1"));
  // Port 0 lets the system pick a free port; `bound` receives the address actually bound, and
  // port_ is read from it. If adding fails, port_ stays 0.
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
  GSocketAddress* bound = nullptr;
  GError* raw_error = nullptr;
  const gboolean added =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &raw_error);
  // Wrapping the error and the bound address releases both on every path.
  GErrorPtr error(raw_error);
  GObjectPtr<GSocketAddress> held_bound(bound);
  EXPECT_TRUE(added) << (error ? error->message : "");
  if (bound) port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_signal_connect(service_.get(), "incoming", G_CALLBACK(OnIncoming), this);
  g_socket_service_start(service_.get());
}

SilentServer::~SilentServer() {
  // The handler is disconnected first, so no connection arriving during teardown reaches a
  // half-destroyed object.
  g_signal_handlers_disconnect_by_data(service_.get(), this);
  g_socket_service_stop(service_.get());
  g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
  for (auto& connection : held_) g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
  // A joined pair has its copying under way: the sockets are closed under it, and the
  // copying ends on its own with an error.
  g_cancellable_cancel(passing_on_.get());
  for (auto& joined : passed_on_) {
    g_socket_close(g_socket_connection_get_socket(joined.taken.get()), nullptr);
    g_socket_close(g_socket_connection_get_socket(joined.onward.get()), nullptr);
  }
}

std::string SilentServer::HttpsUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void SilentServer::AnswerThrough(int port, std::function<bool()> from_now) {
  answer_port_ = port;
  answer_from_ = std::move(from_now);
}

gboolean SilentServer::OnIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* self = static_cast<SilentServer*>(data);
  // The predicate is asked anew for each connection. Without AnswerThrough, every connection is
  // held.
  if (self->answer_from_ && self->answer_from_()) {
    self->PassOn(connection);
  } else {
    self->held_.push_back(RefObject(connection));
  }
  return TRUE;
}

void SilentServer::PassOn(GSocketConnection* connection) {
  // The connect below is synchronous and blocks the test thread until it succeeds or fails. The
  // proxy is turned off so the connection goes straight to the loopback port.
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  g_socket_client_set_enable_proxy(client.get(), FALSE);
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_from_string("127.0.0.1"));
  GObjectPtr<GSocketAddress> behind(g_inet_socket_address_new(loopback.get(), static_cast<guint16>(answer_port_)));
  GError* raw_error = nullptr;
  GObjectPtr<GSocketConnection> onward(
      g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(behind.get()), nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!onward) {
    ADD_FAILURE() << "the server behind does not take connections: " << (error ? error->message : "");
    // A refused onward connection is held silently instead, so it still counts in Connections().
    held_.push_back(RefObject(connection));
    return;
  }
  // Whichever side ends first ends both.
  g_io_stream_splice_async(G_IO_STREAM(connection), G_IO_STREAM(onward.get()),
                           static_cast<GIOStreamSpliceFlags>(G_IO_STREAM_SPLICE_CLOSE_STREAM1 |
                                                             G_IO_STREAM_SPLICE_CLOSE_STREAM2),
                           G_PRIORITY_DEFAULT, passing_on_.get(), nullptr, nullptr);
  // Keeping both ends lets the destructor close their sockets beneath a splice that is still
  // running.
  passed_on_.push_back({RefObject(connection), std::move(onward)});
}

}  // namespace cef_test
