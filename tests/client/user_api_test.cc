/*
 * Drives UserApi and TenantApi against the test web-API server of WebApiTest, checking the state
 * that manager() keeps (user id, token, tenant), the parameter names of each signed request, and
 * how each reply shape is read. The manager lives for the whole test, so calls that need a login
 * follow wapLogin or login(). misbehave sets how the server answers a named method, and the server
 * records every request, read back through state()["requests"] and lastRequest().
 */
#include "client/logic/user_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "client/logic/tenant_api.h"
#include "webapi_fixture.h"

namespace {

using test_support::WebApiTest;
using Names = std::vector<std::string>;

// SHA1 of the stand-in users' passwords, as the login window sends them.
const char kFirstUserDigest[] = "a6e1cda5191d28d6446e507bea5fc7ba9d0be3ba";  // 13800000001 / kelvora123
// What a failed parse is expected to put in result.msg.
const wchar_t kMalformed[] = L"服务端返回数据非Json格式";

// Parameter names in the order the server recorded them for one request.
Names namesOf(const Json::Value& request) {
  Names names;
  for (const Json::Value& name : request["names"]) names.push_back(name.asString());
  return names;
}

// The using makes manager() public so the table lambdas below, which take a UserApiTest&, may call
// it; protected access would not reach through that reference.
class UserApiTest : public WebApiTest {
 public:
  using WebApiTest::manager;
  // A failed call reports the malformed-reply text.
  bool check(bool ok, const ApiResult& result) {
    // Only failures are checked for the text, so callers can still pass successes through check.
    if (!ok) {
      EXPECT_EQ(result.msg, kMalformed);
    }
    return ok;
  }

 protected:
  // ASSERT in a void helper ends only this helper; callers go on if it fails.
  void login() {
    ApiResult result;
    ASSERT_TRUE(UserApi(manager()).wapLogin("13800000001", kFirstUserDigest, result));
  }
  // Every request the stand-in saw, with its method names in order; all correctly signed.
  Names methodsSeen() {
    // Also fails the test for any request whose signature the server rejected.
    Names methods;
    const Json::Value requests = server().state()["requests"];
    for (const Json::Value& request : requests) {
      methods.push_back(request["method"].asString());
      EXPECT_TRUE(request["signature_ok"].asBool()) << request["method"].asString();
    }
    return methods;
  }
};

TEST_F(UserApiTest, PasswordLoginSetsTheStateAndLaterRequestsCarryIt) {
  ApiResult result;
  ASSERT_TRUE(UserApi(manager()).wapLogin("13800000001", kFirstUserDigest, result));
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.msg, L"");
  EXPECT_EQ(manager().userId(), 10001);
  EXPECT_EQ(manager().token().size(), 32u);
  EXPECT_EQ(manager().tenantId(), 501u);

  Json::Value requests = server().state()["requests"];
  // One login makes two requests: user.wapLogin, then the tenant query it triggers.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(namesOf(requests[0]),
            (Names{"_aid", "_ch", "_domid", "_ft", "_mt", "_sm", "_ts", "mobile", "password", "_sig"}));
  EXPECT_EQ(requests[1]["method"].asString(), "tenant.service.queryCurrentTenantList");
  // Once signed in, _tk and _uid join the common names, and the login's own mobile and password
  // are gone.
  EXPECT_EQ(namesOf(requests[1]), (Names{"_aid", "_ch", "_domid", "_ft", "_mt", "_sm", "_tk", "_ts", "_uid", "_sig"}));

  EXPECT_TRUE(TenantApi(manager()).changeTenant(502));
  // With a tenant known, _tenantid is added, sorted among the other underscore names, with _sig
  // still last.
  EXPECT_EQ(namesOf(server().lastRequest()), (Names{"_aid", "_ch", "_domid", "_ft", "_mt", "_sm", "_tenantid", "_tk",
                                                    "_ts", "_uid", "newTenantId", "_sig"}));
  EXPECT_EQ(server().lastRequest()["params"]["_tenantid"].asString(), "501");
  EXPECT_FALSE(TenantApi(manager()).changeTenant(999));  // not one of the user's tenants
  EXPECT_EQ(manager().tenantId(), 501u);                 // a change does not move the login's tenant

  EXPECT_TRUE(UserApi(manager()).logout(result));
  EXPECT_EQ(server().lastRequest()["params"]["_tk"].asString(), manager().token());
  EXPECT_EQ(manager().userId(), 10001);
  // Five calls: wapLogin, the tenant query, the two changeTenant calls and logout.
  EXPECT_EQ(methodsSeen().size(), 5u);
}

