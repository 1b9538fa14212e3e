#include "client/logic/push_message.h"

#include "client/logic/json_reader.h"
#include "platform/web_origin.h"
#include "publib/common/utility/client_logger.h"

namespace {

using namespace json_reader;

constexpr char kOnlinePushNotification[] = "online_push_notification";

// The detail address travels inside two levels of JSON written as text:
// metadata.extraMap.data is text whose "data" is text whose "urlWeb" is the address.
std::string DetailUrl(const Json::Value& metadata) {
  const Json::Value& data_member = member(member(metadata, "extraMap"), "data");
  if (isAbsent(data_member)) return {};
  const auto data_text = readString(data_member);
  if (!data_text) return {};
  const std::optional<Json::Value> data = parseStrict(*data_text);
  if (!data) return {};
  const auto inner_text = readString(member(*data, "data"));
  if (!inner_text) return {};
  const std::optional<Json::Value> inner = parseStrict(*inner_text);
  if (!inner) return {};
  const Json::Value& web = member(*inner, "urlWeb");
  if (isAbsent(web)) return {};
  const auto address = readString(web);
  if (!address) return {};
  // Parsed, not searched: "file:///etc/passwd#https" or an http page with "https" in its
  // query is no https address.
  if (!platform::IsHttpsAddress(*address)) {
    KLOG_WARN("invalid webUrl:{}", *address);
    return {};
  }
  KLOG_INFO("webUrl:{}", *address);
  return *address;
}

}  // namespace

std::optional<PushMessage> ReadPushMessage(const std::string& msg_type, const std::string& content) {
  const std::optional<Json::Value> root = parseStrict(content);
  if (!root) {
    KLOG_WARN("prase json error:{}", content);
    return std::nullopt;
  }
  if (msg_type != kOnlinePushNotification) return std::nullopt;
  // A root or "metadata" of another kind, or a type or organisation that is no number,
  // is unreadable; absent ones read as 0.
  if (!root->isObject()) return std::nullopt;
  const Json::Value& metadata = member(*root, "metadata");
  if (!isObjectOrAbsent(metadata)) return std::nullopt;
  const auto type = readInt32(member(metadata, "messageType"));
  const auto organisation = readInt64(member(metadata, "recipientOrgId"));
  if (!type || !organisation) return std::nullopt;

  PushMessage message;
  message.type = *type;
  message.organisationId = *organisation;
  const auto title = readString(member(*root, "msgTitle"));
  const auto text = readString(member(*root, "msgContent"));
  const auto type_name = readString(member(metadata, "messageTypeName"));
  const auto organisation_name = readString(member(metadata, "recipientOrgName"));
  const auto notify = readBool(member(metadata, "notify"));
  if (title) message.title = *title;
  if (text) message.text = *text;
  if (type_name) message.typeName = *type_name;
  if (organisation_name) message.organisationName = *organisation_name;
  if (notify) message.notify = *notify;
  message.detailUrl = DetailUrl(metadata);

  message.toastReadable = !isAbsent(metadata) && !isAbsent(member(*root, "msgTitle")) &&
                          !isAbsent(member(*root, "msgContent")) && title && text && organisation_name;
  message.listReadable = text && type_name && notify;
  if (!message.listReadable) KLOG_ERROR("parse msg  error:msg:{}", content);
  return message;
}
