#pragma once
// A server on 127.0.0.1 that accepts connections and never says a word on them (no TLS
// handshake, no answer): what a hung server looks like to a client. It runs on the test
// thread's GLib main context, so the test pumps it; it holds each connection until it goes.

#include <gio/gio.h>

#include <string>
#include <vector>

#include "platform/glib_ptr.h"

namespace cef_test {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port><path>"
  std::string HttpsUrl(const std::string& path) const;
  int Connections() const { return static_cast<int>(held_.size()); }

 private:
  static gboolean OnIncoming(GSocketService* service, GSocketConnection* connection, GObject*, gpointer self);

  GObjectPtr<GSocketService> service_;
  int port_ = 0;
  std::vector<GObjectPtr<GSocketConnection>> held_;
};

}  // namespace cef_test
