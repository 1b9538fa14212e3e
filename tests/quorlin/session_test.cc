// The messaging library end to end: the session driver (a program that links only
// libquorlin.so and uses it as the client program does) against the stand-in messaging
// server over TLS on loopback. The driver runs the tests' copy of the library, whose
// intervals a test shortens through QUORLIN_TEST_*_SECONDS.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "quorlin/child_process.h"
#include "support/standin_imserver.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using quorlin_test::ChildProcess;

constexpr char kToken[] = "im-token-7f3a";
constexpr char kUserId[] = "10001";

std::string DriverDir() {
  std::string path = QUORLIN_DRIVER_PATH;
  return path.substr(0, path.rfind('/'));
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_ = std::make_unique<test_support::StandinImServer>(DriverDir(), "quorlin_test_tls");
    ASSERT_TRUE(standin_->running()) << "the messaging stand-in did not start";
  }

  // Short reconnection and connect intervals; a test adds its own shortened intervals.
  void StartDriver(std::vector<std::string> env = {}) {
    env.insert(env.begin(), {"QUORLIN_TEST_RECONNECT_SECONDS=0.2", "QUORLIN_TEST_CONNECT_TIMEOUT_SECONDS=2"});
    driver_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QUORLIN_DRIVER_PATH, "127.0.0.1", std::to_string(standin_->port()), kUserId, kToken,
                                 "1.4.6.0"},
        env, dir_.path());
  }

  void Control(const std::string& json) { ASSERT_TRUE(standin_->call(json)["ok"].asBool()) << json; }

  void ExpectLine(const std::string& line, std::chrono::milliseconds timeout = test_support::kStateDeadline) {
    ASSERT_TRUE(driver_->WaitLine([&](const std::string& l) { return l == line; }, timeout))
        << "no line '" << line << "'";
  }

  void StartLoggedIn(std::vector<std::string> env = {}) {
    StartDriver(std::move(env));
    ExpectLine("EVT conn\t2");
    ExpectLine("EVT login\t0\tsuccess");
  }

  // A log line of the library, which the console sink writes to the driver's stdout. The
  // logger writes on a thread of its own: a line may show up after a callback that came
  // later in the code, so it is looked for among the lines seen and those still coming.
  bool Logged(const std::string& text, std::chrono::milliseconds timeout = test_support::kStateDeadline) {
    return driver_->SawText(text) || WaitLog(text, timeout);
  }

  bool WaitLog(const std::string& text, std::chrono::milliseconds timeout = test_support::kStateDeadline) {
    return driver_->WaitLine([&](const std::string& l) { return l.find(text) != std::string::npos; }, timeout)
        .has_value();
  }

  test_support::TempDir dir_;
  std::unique_ptr<test_support::StandinImServer> standin_;
  std::unique_ptr<ChildProcess> driver_;
};

TEST_F(SessionTest, LoginAcceptedSendsTheRequestAndReportsConnectedThenResult) {
  StartLoggedIn();

  Json::Value logins = standin_->waitEvents("login", 1);
  ASSERT_EQ(logins.size(), 1u);
  const Json::Value& login = logins[0];
  EXPECT_EQ(login["user_id"].asUInt64(), 10001u);
  EXPECT_EQ(login["app_id"].asUInt(), 600u);
  EXPECT_EQ(login["domain_id"].asUInt(), 2000u);
  EXPECT_EQ(login["token"].asString(), kToken);
  EXPECT_EQ(login["user_status"].asInt(), 1);
  EXPECT_EQ(login["client_version"].asString(), "1.4.6.0");
  EXPECT_EQ(login["version"].asInt(), 6);
  EXPECT_EQ(login["seq"].asInt(), 1) << "the first packet of the process";

  // The connecting state set by login is never reported; the token never reaches the log.
  EXPECT_FALSE(driver_->SawText("EVT conn\t1"));
  EXPECT_FALSE(driver_->SawText(kToken));
  EXPECT_TRUE(Logged("user_id=10001,app_id=600,domainId=2000,ip=127.0.0.1,port="));

  // The day's log file in "logs" under the current folder.
  driver_->WriteLine("flush");
  ExpectLine("EVT flushed");
  DIR* logs = ::opendir((dir_.path() + "/logs").c_str());
  ASSERT_NE(logs, nullptr);
  bool found = false;
  while (dirent* entry = ::readdir(logs)) {
    std::string name = entry->d_name;
    if (name.rfind("log_", 0) == 0 && name.size() == std::string("log_2024-01-01.log").size()) found = true;
  }
  ::closedir(logs);
  EXPECT_TRUE(found);
}

