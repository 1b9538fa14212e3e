/*
 * Runs the messaging login on its own thread. Run asks the web API for messaging credentials until
 * they arrive or the run flag is cleared, passes them to the messaging library's login, and
 * returns. The static methods look after the single instance held in g_imClient: RegisterAndStart
 * registers the callbacks before it starts the thread, and StopAndDestroy stops the thread before
 * it frees the object.
 */
#include "client/logic/im_client.h"

#include <memory>
#include <algorithm>
#include <thread>

#include "client/logic/api_manager.h"
#include "client/logic/im_callbacks.h"
#include "client/logic/user_api.h"
#include "publib/common/utility/client_logger.h"
#include "quorlin/jov/core/chat_manager.h"
#include "quorlin/jov/core/client.h"

namespace {

// Owned from the first login until MainThread::Cleanup; UI thread only.
std::unique_ptr<IMClient> g_imClient;
// Set once the library has callbacks of ours; only then is there anything to stop.
bool g_messagingUsed = false;

void OnLoginResult(const uint32_t& code, const std::string& text) {
  KLOG_INFO("login result={},result_string={}", code, text);
}

}  // namespace

// The flag is set before Start so that Run's first loop test succeeds.
IMClient::IMClient(Options options) : options_(options) { set_run_flag(true); }

IMClient::~IMClient() { Stop(); }

bool IMClient::RegisterAndStart(Options options) {
  // A second call registers nothing and starts no second thread.
  if (g_imClient) return false;
  auto client = std::make_unique<IMClient>(options);
  jov::core::Client::getInstance()->setConnectionCallback([](const jov::core::ConnectStatus&) {});
  jov::core::ChatManager::getInstance()->setMsgPushCallback(&onHandleMsgPush);
  jov::core::ChatManager::getInstance()->setMsgReadNotifyCallback(&onHandleMsgReadNotify);
  g_messagingUsed = true;
  g_imClient = std::move(client);
  g_imClient->Start();
  return true;
}

void IMClient::StopAndDestroy() {
  if (!g_imClient) return;
  g_imClient->Stop();
  g_imClient.reset();
}

void IMClient::ShutdownMessaging() {
  if (g_messagingUsed) jov::core::Client::getInstance()->shutdown();
}

bool IMClient::Exists() { return g_imClient != nullptr; }

void IMClient::Run() {
  ApiManager& api = options_.api ? *options_.api : ApiManager::GetInstance();
  ImLoginInfo info;
  bool fetched = false;
  while (run_flag()) {
    // Each attempt begins from a fresh ImLoginInfo, so fields left by a failed reply do not carry
    // over.
    info = ImLoginInfo();
    if (UserApi(api).imLogin(info)) {
      fetched = true;
      break;
    }
    KLOG_INFO("user.imLogin get error,retry...");
    WaitBeforeRetry();
  }
  // A stop that lands during the wait, or right after success, skips the login.
  if (!fetched || !run_flag()) return;

  jov::model::UserAccount account;
  account.user_id = static_cast<uint64_t>(api.userId());
  account.app_id = kAppId;
  account.domainId = kDomainId;
  account.token = info.imToken;
  jov::model::MsgServerInfo server;
  server.ip = info.priorIp;
  server.port = static_cast<uint16_t>(info.port);  // imLogin accepts 1..65535 only
  // The result is only logged by OnLoginResult, and this thread ends straight after the call.
  jov::core::Client::getInstance()->login(account, server, &OnLoginResult, [] {});
}

void IMClient::WaitBeforeRetry() {
  constexpr std::chrono::milliseconds kSlice{20};
  const auto deadline = std::chrono::steady_clock::now() + options_.retryInterval;
  // Sleeps in slices of at most 20 ms, with the last slice trimmed to the deadline, so a cleared
  // flag ends the wait within about 20 ms; a 1000 ms interval takes 50 slices.
  while (run_flag() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        kSlice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())));
  }
}