TEST_F(UserApiTest, SmsLoginOfAUserWithoutTenantSendsNoTenant) {
  ApiResult result;
  ASSERT_TRUE(UserApi(manager()).requestSmsPassword("13800000002", result));
  EXPECT_EQ(namesOf(server().lastRequest()), (Names{"_aid", "_ch", "_domid", "_ft", "_mt", "_sm", "_ts", "mobile",
                                                    "smsType", "_sig"}));
  // The server lists each number it sent a code to.
  EXPECT_EQ(server().state()["sms_sent"][0].asString(), "13800000002");

  ASSERT_TRUE(UserApi(manager()).dynamicPasswordRegisterOrLogin4Wap("13800000002", "654321", result));
  EXPECT_EQ(manager().userId(), 10002);
  // This user has no current tenant, so tenantId is 0 and the logout below carries no _tenantid.
  EXPECT_EQ(manager().tenantId(), 0u);
  EXPECT_TRUE(UserApi(manager()).logout(result));
  EXPECT_EQ(namesOf(server().lastRequest()), (Names{"_aid", "_ch", "_domid", "_ft", "_mt", "_sm", "_tk", "_ts",
                                                    "_uid", "_sig"}));
  EXPECT_EQ(methodsSeen(), (Names{"user.requestSmsPassword", "user.dynamicPasswordRegisterOrLogin4Wap",
                                  "tenant.service.queryCurrentTenantList", "user.logout"}));
}

// Each refusal returns false with the server's own code and text in result.
TEST_F(UserApiTest, RefusalsReachTheUserAndChangeNothing) {
  ApiResult result;
  EXPECT_FALSE(UserApi(manager()).wapLogin("13800000001", "0000000000000000000000000000000000000000", result));
  EXPECT_EQ(result.code, 1001);
  EXPECT_EQ(result.msg, L"用户名或密码错误");
  EXPECT_FALSE(UserApi(manager()).dynamicPasswordRegisterOrLogin4Wap("13800000001", "000000", result));
  EXPECT_EQ(result.code, -260);
  EXPECT_EQ(result.msg, L"手机动态密码错误");
  EXPECT_FALSE(UserApi(manager()).requestSmsPassword("13900000000", result));
  EXPECT_EQ(result.code, -250);
  EXPECT_EQ(result.msg, L"手机号未绑定");
  EXPECT_EQ(manager().userId(), 0);
  EXPECT_EQ(manager().token(), "");
  // Three requests, one per call, so a refused login sends no tenant query.
  EXPECT_EQ(methodsSeen().size(), 3u);  // no tenant query after a refused login
}

TEST_F(UserApiTest, FailedTenantQueryStillSignsIn) {
  misbehave("tenant.service.queryCurrentTenantList", R"({"mode": "error", "code": -360})");
  ApiResult result;
  EXPECT_TRUE(UserApi(manager()).wapLogin("13800000001", kFirstUserDigest, result));
  // The login still succeeds, but result holds -100 with its busy text rather than the server's
  // -360.
  EXPECT_EQ(result.code, -100);
  EXPECT_EQ(result.msg, L"服务端正忙，请稍后再试");
  EXPECT_EQ(manager().userId(), 10001);
  // The tenant stays 0 when its query fails.
  EXPECT_EQ(manager().tenantId(), 0u);
}

