/*
 * Tests how ApiManager builds signed request addresses, maps error codes to user texts and judges
 * reply envelopes, then drives UserApi::logout through a local HTTPS test server from WebApiTest.
 * The signing tests use a fixed endpoint and a fixed clock, so each address and signature is
 * exact. The transport tests set one-shot misbehaviour on the server before a call, then check the
 * code and text left in the ApiResult. The last test builds the endpoint from a settings file to
 * show that the defaults sign as the server expects.
 */
#include "client/logic/api_manager.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/core/client_settings.h"
#include "client/logic/json_reader.h"
#include "client/logic/user_api.h"
#include "webapi_fixture.h"

namespace {

using test_support::WebApiTest;

// Seconds from the injected clock; the address carries them as milliseconds, so 1700000000 appears
// as _ts=1700000000000.
const std::int64_t kFixedSeconds = 1700000000;

ApiEndpoint fixedEndpoint() {
  ApiEndpoint endpoint;
  endpoint.apiBaseUrl = "https://api.example/web.api";
  endpoint.signKey = "6b52d2ecb08a87f0ae2d1daa06261172";
  return endpoint;
}

// With no parameters given, the fixed ones still appear (_aid, _ch, _domid, _ft, _mt, _sm, _ts),
// sorted by name, with _sig appended last.
TEST(ApiManagerSigning, LogoutBeforeLoginMatchesTheFixedVector) {
  ApiManager manager(fixedEndpoint(), [] { return kFixedSeconds; });
  RequestParams params;
  EXPECT_EQ(manager.buildRequestUrl(params, "user.logout"),
            "https://api.example/web.api?_aid=600&_ch=wap&_domid=2000&_ft=json&_mt=user.logout&_sm=md5"
            "&_ts=1700000000000&_sig=687ce3bdbe3d5fe619994e8104cb9074");
}

// The address carries values as given; the signature covers them decoded ("+" a space,
// "%XX" its byte, a "%" without two hex digits as it stands), and a method parameter
// named like a fixed one is overwritten.
TEST(ApiManagerSigning, SignsDecodedValuesAndTheLoginState) {
  ApiManager manager(fixedEndpoint(), [] { return kFixedSeconds; });
  // The "_mt" given here loses to the method name, so the address carries _mt=user.x and no
  // "ignored".
  RequestParams params{{"_pn", "a+b"}, {"request", "%7B%22a%22%3A1%7D%zz"}, {"_mt", "ignored"}};
  std::string url = manager.buildRequestUrl(params, "user.x");
  EXPECT_EQ(url,
            "https://api.example/web.api?_aid=600&_ch=wap&_domid=2000&_ft=json&_mt=user.x&_pn=a+b&_sm=md5"
            "&_ts=1700000000000&request=%7B%22a%22%3A1%7D%zz&_sig=2db2e493123b6645e4cb61af45ae399e");

  // Once user, token and tenant are set, _tenantid, _tk and _uid join the sorted parameters and
  // the signature changes with them.
  manager.setUserId(10001);
  manager.setToken("tok");
  manager.setTenantId(501);
  params = {{"_pn", "a+b"}, {"request", "%7B%22a%22%3A1%7D%zz"}};
  url = manager.buildRequestUrl(params, "user.x");
  EXPECT_EQ(url,
            "https://api.example/web.api?_aid=600&_ch=wap&_domid=2000&_ft=json&_mt=user.x&_pn=a+b&_sm=md5"
            "&_tenantid=501&_tk=tok&_ts=1700000000000&_uid=10001&request=%7B%22a%22%3A1%7D%zz"
            "&_sig=a323ef3a3dfbfdb206f685e120577eda");
}

// Codes outside the table, including 0, give an empty text; -380 and -370 share one text.
TEST(ApiManagerSigning, ErrorTextsComeFromTheTableOnly) {
  ApiManager manager(fixedEndpoint());
  EXPECT_EQ(manager.errorText(INT32_MIN), L"未分配返回值");
  EXPECT_EQ(manager.errorText(-380), L"用户被锁定");
  EXPECT_EQ(manager.errorText(-370), L"用户被锁定");
  EXPECT_EQ(manager.errorText(-100), L"服务端正忙，请稍后再试");
  EXPECT_EQ(manager.errorText(-999), L"");
  EXPECT_EQ(manager.errorText(0), L"");
}

// One reply and what checkResponse must return for it: the verdict, the code and the user text.
struct EnvelopeCase {
  const char* name;
  const char* reply;
  bool ok;
  std::int32_t code;
  std::wstring msg;
};

// A nonzero stateList code fails the reply even when stat.code is 0. A code past 32 bits keeps
// only its low bits (2^32+5 gives 5, 2^32 gives -1), while the text shows the full number. Any
// wrong shape or type gives -1 and the non-JSON text.
TEST(ApiManagerEnvelope, JudgesEveryShape) {
  const EnvelopeCase cases[] = {
      {"empty object", "{}", true, 0, L""},
      {"stat without stateList", R"({"stat":{"code":0}})", true, 0, L""},
      {"table code", R"({"stat":{"code":-180,"stateList":[]}})", false, -180, L"签名错误"},
      {"unknown code", R"({"stat":{"code":-999}})", false, -999, L"服务端错误：错误码-999"},
      {"smallest code", R"({"stat":{"code":-2147483648}})", false, INT32_MIN, L"未分配返回值"},
      {"code 2^32 is not 0", R"({"stat":{"code":4294967296}})", false, -1, L"服务端错误：错误码4294967296"},
      {"code 2^32+5 cut", R"({"stat":{"code":4294967301}})", false, 5, L"服务端错误：错误码4294967301"},
      {"state code without tip", R"({"stat":{"code":0,"stateList":[{"code":5}]}})", false, 5, L""},
      {"state code with tip", R"({"stat":{"code":0,"stateList":[{"code":1001,"defaultTip":"用户名或密码错误"}]}})",
       false, 1001, L"用户名或密码错误"},
      {"tip not UTF-8", "{\"stat\":{\"code\":0,\"stateList\":[{\"code\":7,\"defaultTip\":\"ab\xff\"}]}}", false, 7,
       L"ab\uFFFD"},
      {"root array", "[1,2,3]", false, -1, L"服务端返回数据非Json格式"},
      {"stat text", R"({"stat":"ok"})", false, -1, L"服务端返回数据非Json格式"},
      {"code text", R"({"stat":{"code":"0"}})", false, -1, L"服务端返回数据非Json格式"},
      {"stateList object", R"({"stat":{"code":0,"stateList":{"code":0}}})", false, -1, L"服务端返回数据非Json格式"},
      {"state code real", R"({"stat":{"stateList":[{"code":0.5}]}})", false, -1, L"服务端返回数据非Json格式"},
      {"content object", R"({"stat":{"code":0},"content":{"0":{}}})", false, -1, L"服务端返回数据非Json格式"},
  };
  ApiManager manager(fixedEndpoint());
  for (const EnvelopeCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Every row must parse, so each failure below comes from checkResponse and not from the
    // parser.
    auto reply = json_reader::parseStrict(row.reply);
    ASSERT_TRUE(reply.has_value());
    ApiResult result;
    EXPECT_EQ(manager.checkResponse(*reply, result), row.ok);
    EXPECT_EQ(result.code, row.code);
    EXPECT_EQ(result.msg, row.msg);
  }
}

class ApiTransportTest : public WebApiTest {};

// Binds a loopback socket to port 0 so the kernel picks a free port, reads that port back, and
// closes the socket; connecting to the port afterwards is refused while nothing else takes it.
int refusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);  // bound, never listening: nobody accepts on it now
  return ntohs(address.sin_port);
}

