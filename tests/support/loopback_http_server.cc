/*
 * Serves fixed routes over HTTP or, with a certificate, HTTPS on a loopback port that the system
 * picks. The threaded service runs OnRun for each connection on one of up to 16 worker threads;
 * OnRun records the connection in open_connections_, serves one request after another through
 * Serve, and then removes the connection. mutex_ guards the routes, the stall lists, the request
 * record and the connection set, which the test thread and the workers share. The destructor uses
 * stopping_ and that set to wait until every handler has returned.
 */
#include "support/loopback_http_server.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace test_support {

LoopbackHttpServer::LoopbackHttpServer(const std::string& cert_file, const std::string& key_file) {
  GError* error = nullptr;
  certificate_ = g_tls_certificate_new_from_files(cert_file.c_str(), key_file.c_str(), &error);
  // A certificate that fails to load leaves certificate_ null, so the server still starts but
  // speaks plain HTTP, and Origin says http.
  if (!certificate_) {
    g_warning("test server certificate not loaded: %s", error->message);
    g_error_free(error);
  }
  Start();
}

LoopbackHttpServer::LoopbackHttpServer() { Start(); }

LoopbackHttpServer::LoopbackHttpServer(const std::string& loopback_address) : address_(loopback_address) { Start(); }

void LoopbackHttpServer::Start() {
  service_ = g_threaded_socket_service_new(16);
  GInetAddress* loopback = g_inet_address_new_from_string(address_.c_str());
  // Port 0 lets the system pick a free port; the port it chose is read back from `effective`.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* effective = nullptr;
  g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                G_SOCKET_PROTOCOL_TCP, nullptr, &effective, nullptr);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
  g_object_unref(effective);
  g_object_unref(address);
  g_object_unref(loopback);
  g_signal_connect(service_, "run", G_CALLBACK(OnRun), this);
  g_socket_service_start(service_);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Set first, so that OnRun turns away new connections and running handlers see it between
  // requests.
  stopping_ = true;
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  // Kept-alive connections are cut so that every handler returns before the server goes.
  std::unique_lock<std::mutex> lock(mutex_);
  for (GSocketConnection* connection : open_connections_) {
    // Shutting down both directions makes a handler that is blocked reading the next request fail
    // that read and return.
    g_socket_shutdown(g_socket_connection_get_socket(connection), TRUE, TRUE, nullptr);
  }
  // A stalled handler checks stopping_ every 20 ms, so it also leaves; the predicate holds once
  // OnRun has erased the last connection.
  connections_done_.wait(lock, [this] { return open_connections_.empty(); });
  lock.unlock();
  // Released only after every handler has returned, since the handlers use this object.
  g_object_unref(service_);
  if (certificate_) g_object_unref(certificate_);
}

std::string LoopbackHttpServer::Url(const std::string& path) const { return Origin() + path; }

std::string LoopbackHttpServer::Origin() const {
  return std::string(certificate_ ? "https" : "http") + "://" + address_ + ":" + std::to_string(port_);
}

void LoopbackHttpServer::AddPage(const std::string& path, const std::string& html) {
  AddFile(path, html, "text/html; charset=utf-8");
}

void LoopbackHttpServer::AddFile(const std::string& path, const std::string& body, const std::string& content_type) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Adding to a path that already has a route replaces it; an empty headers string adds no header
  // lines.
  pages_[path] = Content{body, content_type, std::string()};
}

void LoopbackHttpServer::AddAttachment(const std::string& path, const std::string& body, const std::string& file_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Example: file_name a.txt gives the header line Content-Disposition: attachment;
  // filename="a.txt", followed by CRLF.
  pages_[path] = Content{body, "application/octet-stream",
                         "Content-Disposition: attachment; filename=\"" + file_name + "\"\r\n"};
}

void LoopbackHttpServer::AddStalledPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  stalled_.push_back(path);
}

void LoopbackHttpServer::StallNextRequest(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each request erases only one entry, so a path added twice stalls its next two requests.
  stalled_once_.push_back(path);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy taken under the mutex, so the test can read it while the workers append.
  return requests_;
}

