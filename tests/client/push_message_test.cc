// Reading a push, once, on the messaging thread: which pushes go on to the windows, what
// the toast and the message centre may take from them, and the detail address, which
// must be an https address. The content comes from outside: no row may throw.
#include "client/logic/push_message.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "notify_fixture.h"

namespace notify_test {
namespace {

constexpr char kKind[] = "online_push_notification";

TEST(PushMessageTest, OnlyWellFormedOnlinePushNotificationsGoOn) {
  struct Row {
    const char* name;
    const char* msgType;
    const char* content;
    bool accepted;
    int32_t type;
    int64_t organisation;
  };
  const Row rows[] = {
      {"full", kKind, R"({"metadata":{"messageType":2,"recipientOrgId":9007199254740993}})", true, 2, 9007199254740993},
      {"no recipient", kKind, R"({"metadata":{"messageType":4}})", true, 4, 0},
      {"no metadata", kKind, R"({"msgContent":"x"})", true, 0, 0},
      {"other kind", "read_notification", R"({"metadata":{"messageType":2}})", false, 0, 0},
      {"kind differs in case", "Online_Push_Notification", R"({"metadata":{"messageType":2}})", false, 0, 0},
      {"not json", kKind, "<html>", false, 0, 0},
      {"comment", kKind, R"(// x
{"metadata":{"messageType":2}})", false, 0, 0},
      {"empty array", kKind, "[]", false, 0, 0},
      {"metadata text", kKind, R"({"metadata":"x"})", false, 0, 0},
      {"type as text", kKind, R"({"metadata":{"messageType":"2"}})", false, 0, 0},
      {"type too big", kKind, R"({"metadata":{"messageType":4294967296}})", false, 0, 0},
      {"recipient object", kKind, R"({"metadata":{"recipientOrgId":{}}})", false, 0, 0},
  };
  test_support::LogCapture log;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<PushMessage> message = ReadPushMessage(row.msgType, row.content);
    ASSERT_EQ(message.has_value(), row.accepted);
    if (!message) continue;
    EXPECT_EQ(message->type, row.type);
    EXPECT_EQ(message->organisationId, row.organisation);
  }
  EXPECT_EQ(log.Count("prase json error:<html>"), 1);
}

TEST(PushMessageTest, TheToastAndTheListEachTakeOnlyWhatTheyCanRead) {
  struct Row {
    const char* name;
    std::string content;
    bool toast, list;
  };
  const Row rows[] = {
      {"whole", PushText(5, "订单 A-1 已付款"), true, true},
      {"no title", R"({"msgContent":"x","metadata":{"messageTypeName":"n","notify":true}})", false, true},
      {"a null title", R"({"msgTitle":null,"msgContent":"x","metadata":{}})", false, true},
      {"no text", R"({"msgTitle":"t","metadata":{}})", false, true},
      {"no metadata", R"({"msgTitle":"t","msgContent":"x"})", false, true},
      {"nothing but a type", R"({"metadata":{"messageType":3}})", false, true},
      {"title of the wrong kind", R"({"msgTitle":{"t":1},"msgContent":"x","metadata":{}})", false, true},
      {"organisation name of the wrong kind", R"({"msgTitle":"t","msgContent":"x","metadata":{"recipientOrgName":7}})",
       false, true},
      {"text of the wrong kind", R"({"msgTitle":"t","msgContent":5,"metadata":{}})", false, false},
      {"type name of the wrong kind", R"({"msgTitle":"t","msgContent":"x","metadata":{"messageTypeName":[1]}})", true,
       false},
      {"notify as text", R"({"msgTitle":"t","msgContent":"x","metadata":{"notify":"yes"}})", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<PushMessage> message = ReadPushMessage(kKind, row.content);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->toastReadable, row.toast);
    EXPECT_EQ(message->listReadable, row.list);
  }

  const std::optional<PushMessage> whole = ReadPushMessage(kKind, PushText(-1, "全员通知", false, 777));
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->title, "新订单");
  EXPECT_EQ(whole->text, "全员通知");
  EXPECT_EQ(whole->typeName, "类型-1");
  EXPECT_EQ(whole->organisationName, "演示门店");
  EXPECT_EQ(whole->type, -1);
  EXPECT_EQ(whole->organisationId, 777);
  EXPECT_FALSE(whole->notify);
  EXPECT_TRUE(whole->detailUrl.empty());
}

TEST(PushMessageTest, TheDetailAddressMustBeHttpsTwoLevelsDeep) {
  struct Row {
    const char* name;
    std::string extra;
    const char* url;  // empty: none
  };
  const Row rows[] = {
      {"https", DetailExtra("https://erp.example.com/order/1"), "https://erp.example.com/order/1"},
      {"https in capitals, with a port", DetailExtra("HTTPS://erp.example.com:8443/order/1"),
       "HTTPS://erp.example.com:8443/order/1"},
      {"plain http", DetailExtra("http://erp.example.com/order/1"), ""},
      // Each of these carries "https" somewhere but is no https address.
      {"http with https in its query", DetailExtra("http://erp.example.com/?next=https"), ""},
      {"http with an https address in its query", DetailExtra("http://evil.example/?u=https://erp.example.com/"), ""},
      {"a local file", DetailExtra("file:///etc/passwd#https"), ""},
      {"script", DetailExtra("javascript:/*https*/CefWebInstance.call('showMsgBox')"), ""},
      {"a data page", DetailExtra("data:text/html,<a href=https://x>https</a>"), ""},
      {"https without a host", DetailExtra("https:/order/1"), ""},
      {"a relative address", DetailExtra("/order/1?https"), ""},
      {"https after leading spaces", DetailExtra(" https://erp.example.com/"), ""},
      {"a scheme that only begins with https", DetailExtra("https-evil://erp.example.com/"), ""},
      // Addresses other parsers read differently from the engine are not read at all.
      {"https with a backslash before @", DetailExtra("https://127.0.0.1:1\\@localhost:2/x"), ""},
      {"https with user info", DetailExtra("https://erp.example.com@evil.example/"), ""},
      {"https with a tab inside", DetailExtra("https://erp.exa\tmple.com/"), ""},
      {"no extraMap", "", ""},
      {"data not JSON", R"(, "extraMap": {"data": "{oops"})", ""},
      {"data of the wrong kind", R"(, "extraMap": {"data": 5})", ""},
      {"extraMap of the wrong kind", R"(, "extraMap": [1])", ""},
  };
  test_support::LogCapture log;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<PushMessage> message = ReadPushMessage(kKind, PushText(5, "x", true, 501, row.extra));
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->toastReadable) << "an address that cannot be used still leaves a message";
    EXPECT_EQ(message->detailUrl, row.url);
  }
  EXPECT_EQ(log.Count("invalid webUrl:http://erp.example.com/order/1"), 1);
}

}  // namespace
}  // namespace notify_test
