#pragma once

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "evnet/duration.h"

struct evdns_base;
struct evdns_getaddrinfo_request;
struct addrinfo;  // evutil_addrinfo is addrinfo on POSIX

namespace evnet {

class EventLoop;
class TimerEventWatcher;

// Resolves one host name to IPv4 addresses with libevent's DNS, bounded by a
// time-out; reports once, on the loop thread, with an empty list on failure.
// Always held by shared ownership; an outstanding request keeps it alive.
class DNSResolver : public std::enable_shared_from_this<DNSResolver> {
 public:
  using Functor = std::function<void(const std::vector<struct in_addr>& addrs)>;

  // name_server: "ip:port" of the server to ask; empty takes the system's.
  DNSResolver(EventLoop* loop, const std::string& host, Duration timeout, const Functor& f,
              const std::string& name_server = std::string());
  ~DNSResolver();

  void Start();
  // No result is reported after Cancel.
  void Cancel();
  const std::string& host() const { return host_; }

 private:
  void AsyncDNSResolve();
  void AsyncWait();
  void OnTimeout();
  void OnCanceled();
  void ClearTimer();
  void OnResolved(int errcode, struct addrinfo* addr);
  void NotifyResolved();
  // The base must not be freed from inside its own callback: hand it to the loop.
  void ReleaseDnsBase();
  static void OnResolved(int errcode, struct addrinfo* addr, void* arg);

  EventLoop* loop_;
  struct evdns_base* dnsbase_ = nullptr;
  struct evdns_getaddrinfo_request* dns_req_ = nullptr;
  std::string host_;
  Duration timeout_;
  Functor functor_;
  std::unique_ptr<TimerEventWatcher> timer_;
  std::vector<struct in_addr> addrs_;
  std::string name_server_;
};

}  // namespace evnet