// Every text a user sees when the transfer or the body fails.
TEST_F(ApiTransportTest, NetworkFailuresGiveTheUserTexts) {
  ApiResult result;
  // The body starts empty so the 502 text found later can only come from the nonjson reply.
  result.body = "";

  ApiEndpoint refused = server().endpoint();
  refused.apiBaseUrl = "https://127.0.0.1:" + std::to_string(refusedPort()) + "/web.api";
  // The same result is reused across the cases below; each call rewrites its code and text.
  EXPECT_FALSE(UserApi(*std::make_unique<ApiManager>(refused)).logout(result));
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(result.msg, L"网络错误，请稍后重试");

  ApiEndpoint unresolvable = server().endpoint();
  unresolvable.apiBaseUrl = "https://no-such-host.invalid/web.api";
  EXPECT_FALSE(UserApi(*std::make_unique<ApiManager>(unresolvable)).logout(result));
  EXPECT_EQ(result.msg, L"网络错误，请稍后重试");

  // "times": 1 limits the misbehaviour to the next request only.
  misbehave("user.logout", R"({"mode": "nonjson", "times": 1})");
  EXPECT_FALSE(UserApi(manager()).logout(result));
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(result.msg, L"服务端返回数据非Json格式");
  EXPECT_NE(result.body.find("502 Bad Gateway"), std::string::npos);

  misbehave("user.logout", R"({"mode": "close", "times": 1})");
  EXPECT_FALSE(UserApi(manager()).logout(result));
  EXPECT_EQ(result.msg, L"请求错误：Server returned nothing (no headers, no data)");

  // The server's certificate is verified: without the test CA the same server is refused.
  ApiEndpoint untrusted = server().endpoint();
  // Without the test CA the server's certificate cannot be verified.
  untrusted.caFile.clear();
  EXPECT_FALSE(UserApi(*std::make_unique<ApiManager>(untrusted)).logout(result));
  EXPECT_EQ(result.msg.rfind(L"请求错误：", 0), 0u);
  // The prefix is five wide characters, so "SSL" must start right after it.
  EXPECT_EQ(result.msg.find(L"SSL"), 5u);
}