gboolean LoopbackHttpServer::OnRun(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                                   gpointer data) {
  auto* self = static_cast<LoopbackHttpServer*>(data);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    // A connection that arrives after the destructor began is not served, and it never enters the
    // set the destructor waits on.
    if (self->stopping_) return TRUE;
    self->open_connections_.insert(connection);
  }
  self->Serve(connection);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->open_connections_.erase(connection);
  // Notified after every erase; the destructor's predicate passes only once the set is empty.
  self->connections_done_.notify_all();
  return TRUE;
}

void LoopbackHttpServer::Serve(GSocketConnection* connection) {
  GIOStream* stream = G_IO_STREAM(connection);
  GIOStream* tls = nullptr;
  if (certificate_) {
    tls = g_tls_server_connection_new(stream, certificate_, nullptr);
    // A client that refuses the certificate ends the connection here.
    if (!tls || !g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, nullptr)) {
      if (tls) g_object_unref(tls);
      // Counted without the mutex because failed_handshakes_ is atomic.
      ++failed_handshakes_;
      return;
    }
    stream = tls;
  }
  GInputStream* input = g_io_stream_get_input_stream(stream);
  GOutputStream* output = g_io_stream_get_output_stream(stream);
  GDataInputStream* lines = g_data_input_stream_new(input);
  // read_line returns each line without its CRLF, so the blank line that ends the headers comes
  // back as an empty string.
  g_data_input_stream_set_newline_type(lines, G_DATA_STREAM_NEWLINE_TYPE_CR_LF);
  // This way, releasing the reader at the end does not close the connection's input stream.
  g_filter_input_stream_set_close_base_stream(G_FILTER_INPUT_STREAM(lines), FALSE);

  // Keep-alive: one request after another on the same connection.
  while (!stopping_) {
    gchar* request_line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    // Null once the client has closed the connection or the destructor has shut it down, which
    // ends the loop.
    if (!request_line) break;
    std::string line = request_line;
    g_free(request_line);
    Request request;
    size_t first = line.find(' ');
    size_t second = line.find(' ', first + 1);
    // Example: "GET /a?b=1 HTTP/1.1" gives first 3 and second 10, so the path is "/a?b=1"; a line
    // without two spaces ends the connection.
    if (first == std::string::npos || second == std::string::npos) break;
    request.path = line.substr(first + 1, second - first - 1);
    for (;;) {
      gchar* header = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
      if (!header) break;
      std::string text = header;
      g_free(header);
      if (text.empty()) break;
      // Matched without regard to case; only the last Cookie header is kept, with its leading
      // spaces removed.
      if (g_ascii_strncasecmp(text.c_str(), "Cookie:", 7) == 0) {
        std::string value = text.substr(7);
        value.erase(0, value.find_first_not_of(' '));
        request.cookie = value;
      }
    }
    std::string body;
    std::string type = "text/html; charset=utf-8";
    std::string headers;
    bool found = false;
    bool stalled = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Every parsed request is recorded, including those that stall or get a 404.
      requests_.push_back(request);
      // The query is cut off before the lookups, so /a?b=1 matches a route or stall entry added as
      // /a.
      std::string path = request.path.substr(0, request.path.find('?'));
      stalled = std::find(stalled_.begin(), stalled_.end(), path) != stalled_.end();
      auto once = std::find(stalled_once_.begin(), stalled_once_.end(), path);
      if (once != stalled_once_.end()) {
        stalled_once_.erase(once);
        stalled = true;
      }
      auto it = pages_.find(path);
      if (it != pages_.end()) {
        body = it->second.body;
        type = it->second.type;
        headers = it->second.headers;
        found = true;
      }
    }
    // A stalled request gets no answer: the handler waits for stopping_ and then ends the
    // connection instead of reading more.
    if (stalled) {
      while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      break;
    }
    if (!found) body = "<html><head><title>not found</title></head><body>not found</body></html>";
    // Content-Length tells the client where the body ends on a kept-alive connection, and no-store
    // tells it not to cache, so repeated loads reach the server again.
    std::string response = std::string(found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                           "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nCache-Control: no-store\r\n" + headers + "\r\n" + body;
    // A failed write (the client is gone or the connection was shut down) ends the connection.
    if (!g_output_stream_write_all(output, response.data(), response.size(), nullptr, nullptr, nullptr)) break;
  }
  g_object_unref(lines);
  if (tls) {
    // The TLS session is closed before its wrapper is released.
    g_io_stream_close(tls, nullptr, nullptr);
    g_object_unref(tls);
  }
}

}  // namespace test_support