TEST_F(SessionTest, RefusedLoginReportsTheCodeAndStopsReconnecting) {
  Control(R"({"cmd": "login", "mode": "refuse", "code": 6, "text": "账号已停用"})");
  StartDriver();
  ExpectLine("EVT conn\t2");
  ExpectLine("EVT login\t6\t账号已停用");
  ASSERT_EQ(standin_->waitEvents("disconnected", 1).size(), 1u);

  // Several reconnection intervals later: no new connection and no further state report.
  EXPECT_EQ(standin_->waitEvents("connected", 2, 1.0).size(), 0u);
  driver_->Drain();
  EXPECT_FALSE(driver_->SawText("EVT conn\t4"));
  EXPECT_TRUE(Logged("login error,disconnect"));
}

TEST_F(SessionTest, PushAndReadNotificationArriveWithTheirFields) {
  StartLoggedIn();
  Control(R"({"cmd": "push", "from": 7, "to": 10001, "number_3": 3,
              "content": {"messageType": 2, "msgTitle": "新订单"}})");
  ExpectLine("EVT push\t7\t10001\t3\tonline_push_notification\t{\"messageType\": 2, \"msgTitle\": \"新订单\"}");
  EXPECT_TRUE(Logged("from=7,to=10001,msg_type=online_push_notification,content={\"messageType\""));

  // Optional fields absent: 0, the declared default 1000 and empty.
  Control(R"({"cmd": "read", "user_id": 10001, "session_id": 4294967298, "is_read_all": true,
              "number_5": 5, "number_6": 6})");
  ExpectLine("EVT read\t10001\t4294967298\t1\t0\t1000\t");
  EXPECT_TRUE(Logged("userId=10001,appId=0,domainId=1000,sessionId:4294967298,isReadAll=true,attachData:"));

  Control(R"({"cmd": "read", "user_id": 10001, "session_id": 3, "is_read_all": false, "number_5": 5,
              "number_6": 6, "app_id": 600, "domain_id": 2000, "attach_data": "x"})");
  ExpectLine("EVT read\t10001\t3\t0\t600\t2000\tx");
}

TEST_F(SessionTest, UndecodableAndUnknownPacketsAreLoggedAndTheNextStillArrives) {
  StartLoggedIn();
  Control(R"({"cmd": "send", "frames": [
      {"type": "push", "content": "first", "omit": [5]},
      {"type": "read", "user_id": 1, "session_id": 2, "omit": [6]},
      {"type": "raw", "command": 999, "body_hex": "0801"},
      {"type": "push", "content": "after"}]})");
  ExpectLine("EVT push\t0\t0\t0\tonline_push_notification\tafter");
  EXPECT_TRUE(Logged("unknown cmd=999"));
  int parse_errors = 0;
  for (const std::string& line : driver_->lines()) {
    if (line.find("prase pb error.") != std::string::npos) ++parse_errors;
    EXPECT_EQ(line.find("EVT read"), std::string::npos) << line;
    EXPECT_EQ(line.find("\tfirst"), std::string::npos) << line;
  }
  EXPECT_EQ(parse_errors, 2);
}

