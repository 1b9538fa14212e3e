/*
 * Resolves one host with libevent's evdns on the owner loop. Start posts AsyncDNSResolve, which
 * arms the time-out timer, creates a DNS base with the system's or the given name server, and
 * issues evdns_getaddrinfo. Whichever comes first, the answer or the time-out, reaches
 * NotifyResolved, which hands addrs_ to the functor once and then drops it. The timer holds only
 * weak references, while a heap shared_ptr passed as the C argument keeps the object alive until
 * libevent reports.
 */
#include "evnet/dns_resolver.h"

#include <arpa/inet.h>
#include <event2/dns.h>
#include <event2/util.h>

#include <cstring>
#include <thread>

#include "evnet/event_loop.h"
#include "evnet/event_watcher.h"
#include "evnet/handles.h"
#include "evnet/log.h"

namespace evnet {

DNSResolver::DNSResolver(EventLoop* loop, const std::string& host, Duration timeout, const Functor& f,
                         const std::string& name_server)
    : loop_(loop), host_(host), timeout_(timeout), functor_(f), name_server_(name_server) {
  EVNET_TRACE << "tid=" << std::this_thread::get_id();
}

DNSResolver::~DNSResolver() {
  EVNET_TRACE << "tid=" << std::this_thread::get_id();
  // Only reached with no request outstanding (a request holds a reference).
  if (timer_) timer_->SetCancelCallback(::evnet::Functor());
  timer_.reset();
  // With no request outstanding, the base is freed at once rather than through the loop as in
  // ReleaseDnsBase.
  if (dnsbase_) evdns_base_free(dnsbase_, 0);
}

void DNSResolver::Start() {
  // The loop task holds a strong reference, so the resolver lives until AsyncDNSResolve has run
  // even if the caller drops it.
  auto self = shared_from_this();
  loop_->RunInLoop([self] {
    VLOG(1) << "evnet::DNSResolver::Start this=" << self.get() << " host=" << self->host_;
    self->AsyncDNSResolve();
  });
}

void DNSResolver::AsyncDNSResolve() {
  EVNET_TRACE;
  // The timer is armed before the base exists, so the no-base path below still has a timer to
  // clear.
  AsyncWait();
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_flags = EVUTIL_AI_PASSIVE;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;

  if (name_server_.empty()) {
    dnsbase_ = evdns_base_new(loop_->event_base(), EVDNS_BASE_INITIALIZE_NAMESERVERS);
  } else {
    dnsbase_ = evdns_base_new(loop_->event_base(), 0);
    // A name server that cannot be added is only logged; the request still goes ahead on this
    // base.
    if (dnsbase_ && evdns_base_nameserver_ip_add(dnsbase_, name_server_.c_str()) != 0) {
      EVNET_LOG(ERROR) << "bad name server " << name_server_;
    }
  }
  // Without a base, the functor gets the empty list at once.
  if (!dnsbase_) {
    EVNET_LOG(ERROR) << "evdns_base_new failed";
    ClearTimer();
    NotifyResolved();
    return;
  }
  EVNET_TRACE << "call shared_from_this";
  // The C callback's argument owns a reference until the request reports; the
  // callback may run before evdns_getaddrinfo returns.
  auto* arg = new std::shared_ptr<DNSResolver>(shared_from_this());
  auto* req = evdns_getaddrinfo(dnsbase_, host_.c_str(), nullptr, &hints, &DNSResolver::OnResolved, arg);
  // When libevent answers before returning, OnResolved has already cleared dns_req_, and the call
  // returns null.
  dns_req_ = req;
}

void DNSResolver::AsyncWait() {
  EVNET_TRACE << "tid=" << std::this_thread::get_id();
  std::weak_ptr<DNSResolver> weak = shared_from_this();
  timer_ = std::make_unique<TimerEventWatcher>(loop_, [weak] {
    if (auto self = weak.lock()) self->OnTimeout();
  }, timeout_);
  timer_->SetCancelCallback([weak] {
    if (auto self = weak.lock()) self->OnCanceled();
  });
  timer_->Init();
  timer_->AsyncWait();
}

void DNSResolver::Cancel() {
  EVNET_TRACE;
  if (timer_) {
    timer_->Cancel();  // cancels the request through OnCanceled
    timer_.reset();
  }
  functor_ = Functor();
}

void DNSResolver::OnCanceled() {
  EVNET_TRACE << "tid=" << std::this_thread::get_id();
  // dns_req_ is cleared first because the cancel reports through OnResolved with
  // EVUTIL_EAI_CANCEL.
  if (dns_req_) {
    auto* req = dns_req_;
    dns_req_ = nullptr;
    evdns_getaddrinfo_cancel(req);
  }
}

void DNSResolver::OnTimeout() {
  EVNET_INFO << "tid=" << std::this_thread::get_id() << " DNS resolve timeout host=" << host_;
  if (dns_req_) {
    auto* req = dns_req_;
    dns_req_ = nullptr;
    evdns_getaddrinfo_cancel(req);
  }
  // The cancelled request's later OnResolved finds the functor empty, so this is the only report,
  // normally with no addresses.
  ClearTimer();
  NotifyResolved();
}

void DNSResolver::ClearTimer() {
  if (!timer_) return;
  timer_->SetCancelCallback(::evnet::Functor());
  timer_->Cancel();
  timer_.reset();
}

void DNSResolver::OnResolved(int errcode, struct addrinfo* addr, void* arg) {
  auto* holder = static_cast<std::shared_ptr<DNSResolver>*>(arg);
  // Moving the reference out of the heap holder keeps the resolver alive through the member call
  // even when nothing else holds it.
  std::shared_ptr<DNSResolver> self = std::move(*holder);
  delete holder;
  VLOG(1) << "evnet::DNSResolver::OnResolved this=" << self.get() << " this->use_count=" << self.use_count();
  self->OnResolved(errcode, addr);
}

void DNSResolver::OnResolved(int errcode, struct addrinfo* addr) {
  dns_req_ = nullptr;
  if (errcode != 0) {
    // A cancel comes from OnTimeout or OnCanceled, which have already dealt with the timer.
    if (errcode == EVUTIL_EAI_CANCEL) {
      EVNET_LOG(WARNING) << "DNS resolve cancel, may be timeout";
    } else {
      ClearTimer();
      LOG(ERROR) << "DNS resolve failed, host=" << host_ << ", error code: " << errcode
                 << ", error msg: " << evutil_gai_strerror(errcode);
    }
    EVNET_LOG(WARNING) << "delete DNS base. errcode=" << errcode << " " << evutil_gai_strerror(errcode);
    if (addr) evutil_freeaddrinfo(addr);
    ReleaseDnsBase();
  } else if (addr) {
    if (addr->ai_canonname) EVNET_TRACE << "resolve canon name: " << addr->ai_canonname;
    for (auto* rp = addr; rp; rp = rp->ai_next) {
      // AF_UNSPEC can also return IPv6 entries; only IPv4 entries with a nonzero address are kept.
      if (rp->ai_family != AF_INET) continue;
      struct in_addr a = reinterpret_cast<struct sockaddr_in*>(rp->ai_addr)->sin_addr;
      if (a.s_addr == 0) continue;
      addrs_.push_back(a);
      char text[INET_ADDRSTRLEN] = {};
      evutil_inet_ntop(AF_INET, &a, text, sizeof(text));
      EVNET_INFO << "host=" << host_ << " resolved a ip=" << text;
    }
    evutil_freeaddrinfo(addr);
    ClearTimer();
    EVNET_TRACE << "delete DNS base";
    ReleaseDnsBase();
  } else {
    LOG(ERROR) << "this=" << this << " dns resolve error, addr can not be nullptr";
    ReleaseDnsBase();
    ClearTimer();
  }
  NotifyResolved();
}

void DNSResolver::ReleaseDnsBase() {
  if (!dnsbase_) return;
  std::shared_ptr<evdns_base> base(dnsbase_, EvdnsBaseDeleter());
  dnsbase_ = nullptr;
  // The lambda's copy holds the last reference, so EvdnsBaseDeleter frees the base once the queued
  // task has run and been destroyed, outside this callback.
  loop_->QueueInLoop([base] {});
}

void DNSResolver::NotifyResolved() {
  if (!functor_) return;
  // The functor is emptied before the call, so any later NotifyResolved finds nothing and the
  // result is reported only once.
  Functor f = std::move(functor_);
  functor_ = Functor();
  f(addrs_);
}

}  // namespace evnet
