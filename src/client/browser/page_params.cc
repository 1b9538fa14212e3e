/*
 * Reads the JSON texts that pages pass to native functions. Every reader goes through Parse, which
 * turns a malformed text or a non-object root into an empty object, so the readers fall back to
 * their defaults and never fail.
 */
#include "client/browser/page_params.h"

#include <json/reader.h>

#include <memory>

#include "client/core/client_settings.h"
#include "client/logic/json_reader.h"

namespace page_params {

Json::Value Parse(const std::string& params) {
  Json::CharReaderBuilder builder;
  // The strict settings make loosely formed JSON count as a parse failure, which then reads as an
  // empty object.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // For example "[1]" parses but is not an object, so it reads as {}.
  if (!reader->parse(params.data(), params.data() + params.size(), &root, &errors) || !root.isObject()) {
    return Json::Value(Json::objectValue);
  }
  return root;
}

MessageBoxTexts ReadMessageBoxTexts(const std::string& params) {
  const Json::Value root = Parse(params);
  std::string title = "提示";
  std::string content = "未知错误";
  const Json::Value& title_value = json_reader::member(root, "title");
  const Json::Value& content_value = json_reader::member(root, "content");
  if (title_value.isString()) title = title_value.asString();
  if (content_value.isString()) content = content_value.asString();
  // Both texts pass through userText to become wide strings for the box.
  return {json_reader::userText(title), json_reader::userText(content)};
}

std::wstring ReadLoginTimeoutMessage(const std::string& params, bool* empty_message) {
  if (empty_message) *empty_message = false;
  const Json::Value root = Parse(params);
  const Json::Value& message = json_reader::member(root, "message");
  // An array or an object counts as absent; other plain values read as their text.
  if (!message.isNull() && !message.isArray() && !message.isObject()) {
    const std::wstring text = json_reader::userText(message.asString());
    if (!text.empty()) return text;
    // A present "message" whose text is empty sets the flag and still yields the default text.
    if (empty_message) *empty_message = true;
  }
  return L"登录已超时，请重新登录";
}

int ReadInt(const Json::Value& value) {
  // Strings are refused even when numeric, so "3" reads as 0 while 3 reads as 3; a missing member
  // is null and reads as 0.
  return value.isConvertibleTo(Json::intValue) && !value.isString() ? value.asInt() : 0;
}

bool ReadBool(const Json::Value& value) {
  return value.isConvertibleTo(Json::booleanValue) && !value.isString() ? value.asBool() : false;
}

void ApplySettingUpdate(const std::string& params, ClientSettings& settings) {
  const Json::Value root = Parse(params);
  const Json::Value& list = json_reader::member(root, "setting");
  // A "setting" that is neither an array nor an object changes nothing.
  if (!list.isArray() && !list.isObject()) return;
  for (const Json::Value& element : list) {
    if (!element.isObject()) continue;
    // On an element, a missing "msgtype" or "notify" reads as 0 or false, and a later element with
    // the same type overwrites an earlier one.
    settings.SetNotifyByMsgType(ReadInt(element["msgtype"]), ReadBool(element["notify"]));
  }
}

}  // namespace page_params