TEST_F(SessionTest, PushesSplitAcrossWritesAndCoalescedAreCutInOrder) {
  StartLoggedIn();
  // Chunk sizes cut inside the first header, inside a body and across frame borders.
  Control(R"({"cmd": "send", "chunks": [3, 10, 17, 41, 2], "gap_ms": 30, "frames": [
      {"type": "push", "content": "one"},
      {"type": "heartbeat"},
      {"type": "push", "content": "two"},
      {"type": "push", "content": "three"}]})");
  ExpectLine("EVT push\t0\t0\t0\tonline_push_notification\tone");
  ExpectLine("EVT push\t0\t0\t0\tonline_push_notification\ttwo");
  ExpectLine("EVT push\t0\t0\t0\tonline_push_notification\tthree");
  EXPECT_FALSE(driver_->SawText("EVT conn\t4"));
}

TEST_F(SessionTest, BrokenLengthClosesTheConnectionAndTheReconnectionLogsInAgain) {
  struct Case {
    const char* name;
    int length;
    const char* log;
  };
  for (const Case& c : {Case{"below the header", 8, "bad packet,len=8"},
                        Case{"at the size limit", 10240, "to large packet,len=10240"}}) {
    SCOPED_TRACE(c.name);
    standin_ = nullptr;
    SetUp();
    StartLoggedIn();
    Control(R"({"cmd": "send", "frames": [{"type": "push", "content": "ok"},
                {"type": "push", "content": "lost", "length": )" +
            std::to_string(c.length) + "}]}");
    ExpectLine("EVT push\t0\t0\t0\tonline_push_notification\tok");
    EXPECT_TRUE(Logged(c.log));
    ExpectLine("EVT conn\t4");
    ExpectLine("EVT conn\t2");
    ExpectLine("EVT login\t0\tsuccess");
    EXPECT_EQ(standin_->waitEvents("login", 2).size(), 2u);
    EXPECT_FALSE(driver_->SawText("\tlost"));
    driver_ = nullptr;
  }
}

TEST_F(SessionTest, DroppedConnectionReconnectsLogsInAgainAndDelivers) {
  StartLoggedIn();
  Control(R"({"cmd": "drop", "abort": true})");
  ExpectLine("EVT conn\t4");
  ExpectLine("EVT conn\t2");
  ExpectLine("EVT login\t0\tsuccess");
  Json::Value logins = standin_->waitEvents("login", 2);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1]["token"].asString(), kToken);
  EXPECT_GT(logins[1]["seq"].asInt(), logins[0]["seq"].asInt()) << "the sequence runs on";

  Control(R"({"cmd": "push", "conn": "logged_in", "content": "again"})");
  ExpectLine("EVT push\t0\t0\t0\tonline_push_notification\tagain");
}

TEST_F(SessionTest, AnsweredHeartbeatsKeepTheSession) {
  StartLoggedIn({"QUORLIN_TEST_HEARTBEAT_SECONDS=0.1", "QUORLIN_TEST_SILENCE_SECONDS=0.5"});
  // Heartbeats over three silence limits: every one answered, the connection stays.
  ASSERT_EQ(standin_->waitEvents("heartbeat", 15).size(), 15u);
  driver_->Drain();
  EXPECT_FALSE(driver_->SawText("heartbeat timeout..."));
  EXPECT_FALSE(driver_->SawText("EVT conn\t4"));
  EXPECT_EQ(standin_->waitEvents("connected", 2, 0.1).size(), 0u);
}

