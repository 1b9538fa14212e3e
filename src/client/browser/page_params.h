#pragma once

#include <json/value.h>

#include <string>

class ClientSettings;

// Reading the parameters that pages pass to the native page functions. A text that does
// not parse strictly, or whose root is an array, reads as an object without members, so
// the defaults apply.
namespace page_params {

// The success answer of every native page function.
constexpr char kSuccessReply[] = "{ \"message\": \"Success.\" }";

Json::Value Parse(const std::string& params);

struct MessageBoxTexts {
  std::wstring title;
  std::wstring content;
};
// "title" and "content", each only when it is a JSON string; "提示" and "未知错误" otherwise.
MessageBoxTexts ReadMessageBoxTexts(const std::string& params);

// The content of the login time-out box: "message" when it is a non-empty text, else
// "登录已超时，请重新登录". `empty_message` is set when "message" was present but empty.
std::wstring ReadLoginTimeoutMessage(const std::string& params, bool* empty_message);

// Stores each {"msgtype", "notify"} of "setting" (an array, or an object's member
// values) in the settings' per-type notify map, in order; non-objects are skipped.
void ApplySettingUpdate(const std::string& params, ClientSettings& settings);

// Lenient reads: a value of another kind reads as 0 / false.
int ReadInt(const Json::Value& value);
bool ReadBool(const Json::Value& value);

}  // namespace page_params
