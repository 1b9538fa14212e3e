/*
 * Runs the process's one messaging session on an event-loop thread. The first login builds the TLS
 * client and starts the loop; from then on, connection events, packet cutting, login answers,
 * heartbeats and pushes all run as loop callbacks. A login request goes out whenever the
 * connection is up without a login, and the heartbeat timer closes a connection that stayed silent
 * too long so the transport reconnects. Received packets go first through the handlers_ table,
 * which passes pushes and read notifications to the registered IMsg, then through a switch.
 * stopLoopThread ends the loop once, from shutdown, the destructor or process exit.
 */
#include "quorlin/jov/core/client.h"

#include <chrono>
#include <thread>

#include "evnet/buffer.h"
#include "evnet/duration.h"
#include "evnet/event_loop.h"
#include "evnet/event_loop_thread.h"
#include "evnet/ssl_tcp_client.h"
#include "evnet/ssl_tcp_conn.h"
#include "quorlin/jov/core/imsg.h"
#include "quorlin/jov/core/log.h"
#include "quorlin/jov/core/packet_framer.h"
#include "quorlin/jov/pb/im.basedefine.pb.h"
#include "quorlin/jov/pb/im.login.pb.h"
#include "quorlin/jov/pb/im.other.pb.h"

namespace jov {
namespace core {

namespace {

constexpr uint16_t kCmdLoginReq = IM::BaseDefine::CID_LOGIN_REQ_USERLOGIN;
constexpr uint16_t kCmdLoginRes = IM::BaseDefine::CID_LOGIN_RES_USERLOGIN;
constexpr uint16_t kCmdLogoutReq = IM::BaseDefine::CID_LOGIN_REQ_LOGINOUT;
constexpr uint16_t kCmdPush = IM::BaseDefine::CID_MSG_DATA_PUSH;
constexpr uint16_t kCmdReadNotify = IM::BaseDefine::CID_MSG_DATA_PUSH_READ_NOTIFY;
constexpr uint16_t kCmdHeartbeat = IM::BaseDefine::CID_OTHER_HEARTBEAT;
constexpr uint32_t kClientType = IM::BaseDefine::CLIENT_TYPE_SAAS_PC_WIN;
constexpr uint32_t kDomainSaas = IM::BaseDefine::DOMAIN_TYPE_SAAS;

// Stops the loop thread before the library's other process-wide objects (the logger
// above all) are destroyed at exit: it is built by the first login, after them.
class LoopThreadStopper {
 public:
  explicit LoopThreadStopper(std::function<void()> stop) : stop_(std::move(stop)) {}
  // Runs at static destruction. Because the object is built during the first login, after the
  // logger, it is destroyed before the logger.
  ~LoopThreadStopper() { stop_(); }
  LoopThreadStopper(const LoopThreadStopper&) = delete;
  LoopThreadStopper& operator=(const LoopThreadStopper&) = delete;

