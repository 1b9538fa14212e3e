#include <gtest/gtest.h>
#include <spdlog/sinks/daily_file_sink.h>

#include <filesystem>

#include "client/logic/tenant_api.h"
#include "client/logic/user_api.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/console_and_file_sink.h"
#include "support/temp_directory.h"
#include "webapi_fixture.h"

namespace {

using test_support::ReadFile;
using test_support::WebApiTest;

// The client's daily log file as the logger writes it.
std::string logFileName() {
  // Returns the file of the first sink that logs to both console and file, or an empty name when
  // no sink has one, which the tests' assertions reject.
  for (const auto& sink : GetClientLogger()->sinks()) {
    auto* both = dynamic_cast<util::ConsoleAndFileSink*>(sink.get());
    if (both && both->file()) return both->file()->filename();
  }
  return std::string();
}

class WebApiLogTest : public WebApiTest {};

// A whole signed-in session, failures with bodies included, leaves no secret in the log.
TEST_F(WebApiLogTest, LogFileHoldsNoSecretAfterAFullLogin) {
  const std::string log_file = logFileName();
  ASSERT_FALSE(log_file.empty());
  GetClientLogger()->flush();
  // Size before the test, so only lines this test appends are searched; 0 when the file does not
  // exist yet.
  const auto logged_before = std::filesystem::exists(log_file) ? std::filesystem::file_size(log_file) : 0;

  const std::string digest = "5f2c9e0d7b14a6f3c8e1d0b9a7f6e5d4c3b2a190";
  const std::string sms = "k7q2x9";
  // Seeds one user whose SMS code is the sms value above and whose tenant 601 is current, plus IM
  // login data holding its own secret token.
  server().control(R"({"users": [{"mobile": "13800000077", "password": "unused", "sms": "k7q2x9", "uid": 10077,
                       "name": "log", "tenants": [{"id": 601, "name": "t", "current": true}]}],
                       "im": {"port": 5222, "imToken": "im-secret-token-51"}})");
  UserApi user(manager());
  ApiResult result;
  EXPECT_FALSE(user.wapLogin("13800000077", digest, result));  // wrong password, digest sent
  EXPECT_TRUE(user.requestSmsPassword("13800000077", result));
  // Failure bodies that echo the request's secrets are logged by the failure lines.
  misbehave("user.dynamicPasswordRegisterOrLogin4Wap",
            R"({"mode": "nonjson", "times": 1, "body": "<p>code k7q2x9 refused</p>"})");
  EXPECT_FALSE(user.dynamicPasswordRegisterOrLogin4Wap("13800000077", sms, result));
  misbehave("user.wapLogin", R"({"mode": "nonjson", "times": 1, "body": "<p>)" + digest + R"(</p>"})");
  EXPECT_FALSE(user.wapLogin("13800000077", digest, result));
  ASSERT_TRUE(user.dynamicPasswordRegisterOrLogin4Wap("13800000077", sms, result));
  // Read after the successful SMS login, so it is the session token that the later calls carry.
  const std::string token = manager().token();
  ImLoginInfo im;
  EXPECT_TRUE(user.imLogin(im));
  CategoryListResult categories;
  EXPECT_TRUE(user.queryCategoryList(categories));
  EXPECT_TRUE(TenantApi(manager()).changeTenant(601));
  misbehave("user.logout", R"({"mode": "nonjson", "times": 1, "body": "<p>token=)" + token + R"(</p>"})");
  EXPECT_FALSE(user.logout(result));
  misbehave("user.imLogin", R"({"mode": "reply", "times": 1, "reply": {"content": [{"imToken": "im-secret-token-51",
                                 "token": ")" + token + R"(", "port": "x"}]}})");
  EXPECT_FALSE(user.imLogin(im));
  EXPECT_TRUE(user.logout(result));

  std::vector<std::string> signatures;
  const Json::Value requests = server().state()["requests"];
    for (const Json::Value& request : requests) {
    const std::string query = request["query"].asString();
    // Keeps the text after the last "_sig=" in the recorded query, which is the signature as sent,
    // so it can be looked for in the log.
    signatures.push_back(query.substr(query.rfind("_sig=") + 5));
  }
  ASSERT_GE(signatures.size(), 8u);

  GetClientLogger()->flush();
  std::string logged = ReadFile(log_file).substr(logged_before);
  ASSERT_NE(logged.find("url:"), std::string::npos);
  ASSERT_NE(logged.find("json parse error:"), std::string::npos);
  ASSERT_NE(logged.find("logout code="), std::string::npos);
  // URL lines are expected to show the token parameter empty rather than its value.
  EXPECT_NE(logged.find("_tk=&"), std::string::npos);
  EXPECT_EQ(logged.find(token), std::string::npos);
  EXPECT_EQ(logged.find(digest), std::string::npos);
  EXPECT_EQ(logged.find(sms), std::string::npos);
  EXPECT_EQ(logged.find("im-secret-token-51"), std::string::npos);
  EXPECT_EQ(logged.find("6b0d3f1e9a8c47d2b5e1c0a97f3d2e84"), std::string::npos);
  for (const std::string& signature : signatures) EXPECT_EQ(logged.find(signature), std::string::npos) << signature;
}

// A large reply body (here 1 MB answered to the credential fetch, which is retried every
// second) reaches the log cut to a bounded length, with its full size; secrets near the
// cut are still left out.
TEST_F(WebApiLogTest, LargeReplyBodyIsLoggedCutWithItsSize) {
  const std::string log_file = logFileName();
  ASSERT_FALSE(log_file.empty());
  GetClientLogger()->flush();
  const auto logged_before = std::filesystem::exists(log_file) ? std::filesystem::file_size(log_file) : 0;

  // The secret starts at offset 1000, and the whole body is 3 + 997 + 33 + 1000000 + 4 = 1001037
  // bytes, the size the cut line must report.
  const std::string body = "<p>" + std::string(1000 - 3, 'x') + "\"imToken\": \"secret-at-the-cut-93\"" +
                           std::string(1000000, 'y') + "</p>";
  // The same body written as a JSON string with its quotes escaped, so the reply carries exactly
  // body.
  misbehave("user.imLogin", R"({"mode": "nonjson", "times": 1, "body": ")" + std::string("<p>") +
                                std::string(1000 - 3, 'x') + R"(\"imToken\": \"secret-at-the-cut-93\")" +
                                std::string(1000000, 'y') + R"(</p>"})");
  ImLoginInfo im;
  EXPECT_FALSE(UserApi(manager()).imLogin(im));

  GetClientLogger()->flush();
  // Other test programs log into the same file meanwhile: this test's line is the one that
  // starts with its own body.
  const std::string logged = ReadFile(log_file).substr(logged_before);
  const size_t line = logged.find("json parse error:<p>xxx");
  ASSERT_NE(line, std::string::npos);
  // The line ends at the next CRLF; if none follows, substr takes the rest of the log.
  const std::string text = logged.substr(line, logged.find("\r\n", line) - line);
  // 1100 bytes after the prefix leaves room for the cut body plus the size suffix.
  EXPECT_LE(text.size(), std::string("json parse error:").size() + 1100) << text.size();
  EXPECT_NE(text.find("...(" + std::to_string(body.size()) + " bytes)"), std::string::npos) << text.substr(0, 200);
  EXPECT_EQ(logged.find("secret-at"), std::string::npos);
  // A run of 2000 'y' would mean far more than the cut length was logged.
  EXPECT_EQ(logged.find(std::string(2000, 'y')), std::string::npos) << "the body reached the log whole";
}

}  // namespace