// A wrong type of id or flag can give ok with tenant 0, or a parse failure, depending on which
// field is wrong; the largest uint64 id is kept whole.
TEST_F(UserApiTest, CurrentTenantIsTheFirstFlaggedWholeNumber) {
  struct Case {
    const char* name;
    const char* tenantList;
    bool ok;
    std::uint64_t tenant;
  } cases[] = {
      {"first flagged wins", R"([{"id":7,"currentTenantFlag":false},{"id":8,"currentTenantFlag":true},{"id":9,"currentTenantFlag":true}])", true, 8},
      {"none flagged", R"([{"id":7,"currentTenantFlag":false},{"id":8}])", true, 0},
      {"negative id", R"([{"id":-5,"currentTenantFlag":true}])", true, 0},
      {"text id", R"([{"id":"abc","currentTenantFlag":true}])", true, 0},
      {"large id", R"([{"id":18446744073709551615,"currentTenantFlag":true}])", true, 18446744073709551615u},
      {"no list", "null", true, 0},
      {"flag as text", R"([{"id":7,"currentTenantFlag":"true"}])", false, 0},
      {"element not an object", R"([17])", false, 0},
      {"list an object", R"({"id":7})", false, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // The row's tenantList is spliced into the first element of the reply's content array.
    misbehave("tenant.service.queryCurrentTenantList",
              std::string(R"({"mode": "reply", "times": 1, "reply": {"content": [{"tenantList": )") + row.tenantList +
                  "}]}}");
    TenantQueryResult result;
    EXPECT_EQ(TenantApi(manager()).queryCurrentTenantId(result), row.ok);
    // tenantId is checked on failures too and must stay 0.
    EXPECT_EQ(result.tenantId, row.tenant);
    if (!row.ok) {
      EXPECT_EQ(result.msg, kMalformed);
    }
  }
}

// Only an integer 0 in stat.stateList[0].code with content[0].value true counts as changed; a
// missing state list, a 0.0 code or an empty content is refused.
TEST_F(UserApiTest, ChangeTenantNeedsAWholeZeroStateCodeAndTrue) {
  struct Case {
    const char* name;
    const char* reply;
    bool ok;
  } cases[] = {
      {"changed", R"({"stat":{"code":0,"stateList":[{"code":0}]},"content":[{"value":true}]})", true},
      {"refused", R"({"stat":{"code":0,"stateList":[{"code":0}]},"content":[{"value":false}]})", false},
      {"no state list", R"({"stat":{"code":0},"content":[{"value":true}]})", false},
      {"real zero", R"({"stat":{"code":0,"stateList":[{"code":0.0}]},"content":[{"value":true}]})", false},
      {"no value", R"({"stat":{"code":0,"stateList":[{"code":0}]},"content":[]})", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    misbehave("tenant.service.userChangeTenant",
              std::string(R"({"mode": "reply", "times": 1, "reply": )") + row.reply + "}");
    // Tenant 502 is one of the first user's tenants, so only the reply decides the result.
    EXPECT_EQ(TenantApi(manager()).changeTenant(502), row.ok);
  }
}

// The credentials come from the server's "im" setting once signed in; ports of 0, 65536 and -1 are
// parse failures.
TEST_F(UserApiTest, MessagingCredentialsNeedAUsablePort) {
  login();
  server().control(R"({"im": {"port": 5222, "imToken": "imtok", "priorIp": "10.0.0.1", "backupIp": "10.0.0.2"}})");
  ImLoginInfo info;
  ASSERT_TRUE(UserApi(manager()).imLogin(info));
  EXPECT_EQ(info.imToken, "imtok");
  EXPECT_EQ(info.priorIp, "10.0.0.1");
  EXPECT_EQ(info.backupIp, "10.0.0.2");
  EXPECT_EQ(info.port, 5222);
  EXPECT_EQ(info.resultCode, 0);
  // The expiry date is the server's own, as it is not set in the control call above.
  EXPECT_EQ(info.expireDate, 4102444800000);

  for (const char* port : {"0", "65536", "-1"}) {
    SCOPED_TRACE(port);
    // Only the port is sent this time; the other fields come from the server's defaults.
    server().control(std::string(R"({"im": {"port": )") + port + "}}");
    ImLoginInfo refused;
    EXPECT_FALSE(UserApi(manager()).imLogin(refused));
    EXPECT_EQ(refused.msg, kMalformed);
  }
}

TEST_F(UserApiTest, UpgradeOfferIsReadAndKeptOnFailure) {
  server().control(R"({"offer": {"downloadUrl": "http://127.0.0.1/k.zip", "md5": "abc", "version": "1040601",
                                  "versionName": "1.4.6.1", "desc": "更新", "forceUpgrade": true}})");
  UpgradeInfo info;
  ASSERT_TRUE(UserApi(manager()).getOnlineUpgrade(info, "1040600"));
  // The client's version goes to the server as the version parameter.
  EXPECT_EQ(server().lastRequest()["params"]["version"].asString(), "1040600");
  EXPECT_EQ(info.downloadUrl, "http://127.0.0.1/k.zip");
  EXPECT_EQ(info.md5, "abc");
  EXPECT_EQ(info.version, "1040601");
  EXPECT_EQ(info.versionName, "1.4.6.1");
  EXPECT_EQ(info.desc, "更新");
  EXPECT_TRUE(info.forceUpgrade);

  misbehave("resourcecenter.getMaxVersionOnlineUpgrade", R"({"mode": "error", "code": -100})");
  EXPECT_FALSE(UserApi(manager()).getOnlineUpgrade(info, "1040600"));
  // A failed call leaves the earlier call's fields in info.
  EXPECT_EQ(info.version, "1040601");
}