// The full 3 s limit, once: a server that accepts and never answers.
TEST_F(ApiTransportTest, SilentServerTimesOut) {
  // The server holds the connection for 6 s; the client must give up first, at its own limit.
  misbehave("user.logout", R"({"mode": "hang", "seconds": 6, "times": 1})");
  ApiResult result;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(UserApi(manager()).logout(result));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(result.msg, L"服务端无响应，请稍候重试");
  EXPECT_LT(waited, std::chrono::seconds(5));  // the limit, not the server's close after 6 s
}

// Whatever the HTTP status, the body is the reply; redirects are not followed.
TEST_F(ApiTransportTest, StatusIsNotJudgedAndRedirectsAreNotFollowed) {
  ApiResult result;
  misbehave("user.logout", R"({"mode": "status", "status": 500, "times": 1})");
  // A 500 status still counts as success, because only the body is judged.
  EXPECT_TRUE(UserApi(manager()).logout(result));
  EXPECT_EQ(result.code, 0);

  misbehave("user.logout", R"({"mode": "redirect", "location": "/web.api?_mt=user.logout", "times": 1})");
  EXPECT_FALSE(UserApi(manager()).logout(result));
  EXPECT_EQ(result.msg, L"服务端返回数据非Json格式");
  // Exactly one request reached the server: the redirect's first hop.
  EXPECT_EQ(server().state()["requests"].size(), 1u);  // the redirect target was never asked
}

TEST_F(ApiTransportTest, SignatureErrorOfTheServerIsReported) {
  // With its signing key changed, the server rejects the client's signature and replies with code
  // -180.
  server().control(R"({"signing_key": "00000000000000000000000000000000"})");
  ApiResult result;
  EXPECT_FALSE(UserApi(manager()).logout(result));
  EXPECT_EQ(result.code, -180);
  EXPECT_EQ(result.msg, L"签名错误");
  EXPECT_FALSE(server().lastRequest()["signature_ok"].asBool());
}

// The settings' defaults sign as the service expects; CaFile is the CA the transfer trusts.
TEST_F(ApiTransportTest, SettingsNameTheEndpoint) {
  test_support::TempDirectory dir;
  // The endpoint comes from Protocol plus BaseApiUri, and CaFile names the test server's CA.
  test_support::WriteFile(dir.File("config.ini"), "[Server]\nProtocol=https\nBaseApiUri=localhost:" +
                                                     std::to_string(server().port()) + "/web.api\nCaFile=" +
                                                     server().caFile() + "\n");
  // The protector's key file lives in the temporary folder, so the test leaves nothing behind.
  ClientSettings settings(dir.File("config.ini"), platform::DataProtector(dir.File("protect.key")));
  ApiManager from_settings(apiEndpointFromSettings(settings));
  ApiResult result;
  EXPECT_TRUE(UserApi(from_settings).logout(result));
  // The server checked the signature made with the settings' default key and accepted it.
  EXPECT_TRUE(server().lastRequest()["signature_ok"].asBool());
}

}  // namespace
