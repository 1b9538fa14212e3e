// The messaging glue against the stand-in web API and messaging server: the credentials
// retried until they come, one login with them, pushes and read notifications reaching
// the UI thread as copied tasks, and pushed contents from outside that are dropped.
#include "client/logic/im_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <json/writer.h>

#include <memory>
#include <thread>
#include <vector>

#include "client/core/client_constants.h"
#include "client/logic/im_callbacks.h"
#include "client/logic/user_api.h"
#include "platform/paths.h"
#include "support/kit_loop.h"
#include "support/pump.h"
#include "support/standin_imserver.h"
#include "log_capture.h"
#include "webapi_fixture.h"

namespace {

using test_support::PumpUntil;

using namespace std::chrono_literals;

const char kFirstUserDigest[] = "a6e1cda5191d28d6446e507bea5fc7ba9d0be3ba";  // 13800000001 / kelvora123

class RecordingSink : public MessagingSink {
 public:
  void OnPush(const PushMessage& message) override { pushes.push_back(message); }
  void OnReadNotify(const ReadTask& task) override { reads.push_back(task); }
  std::vector<PushMessage> pushes;
  std::vector<ReadTask> reads;
};

class IMClientTest : public test_support::WebApiTest {
 protected:
  static test_support::StandinImServer& im() {
    static test_support::StandinImServer instance(platform::ExecutableDirectory(), "client_test_im_tls");
    return instance;
  }

  void SetUp() override {
    WebApiTest::SetUp();
    ASSERT_TRUE(im().running()) << "the stand-in messaging server did not start";
    im().call(R"({"cmd": "clear"})");
    im().call(R"({"cmd": "login", "mode": "accept"})");
    ASSERT_TRUE(kit_.StartLoop({kThreadUI}));
    SetMessagingSink(sink_);
  }
  void TearDown() override {
    IMClient::StopAndDestroy();
    SetMessagingSink(nullptr);
    kit_.Stop();
  }

  void PointCredentialsAtServer() {
    server().control(R"({"im": {"priorIp": "127.0.0.1", "port": )" + std::to_string(im().port()) + "}}");
  }
  void SignIn() {
    ApiResult result;
    ASSERT_TRUE(UserApi(manager()).wapLogin("13800000001", kFirstUserDigest, result));
  }
  int CountRequests(const std::string& method) {
    int count = 0;
    const Json::Value state = server().state();
    for (const auto& request : state["requests"]) count += request["method"].asString() == method;
    return count;
  }
  bool WaitForLogin() {
    return im().call(R"({"cmd": "wait", "kind": "login", "count": 1, "timeout": 10})")["ok"].asBool();
  }
  // Signs in to the web API and the messaging server; the session is then logged in.
  void LogInToMessaging() {
    PointCredentialsAtServer();
    SignIn();
    ASSERT_TRUE(IMClient::RegisterAndStart({&manager(), 20ms}));
    // The server answers the login before it takes the next command, so what it
    // sends from now on follows the answer on the same connection.
    ASSERT_TRUE(WaitForLogin());
  }
  test_support::KitLoop kit_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

TEST_F(IMClientTest, RetriesTheCredentialsUntilTheyComeThenLogsInOnce) {
  PointCredentialsAtServer();
  SignIn();
  misbehave("user.imLogin", R"({"mode": "error", "code": -360, "times": 5})");
  test_support::LogCapture log;
  ASSERT_TRUE(IMClient::RegisterAndStart({&manager(), 20ms}));
  EXPECT_FALSE(IMClient::RegisterAndStart({&manager(), 20ms})) << "one IMClient per process";

  ASSERT_TRUE(WaitForLogin());
  const Json::Value login = im().events("login")[0];
  EXPECT_EQ(login["user_id"].asUInt64(), 10001u);
  EXPECT_EQ(login["app_id"].asUInt(), IMClient::kAppId);
  EXPECT_EQ(login["domain_id"].asUInt(), IMClient::kDomainId);
  EXPECT_FALSE(login["token"].asString().empty());
  EXPECT_EQ(log.Count("user.imLogin get error,retry..."), 5) << "five refusals, then the credentials";
  EXPECT_FALSE(server().state()["behaviours"].isMember("user.imLogin")) << "all five refusals were used";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(im().events("login").size(), 1u) << "the client logs in once";
}

TEST_F(IMClientTest, StopsRetryingWhenTheClientCloses) {
  SignIn();  // the credentials name port 0: every fetch fails
  ASSERT_TRUE(IMClient::RegisterAndStart({&manager(), 1000ms}));
  ASSERT_TRUE(PumpUntil([&] { return CountRequests("user.imLogin") >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  IMClient::StopAndDestroy();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms) << "the retry wait ends with the run flag";
  EXPECT_FALSE(IMClient::Exists());
  EXPECT_EQ(im().events("login").size(), 0u);
}

TEST_F(IMClientTest, PushesAndReadNotificationsReachTheUiThreadAsCopies) {
  LogInToMessaging();
  const std::string content =
      R"({"msgTitle":"审批","msgContent":"请处理","metadata":{"messageType":3,"recipientOrgId":501}})";
  // Other kinds, content that is no JSON and content of the wrong shape are dropped;
  // the last push proves the ones before it were not merely late.
  im().call(R"({"cmd": "push", "msg_type": "other_kind", "content": "{\"metadata\":{\"messageType\":1}}"})");
  im().call(R"({"cmd": "push", "content": "not json at all"})");
  im().call(R"({"cmd": "push", "content": "[]"})");
  im().call(R"({"cmd": "push", "content": "{\"metadata\":{\"messageType\":\"3\"}}"})");
  Json::Value push;
  push["cmd"] = "push";
  push["content"] = content;
  im().call(Json::FastWriter().write(push));
  im().call(R"({"cmd": "read", "user_id": 10001, "session_id": 4294967303, "is_read_all": false})");
  im().call(R"({"cmd": "read", "user_id": 10001, "session_id": 0, "is_read_all": true})");

  ASSERT_TRUE(PumpUntil([&] { return sink_->reads.size() == 2; }));
  ASSERT_EQ(sink_->pushes.size(), 1u);
  EXPECT_EQ(sink_->pushes[0].title, "审批");
  EXPECT_EQ(sink_->pushes[0].text, "请处理");
  EXPECT_EQ(sink_->pushes[0].type, 3);
  EXPECT_EQ(sink_->pushes[0].organisationId, 501);
  EXPECT_FALSE(sink_->reads[0].readAll);
  EXPECT_EQ(sink_->reads[0].messageType, 7) << "the low 32 bits of the session id";
  EXPECT_TRUE(sink_->reads[1].readAll);
}

}  // namespace