TEST_F(UserApiTest, CategoriesAreReadWithTheLoginTenant) {
  login();
  CategoryListResult result;
  ASSERT_TRUE(UserApi(manager()).queryCategoryList(result));
  Json::Value request = server().lastRequest();
  EXPECT_TRUE(request["signature_ok"].asBool());
  // The request parameter is the styled JSON text of the query, with its newlines and three-space
  // indent.
  EXPECT_EQ(request["params"]["request"].asString(), "{\n   \"allCategory\" : 1\n}\n");
  ASSERT_EQ(result.categories.size(), 3u);
  const MsgCategory& first = result.categories[0];
  EXPECT_TRUE(first.notify);
  EXPECT_EQ(first.msgType, 1);
  EXPECT_EQ(first.unread, 2);
  EXPECT_EQ(first.latestMessageTime, 1700000000000);
  // The category's organisation is the login's tenant, 501.
  EXPECT_EQ(first.recipientOrgId, 501);
  EXPECT_EQ(first.typeName, L"系统通知");
  EXPECT_EQ(first.latestMessage, L"欢迎使用");
  // The avatar is expected as an absolute address under the server's base URL.
  EXPECT_EQ(first.avatar, server().baseUrl() + "/avatar/notice.png");
  EXPECT_FALSE(result.categories[2].notify);
}

// Valid JSON of the wrong shape is a failure with the malformed-reply text, never a
// crash, and changes nothing; only a category list of another kind is an empty list.
TEST_F(UserApiTest, WrongShapedRepliesOfEveryMethod) {
  // Each row names the method to break, a call of it, and what that call returns; check adds the
  // malformed-text assertion to calls with a msg.
  struct Case {
    const char* method;
    std::function<bool(UserApiTest&)> call;
    bool ok;
  } cases[] = {
      {"user.wapLogin", [](UserApiTest& t) { ApiResult r; return t.check(UserApi(t.manager()).wapLogin("13800000001", kFirstUserDigest, r), r); }, false},
      {"user.dynamicPasswordRegisterOrLogin4Wap", [](UserApiTest& t) { ApiResult r; return t.check(UserApi(t.manager()).dynamicPasswordRegisterOrLogin4Wap("13800000001", "123456", r), r); }, false},
      {"user.requestSmsPassword", [](UserApiTest& t) { ApiResult r; return t.check(UserApi(t.manager()).requestSmsPassword("13800000001", r), r); }, false},
      {"user.logout", [](UserApiTest& t) { ApiResult r; return t.check(UserApi(t.manager()).logout(r), r); }, false},
      {"resourcecenter.getMaxVersionOnlineUpgrade", [](UserApiTest& t) {
         // The upgrade info has no msg, so the check is that a preset field survives the failure.
         UpgradeInfo info;
         info.version = "kept";
         bool ok = UserApi(t.manager()).getOnlineUpgrade(info, "1");
         EXPECT_EQ(info.version, "kept");
         return ok; }, false},
      {"user.imLogin", [](UserApiTest& t) { ImLoginInfo r; return t.check(UserApi(t.manager()).imLogin(r), r); }, false},
      {"saasmsgcenter.queryMessageCategoryList", [](UserApiTest& t) {
         CategoryListResult r;
         // This method alone succeeds on a wrong shape, with an empty list.
         bool ok = UserApi(t.manager()).queryCategoryList(r);
         EXPECT_TRUE(r.categories.empty());
         return ok; }, true},
      {"tenant.service.queryCurrentTenantList", [](UserApiTest& t) { TenantQueryResult r; return t.check(TenantApi(t.manager()).queryCurrentTenantId(r), r); }, false},
      {"tenant.service.userChangeTenant", [](UserApiTest& t) { return TenantApi(t.manager()).changeTenant(501); }, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.method);
    misbehave(row.method, R"({"mode": "wrongshape", "times": 1})");
    EXPECT_EQ(row.call(*this), row.ok);
    // No row signs in first, so the user id and token must stay empty after each failure.
    EXPECT_EQ(manager().userId(), 0);
    EXPECT_EQ(manager().token(), "");
  }
  // Three further wrong shapes of the login reply, each refused with the malformed text.
  for (const char* variant : {"root_array", "stat_text", "content_object"}) {
    SCOPED_TRACE(variant);
    misbehave("user.wapLogin", std::string(R"({"mode": "wrongshape", "times": 1, "variant": ")") + variant + "\"}");
    ApiResult result;
    EXPECT_FALSE(check(UserApi(manager()).wapLogin("13800000001", kFirstUserDigest, result), result));
    EXPECT_EQ(manager().userId(), 0);
  }
}

}  // namespace
