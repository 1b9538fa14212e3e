#include "cef/silent_server.h"

#include <gtest/gtest.h>

namespace cef_test {

SilentServer::SilentServer() : service_(g_socket_service_new()) {
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_from_string("127.0.0.1"));
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
  GSocketAddress* bound = nullptr;
  GError* raw_error = nullptr;
  const gboolean added =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &raw_error);
  GErrorPtr error(raw_error);
  GObjectPtr<GSocketAddress> held_bound(bound);
  EXPECT_TRUE(added) << (error ? error->message : "");
  if (bound) port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_signal_connect(service_.get(), "incoming", G_CALLBACK(OnIncoming), this);
  g_socket_service_start(service_.get());
}

SilentServer::~SilentServer() {
  g_signal_handlers_disconnect_by_data(service_.get(), this);
  g_socket_service_stop(service_.get());
  g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
  for (auto& connection : held_) g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
}

std::string SilentServer::HttpsUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

gboolean SilentServer::OnIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
  static_cast<SilentServer*>(self)->held_.push_back(RefObject(connection));
  return TRUE;
}

}  // namespace cef_test
