#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "quorlin/jov/core/export.h"
#include "quorlin/jov/core/im_header.h"
#include "quorlin/jov/core/models.h"
#include "quorlin/jov/core/noncopyable.h"
#include "quorlin/jov/core/session_timing.h"

namespace evnet {
class Buffer;
class EventLoopThread;
class SSLTCPClient;
class SSLTCPConn;
}  // namespace evnet

namespace google {
namespace protobuf {
class MessageLite;
}
}  // namespace google

namespace jov {
namespace core {

class IMsg;

enum ConnectStatus : int32_t {
  kConnStatusNone = 0,
  kConnStatusConnecting = 1,
  kConnStatusConnected = 2,
  kConnStatusDisconnected = 3,
  kConnStatusDisconnecting = 4,
};

enum LoginStatus : int32_t {
  kLoginStatusLoggedOut = 0,
  kLoginStatusLoggingIn = 1,
  kLoginStatusLoggedIn = 2,
};

// The process's one messaging session: keeps a TLS connection to the messaging server,
// logs in after every (re)connection, sends heartbeats, and routes received packets.
// Every callback runs on the library's event-loop thread, which the first login starts.
// Set the callbacks first, then call login.
class JOV_EXPORT Client : public jov::base::noncopyable {
 public:
  using LoginResultCallback = std::function<void(const uint32_t& code, const std::string& text)>;
  using AuxCallback = std::function<void()>;
  using ConnectionCallback = std::function<void(const ConnectStatus& status)>;
  using CmdHandler = std::function<void(const IMHeader& header, evnet::Buffer* buf)>;

  static Client* getInstance();

  void login(const jov::model::UserAccount& account, const jov::model::MsgServerInfo& server,
             const LoginResultCallback& loginResultCallback, const AuxCallback& auxCallback);
  void logout();
  // Stops the session for good: the event-loop thread ends (joined, unless called on it)
  // and no callback of the client program runs after this returns. A program calls it
  // on its way out, before the objects its callbacks use go away. Idempotent; a login
  // afterwards does nothing.
  void shutdown();

  void setConnectionCallback(const ConnectionCallback& callback);
  void setClientVersion(std::string version);
  void setMsgPushCb(IMsg* handler);

  LoginStatus loginStatus() const;
  ConnectStatus connStatus() const;

  // Frames message as one packet and hands it to the connection (any thread). -1 when the
  // session is not connected; otherwise the packet bytes the connection did not take.
  int32_t send(uint16_t cmd_id, const google::protobuf::MessageLite& message);
  // Not used by the system: sends nothing.
  int32_t sendRaw(const char* data, const int32_t& len);

 protected:
  Client();
  ~Client() override;

 private:
  friend class ChatManager;

  uint16_t getSeq();
  bool isLogin() const;

  void onConnectionStatusChanged(const std::shared_ptr<evnet::SSLTCPConn>& conn);
  void onMessage(const std::shared_ptr<evnet::SSLTCPConn>& conn, evnet::Buffer* buf);
  void onHandleData(const IMHeader& header, evnet::Buffer* buf);
  void onHandleAuthRsp(const IMHeader& header, evnet::Buffer* buf);
  void onHandleHeartbeat(const IMHeader& header, evnet::Buffer* buf);
  void onHandleMsg(const IMHeader& header, evnet::Buffer* buf);
  void onHeartBeatTimerProc();

  JOV_HIDDEN void startSession();
  JOV_HIDDEN void sendLoginRequest();
  // Stops the event loop and joins its thread; idempotent. Run before the process-wide
  // objects go away, so that no callback reaches a destroyed object.
  JOV_HIDDEN void stopLoopThread();
  JOV_HIDDEN static int64_t monotonicMillis();
  // The TLS client once the first login made it, else null. Any thread.
  JOV_HIDDEN evnet::SSLTCPClient* startedClient() const;

  // The TLS client, made by the first login; read from other threads (send, logout) only
  // once sessionStarted_ says it exists.
  std::unique_ptr<evnet::SSLTCPClient> tcpClient_;
  std::unique_ptr<evnet::EventLoopThread> loopThread_;
  std::atomic<ConnectStatus> connStatus_;
  std::atomic<LoginStatus> loginStatus_;
  LoginResultCallback loginResultCallback_;
  bool loginError_;
  AuxCallback auxCallback_;
  // Monotonic milliseconds of the last login request, login success or heartbeat answer.
  int64_t lastHeartbeat_;
  jov::model::UserAccount account_;
  jov::model::MsgServerInfo server_;
  uint32_t clientType_;
  std::string clientVersion_;
  ConnectionCallback connectionCallback_;
  std::unordered_map<uint16_t, CmdHandler> handlers_;
  std::atomic<IMsg*> msgPushHandler_;
  std::atomic<uint16_t> seq_;
  SessionTiming timing_;
  std::atomic<bool> loopStopped_;
  std::atomic<bool> sessionStarted_;
};

}  // namespace core
}  // namespace jov