 private:
  std::function<void()> stop_;
};

}  // namespace

Client* Client::getInstance() {
  static Client client;
  return &client;
}

Client::Client()
    : loopThread_(std::make_unique<evnet::EventLoopThread>()),
      connStatus_(kConnStatusNone),
      loginStatus_(kLoginStatusLoggedOut),
      loginError_(false),
      lastHeartbeat_(0),
      clientType_(kClientType),
      msgPushHandler_(nullptr),
      seq_(0),
      timing_(SessionTiming::Current()),
      loopStopped_(false),
      sessionStarted_(false) {
  // Both commands go through onHandleMsg, which reads the registered IMsg on every packet, so a
  // handler set after construction is still reached.
  handlers_[kCmdPush] = [this](const IMHeader& header, evnet::Buffer* buf) { onHandleMsg(header, buf); };
  handlers_[kCmdReadNotify] = [this](const IMHeader& header, evnet::Buffer* buf) { onHandleMsg(header, buf); };
}

Client::~Client() {
  stopLoopThread();
  // The TLS client goes while its (stopped) loop still exists; then the loop thread.
  tcpClient_.reset();
  loopThread_.reset();
}

void Client::shutdown() { stopLoopThread(); }

evnet::SSLTCPClient* Client::startedClient() const {
  // The acquire load pairs with the release store in startSession, so a thread that sees true also
  // sees the constructed tcpClient_.
  return sessionStarted_.load(std::memory_order_acquire) ? tcpClient_.get() : nullptr;
}

void Client::stopLoopThread() {
  // exchange lets only the first call go on. It also marks a never-started client as stopped, so a
  // later login returns at once.
  if (loopStopped_.exchange(true)) return;
  if (!startedClient()) return;  // never started
  if (loopThread_->loop()->IsInLoopThread()) {
    // exit() from one of our callbacks: the thread cannot join itself.
    loopThread_->Stop(false);
    return;
  }
  // From any other thread the stop waits for the loop thread to finish, so no callback runs after
  // this returns.
  loopThread_->Stop(true);
}

int64_t Client::monotonicMillis() {
  // steady_clock is unaffected by wall-clock changes, so silence intervals stay correct when the
  // system time is set.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Client::login(const jov::model::UserAccount& account, const jov::model::MsgServerInfo& server,
                   const LoginResultCallback& loginResultCallback, const AuxCallback& auxCallback) {
  JOV_LOG_INFO("user_id={},app_id={},domainId={},ip={},port={}", account.user_id, account.app_id, account.domainId,
               server.ip, server.port);
  if (loopStopped_) return;  // shut down
  // The state a session starts from, set by the thread that owns it at the time.
  auto setStartState = [this, account, server, loginResultCallback, auxCallback] {
    // Connecting is set before Connect so the first status event starts from a known state.
    // loginError_ is cleared so an earlier refused login no longer blocks a new login.
    connStatus_ = kConnStatusConnecting;
    loginResultCallback_ = loginResultCallback;
    auxCallback_ = auxCallback;
    loginError_ = false;
    account_ = account;
    server_ = server;
  };
  if (startedClient()) {
    // The loop thread owns the session state by now: hand the new values over to it.
    loopThread_->loop()->RunInLoop([this, setStartState] {
      setStartState();
      tcpClient_->Connect();
    });
    return;
  }
  // The first login: no loop thread runs yet, so this thread sets the state before it starts.
  setStartState();
  // startSession reads server_ to form the address, so the state must be set first.
  startSession();
  tcpClient_->Connect();
}

// The static stopper is built only on the first call. Local statics die in reverse order of
// construction, so the stopper stops the loop before statics built earlier are destroyed.
void Client::startSession() {
  // Built after the logger (the log line above), so destroyed before it.
  static LoopThreadStopper stopper([this] { stopLoopThread(); });
  (void)stopper;

  const std::string address = server_.ip + ":" + std::to_string(server_.port);
  tcpClient_ = std::make_unique<evnet::SSLTCPClient>(loopThread_->loop(), address, "tcp_client");
  tcpClient_->set_reconnect_interval(evnet::Duration(timing_.reconnect_seconds));
  tcpClient_->set_connecting_timeout(evnet::Duration(timing_.connect_timeout_seconds));
  tcpClient_->SetConnectionCallback(
      [this](const std::shared_ptr<evnet::SSLTCPConn>& conn) { onConnectionStatusChanged(conn); });
  tcpClient_->SetMessageCallback(
      [this](const std::shared_ptr<evnet::SSLTCPConn>& conn, evnet::Buffer* buf) { onMessage(conn, buf); });
  sessionStarted_.store(true, std::memory_order_release);
  loopThread_->Start(true);
  // The timer runs whether or not the login has succeeded; onHeartBeatTimerProc checks the status
  // itself.
  loopThread_->loop()->RunEvery(evnet::Duration(timing_.heartbeat_seconds), [this] { onHeartBeatTimerProc(); });
}

void Client::logout() {
  evnet::SSLTCPClient* client = startedClient();
  if (!client) {
    // Before the first login there is no connection to close; only the status is reset.
    connStatus_ = kConnStatusNone;
    return;
  }
  // The account and the session state belong to the loop thread: the request is built
  // and sent there, ahead of the disconnect queued below.
  auto sendLogoutRequest = [this] {
    // Runs on the loop thread, where isLogin reads the same state that the connection callbacks
    // write; when not logged in, nothing is sent.
    if (!isLogin()) return;
    loginStatus_ = kLoginStatusLoggedOut;
    IM::Login::IMLogoutReq req;
    req.set_user_id(account_.user_id);
    req.set_app_id(clientType_);
    req.set_domain_id(kDomainSaas);
    send(kCmdLogoutReq, req);
  };
  evnet::EventLoop* loop = loopThread_->loop();
  if (loop->IsInLoopThread()) {
    sendLogoutRequest();
  } else {
    loop->QueueInLoop(sendLogoutRequest);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // lets the request leave
  client->Disconnect();
  connStatus_ = kConnStatusNone;
}

void Client::setConnectionCallback(const ConnectionCallback& callback) { connectionCallback_ = callback; }

void Client::setClientVersion(std::string version) { clientVersion_ = std::move(version); }

void Client::setMsgPushCb(IMsg* handler) { msgPushHandler_ = handler; }

LoginStatus Client::loginStatus() const { return loginStatus_; }

ConnectStatus Client::connStatus() const { return connStatus_; }

// The atomic increment wraps: after 65535 the next number is 0.
uint16_t Client::getSeq() { return static_cast<uint16_t>(++seq_); }

bool Client::isLogin() const {
  // Both must hold, so a logged-in status alone does not count while the connection is not up.
  return loginStatus_ == kLoginStatusLoggedIn && connStatus_ == kConnStatusConnected;
}

int32_t Client::send(uint16_t cmd_id, const google::protobuf::MessageLite& message) {
  JOV_LOG_DEBUG("cmd_id={},bodyLen={}", cmd_id, message.ByteSizeLong());
  const uint16_t seq = getSeq();
  evnet::Buffer packet(kHeaderLength + message.ByteSizeLong(), evnet::Buffer::kCheapPrependSize);
  FramePacket(cmd_id, seq, message, &packet);
  std::shared_ptr<evnet::SSLTCPConn> conn;
  evnet::SSLTCPClient* client = startedClient();
  // The connection is taken only while the status says connected and the client exists; otherwise
  // the framed packet is dropped and -1 returned.
  if (connStatus_ == kConnStatusConnected && client) conn = client->conn();
  if (!conn) {
    JOV_LOG_WARN("connection disconnect");
    return -1;
  }
  conn->Send(&packet);
  return static_cast<int32_t>(packet.length());
}

int32_t Client::sendRaw(const char* data, const int32_t& len) { return 0; }

void Client::sendLoginRequest() {
  loginStatus_ = kLoginStatusLoggingIn;
  // The silence limit also covers a login answer that never comes.
  lastHeartbeat_ = monotonicMillis();
  IM::Login::IMLoginReq req;
  req.set_user_id(account_.user_id);
  req.set_app_id(kClientType);
  req.set_domain_id(kDomainSaas);
  req.set_token(account_.token);
  req.set_user_status(IM::BaseDefine::USER_STATUS_ONLINE);
  req.set_client_version(clientVersion_);
  send(kCmdLoginReq, req);
}

void Client::onConnectionStatusChanged(const std::shared_ptr<evnet::SSLTCPConn>& conn) {
  // After a refused login, every connection event schedules a disconnect one second later instead
  // of logging in again; only a new login clears loginError_.
  if (loginError_) {
    JOV_LOG_INFO("login error,disconnct");
    loopThread_->loop()->RunAfter(evnet::Duration(1.0), [this] { tcpClient_->Disconnect(); });
    return;
  }
  const bool sessionLost = loginStatus_ == kLoginStatusLoggedIn && connStatus_ != kConnStatusConnected;
  if (conn->IsConnecting() || conn->IsConnected()) {
    connStatus_ = kConnStatusConnected;
  } else if (conn->IsDisconnected()) {
    connStatus_ = kConnStatusDisconnected;
    loginStatus_ = kLoginStatusLoggedOut;
  } else if (conn->IsDisconnecting()) {
    connStatus_ = kConnStatusDisconnecting;
    loginStatus_ = kLoginStatusLoggedOut;
  } else {
    connStatus_ = kConnStatusNone;
  }
  const bool upWithoutLogin = connStatus_ == kConnStatusConnected && loginStatus_ != kLoginStatusLoggedIn;
  // For example, after a drop the disconnect event set logged-out, so the next connected event
  // finds upWithoutLogin true and sends a fresh login request.
  if (sessionLost || upWithoutLogin) {
    if (sessionLost) JOV_LOG_INFO("connect lose,reconnect and relogin...");
    sendLoginRequest();
  }
  const ConnectStatus status = connStatus_;
  JOV_LOG_INFO("connection status={}", static_cast<int32_t>(status));
  if (connectionCallback_) connectionCallback_(status);
}

void Client::onMessage(const std::shared_ptr<evnet::SSLTCPConn>& conn, evnet::Buffer* buf) {
  JOV_LOG_DEBUG("remoteIp={},dataLen={}", conn->remote_addr(), buf->length());
  // The lambda is called for each packet CutPackets cuts from buf; result reports whether the
  // stream could not be cut.
  const CutResult result = CutPackets(buf, [this, &conn](const IMHeader& header, evnet::Buffer* body) {
    // A packet after a close we asked for is not handled any more.
    if (conn->IsConnected()) onHandleData(header, body);
  });
  if (result.broken) {
    // Lengths at or above kMaxPacketLength are logged as too large, anything else as malformed;
    // both cases close the connection.
    if (result.broken_length >= kMaxPacketLength) {
      JOV_LOG_WARN("to large packet,len={}", result.broken_length);
    } else {
      JOV_LOG_WARN("bad packet,len={}", result.broken_length);
    }
    // The stream cannot be cut any more: start over on a new connection, which logs in again.
    conn->Close();
  }
}

void Client::onHandleData(const IMHeader& header, evnet::Buffer* buf) {
  JOV_LOG_DEBUG("cmd={},seq={},len={}", header.command_id, header.seq_num, header.length);
  // Entries in handlers_ win over the switch below, so a command present in both goes only to its
  // table entry.
  auto it = handlers_.find(header.command_id);
  if (it != handlers_.end() && it->second) {
    it->second(header, buf);
    return;
  }
  switch (header.command_id) {
    case kCmdLoginRes:
      onHandleAuthRsp(header, buf);
      break;
    case kCmdHeartbeat:
      onHandleHeartbeat(header, buf);
      break;
    default:
      JOV_LOG_INFO("unknown cmd={}", header.command_id);
      break;
  }
}

void Client::onHandleAuthRsp(const IMHeader& header, evnet::Buffer* buf) {
  IM::Login::IMLoginRes res;
  if (!ParseBody(header, buf, &res)) {
    JOV_LOG_INFO("prase pb error.");
    return;
  }
  JOV_LOG_INFO("result_code={},result_string={}", static_cast<int>(res.result_code()), res.result_string());
  // On a refusal the disconnect is queued and loginError_ is set, so the connection event it
  // causes disconnects again instead of sending another login.
  if (res.result_code() != IM::BaseDefine::REFUSE_REASON_NONE) {
    JOV_LOG_INFO("login error,disconnect");
    // Queued: the connection's input buffer is still being cut.
    loopThread_->loop()->QueueInLoop([this] { tcpClient_->Disconnect(); });
    loginStatus_ = kLoginStatusLoggedOut;
    loginError_ = true;
  } else {
    loginStatus_ = kLoginStatusLoggedIn;
    lastHeartbeat_ = monotonicMillis();
  }
  if (loginResultCallback_) loginResultCallback_(static_cast<uint32_t>(res.result_code()), res.result_string());
}

void Client::onHandleHeartbeat(const IMHeader& header, evnet::Buffer* buf) {
  IM::Other::IMHeartBeat heartbeat;
  if (!ParseBody(header, buf, &heartbeat)) {
    JOV_LOG_INFO("prase pb error.");
    return;
  }
  // Any well-formed heartbeat from the server counts as life and restarts the silence interval.
  lastHeartbeat_ = monotonicMillis();
  JOV_LOG_DEBUG("recv heartbeat,time={}", lastHeartbeat_);
}

void Client::onHandleMsg(const IMHeader& header, evnet::Buffer* buf) {
  JOV_LOG_DEBUG("cmd={},callback", header.command_id);
  IMsg* handler = msgPushHandler_;
  if (!handler) return;
  if (header.command_id == kCmdPush) {
    handler->onHandleSysMsgPush(header, buf);
  } else if (header.command_id == kCmdReadNotify) {
    handler->onHandleSysMsgReadNotify(header, buf);
  }
}

void Client::onHeartBeatTimerProc() {
  const LoginStatus login = loginStatus_;
  if (login == kLoginStatusLoggedOut) return;
  const int64_t now = monotonicMillis();
  // For example, silence_limit_seconds 30 gives 30000 ms: a last heartbeat at 100000 and now at
  // 130001 is a timeout. This also applies while logging in, timed from the login request.
  if (now - lastHeartbeat_ > static_cast<int64_t>(timing_.silence_limit_seconds * 1000.0)) {
    JOV_LOG_WARN("heartbeat timeout...");
    // The server fell silent: drop this connection; the transport reconnects and the
    // new connection logs in again.
    if (auto conn = tcpClient_->conn()) conn->Close();
    return;
  }
  // While logging in, only the timeout is checked; heartbeats are sent only after a successful
  // login.
  if (login == kLoginStatusLoggedIn) {
    JOV_LOG_DEBUG("heartbeat at:{}", now);
    IM::Other::IMHeartBeat heartbeat;
    send(kCmdHeartbeat, heartbeat);
  }
}

}  // namespace core
}  // namespace jov
