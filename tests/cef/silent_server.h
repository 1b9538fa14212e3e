#pragma once
// A server on 127.0.0.1 that accepts connections and never says a word on them (no TLS
// handshake, no answer): what a hung server looks like to a client. It runs on the test
// thread's GLib main context, so the test pumps it; it holds each connection until it goes.
// It can come round later: from a moment the test names, new connections are passed on to
// a real server behind it.

#include <gio/gio.h>

#include <functional>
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
  // Every connection taken, silent or passed on.
  int Connections() const { return static_cast<int>(held_.size() + passed_on_.size()); }
  // The connections that got no word.
  int SilentConnections() const { return static_cast<int>(held_.size()); }

  // A connection taken once `from_now` holds (asked as it comes in, on the test's thread)
  // is joined, both ways, to a new connection to 127.0.0.1:`port`; the ones taken before
  // stay silent. Deciding at each connection's arrival leaves no moment in which the test
  // would have to switch the server over between two of them.
  void AnswerThrough(int port, std::function<bool()> from_now);

 private:
  static gboolean OnIncoming(GSocketService* service, GSocketConnection* connection, GObject*, gpointer self);
  void PassOn(GSocketConnection* connection);

  GObjectPtr<GSocketService> service_;
  int port_ = 0;
  std::vector<GObjectPtr<GSocketConnection>> held_;
  int answer_port_ = 0;
  std::function<bool()> answer_from_;
  GObjectPtr<GCancellable> passing_on_{g_cancellable_new()};
  struct Joined {
    GObjectPtr<GSocketConnection> taken;
    GObjectPtr<GSocketConnection> onward;
  };
  std::vector<Joined> passed_on_;
};

}  // namespace cef_test