TEST_F(SessionTest, SilentServerClosesTheConnectionAndTheReconnectionLogsInAgain) {
  struct Case {
    const char* name;
    const char* control;
  };
  for (const Case& c : {Case{"heartbeats unanswered", R"({"cmd": "heartbeat", "answer": false})"},
                        Case{"login never answered", R"({"cmd": "login", "mode": "silent"})"}}) {
    SCOPED_TRACE(c.name);
    standin_ = nullptr;
    SetUp();
    Control(c.control);
    StartDriver({"QUORLIN_TEST_HEARTBEAT_SECONDS=0.1", "QUORLIN_TEST_SILENCE_SECONDS=0.5"});
    ExpectLine("EVT conn\t2");
    EXPECT_TRUE(Logged("heartbeat timeout..."));
    ExpectLine("EVT conn\t4");
    ExpectLine("EVT conn\t2");
    EXPECT_EQ(standin_->waitEvents("login", 2).size(), 2u);
    driver_ = nullptr;
  }
}

TEST_F(SessionTest, ProcessExitsPromptlyAndCleanlyAfterUse) {
  struct Case {
    const char* name;
    bool logged_in;
  };
  for (const Case& c : {Case{"logged in, after a push", true}, Case{"while reconnecting", false}}) {
    SCOPED_TRACE(c.name);
    standin_ = nullptr;
    SetUp();
    if (c.logged_in) {
      StartLoggedIn({"QUORLIN_TEST_HEARTBEAT_SECONDS=0.05"});
      Control(R"({"cmd": "push", "content": "bye"})");
      ExpectLine("EVT push\t0\t0\t0\tonline_push_notification\tbye");
    } else {
      Control(R"({"cmd": "accepting", "on": false})");
      StartDriver({"QUORLIN_TEST_RECONNECT_SECONDS=0.05"});
      ExpectLine("EVT conn\t3");
    }
    driver_->WriteLine("quit");
    std::optional<int> code = driver_->WaitExit(test_support::kStateDeadline);
    ASSERT_TRUE(code.has_value()) << "the process hangs at exit";
    EXPECT_EQ(*code, 0);
    driver_ = nullptr;
  }
}

// The program stops the library on its way out: once shutdown returns, no callback runs,
// whatever the server still sends; the process then ends cleanly.
TEST_F(SessionTest, NoCallbackRunsAfterShutdown) {
  StartLoggedIn();
  Control(R"({"cmd": "push", "content": "before"})");
  ExpectLine("EVT push\t0\t0\t0\tonline_push_notification\tbefore");
  driver_->WriteLine("shutdown");
  ExpectLine("EVT shut down");
  Control(R"({"cmd": "push", "content": "after"})");
  Control(R"({"cmd": "read", "user_id": 10001, "session_id": 3, "is_read_all": true, "number_5": 5, "number_6": 6})");
  Control(R"({"cmd": "drop"})");
  EXPECT_FALSE(driver_->WaitLine([](const std::string& l) { return l.rfind("EVT ", 0) == 0; }, 700ms).has_value());
  driver_->WriteLine("quit");
  std::optional<int> code = driver_->WaitExit(test_support::kStateDeadline);
  ASSERT_TRUE(code.has_value()) << "the process hangs at exit";
  EXPECT_EQ(*code, 0);
}

// logout called on a thread of the program: the request is built on the library's thread
// from its own account, leaves before the disconnect, and the session ends for good.
TEST_F(SessionTest, LogoutFromTheProgramsThreadSendsTheRequestThenDisconnects) {
  StartLoggedIn();
  driver_->WriteLine("logout");
  ExpectLine("EVT logged out\t0");
  Json::Value logouts = standin_->waitEvents("logout", 1);
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0]["user_id"].asUInt64(), 10001u);
  EXPECT_EQ(logouts[0]["app_id"].asUInt(), 600u);
  EXPECT_EQ(logouts[0]["domain_id"].asUInt(), 2000u);
  // The closing report may come before or after logout returned.
  EXPECT_TRUE(driver_->SawText("EVT conn\t4") ||
              driver_->WaitLine([](const std::string& l) { return l == "EVT conn\t4"; }, 5s).has_value());
  // No reconnection follows.
  EXPECT_FALSE(driver_->WaitLine([](const std::string& l) { return l == "EVT conn\t2"; }, 600ms).has_value());
}

}  // namespace
