#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (or another loopback address: another site) for
// page tests: fixed routes, a route that never answers, and a record of every request's
// path and Cookie header. Given a certificate and its key (PEM files), it speaks HTTPS and
// counts the handshakes that failed (a client that refused the certificate).

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

class LoopbackHttpServer {
 public:
  struct Request {
    std::string path;
    std::string cookie;
  };

  LoopbackHttpServer();
  // HTTP on another loopback address ("127.0.0.2"): a site of its own for the engine.
  explicit LoopbackHttpServer(const std::string& loopback_address);
  LoopbackHttpServer(const std::string& cert_file, const std::string& key_file);
  ~LoopbackHttpServer();

  int port() const { return port_; }
  std::string Url(const std::string& path) const;
  std::string Origin() const;

  void AddPage(const std::string& path, const std::string& html);
  // Any body with its content type (pictures, downloads).
  void AddFile(const std::string& path, const std::string& body, const std::string& content_type);
  // A file the browser saves instead of showing (Content-Disposition: attachment).
  void AddAttachment(const std::string& path, const std::string& body, const std::string& file_name);
  // Requests to this path are held open until the server stops.
  void AddStalledPath(const std::string& path);
  // The next request to this path is held open until the server stops; those after it are
  // answered as ever.
  void StallNextRequest(const std::string& path);
  std::vector<Request> Requests() const;
  int FailedHandshakes() const { return failed_handshakes_; }

 private:
  void Start();
  static gboolean OnRun(GThreadedSocketService* service, GSocketConnection* connection,
                        GObject* source, gpointer self);
  void Serve(GSocketConnection* connection);

  std::string address_ = "127.0.0.1";
  GTlsCertificate* certificate_ = nullptr;  // HTTPS when set
  GSocketService* service_ = nullptr;
  int port_ = 0;
  mutable std::mutex mutex_;
  struct Content {
    std::string body;
    std::string type;
    std::string headers;  // extra header lines, each ending in CRLF
  };
  std::map<std::string, Content> pages_;
  std::vector<std::string> stalled_;
  std::vector<std::string> stalled_once_;
  std::vector<Request> requests_;
  std::set<GSocketConnection*> open_connections_;
  std::condition_variable connections_done_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> failed_handshakes_{0};
};

}  // namespace test_support
