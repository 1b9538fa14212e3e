/*
 * Implements the user calls of the web API over callApi. Reply items are read with json_reader,
 * and any value of the wrong kind fails the call through malformedReply. Both login kinds share
 * one private login: it stores the user id and token in the ApiManager and then queries the
 * current tenant through the same manager. The category list is requested with a URL-encoded JSON
 * parameter and turned into MsgCategory records stamped with the stored tenant id. Reply bodies
 * pass through log_redaction before logging, so the token is blanked in the log line.
 */
#include "client/logic/user_api.h"

#include "client/logic/api_call.h"
#include "client/logic/json_reader.h"
#include "client/logic/log_redaction.h"
#include "client/logic/tenant_api.h"
#include "client/logic/url_codec.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/utilcommonapi.h"

#include <json/writer.h>

using json_reader::member;
using json_reader::readBool;
using json_reader::readInt32;
using json_reader::readInt64;
using json_reader::readString;

namespace {

// The category request in jsoncpp's styled form: members on indented lines, a final line break.
std::string categoryRequest() {
  Json::Value request(Json::objectValue);
  request["allCategory"] = 1;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  // The object {"allCategory": 1} is written with three-space indentation plus a trailing line
  // break. The whole text is then percent-encoded, so braces, quotes, spaces and line breaks
  // travel as %XX.
  return url_codec::encode(Json::writeString(builder, request) + "\n");
}

}  // namespace

// id_member names the reply member that holds the user id: "userId" for the password login and
// "uid" for the SMS login.
bool UserApi::login(const char* method, const char* id_member, RequestParams params, ApiResult& result) {
  Json::Value reply;
  if (!callApi(manager_, method, std::move(params), result, &reply)) return false;
  const Json::Value* item = nullptr;
  if (!contentItem(reply, result, &item)) return false;
  std::optional<std::int64_t> user_id = readInt64(member(*item, id_member));
  std::optional<std::string> token = readString(member(*item, "token"));
  // The id and the token must both be present and of their kinds; otherwise nothing is stored in
  // the manager.
  if (!user_id || !token) return malformedReply(result);

  // The id and token are stored before the tenant query, which runs through this same manager.
  manager_.setUserId(*user_id);
  manager_.setToken(*token);
  TenantQueryResult tenant;
  if (TenantApi(manager_).queryCurrentTenantId(tenant)) {
    manager_.setTenantId(tenant.tenantId);
  } else {
    // A failed tenant query leaves the tenant id unchanged and still reports a successful login.
    // Only code -100 and its text tell the caller what happened.
    result.code = -100;
    result.msg = manager_.errorText(-100);
  }
  KLOG_INFO("login userId={}", *user_id);
  return true;
}

bool UserApi::wapLogin(const std::string& phone, const std::string& password_digest, ApiResult& result) {
  // The digest travels as "password", one of the parameters redactUrl leaves out of logged
  // addresses.
  bool ok = login("user.wapLogin", "userId", {{"mobile", phone}, {"password", password_digest}}, result);
  KLOG_INFO("wapLogin mobile={},code={},msg={}", phone, result.code, util::toUtf8(result.msg));
  return ok;
}

bool UserApi::dynamicPasswordRegisterOrLogin4Wap(const std::string& phone, const std::string& sms_code,
                                                 ApiResult& result) {
  // The SMS code travels as "_dyn", which redactUrl also leaves out.
  bool ok = login("user.dynamicPasswordRegisterOrLogin4Wap", "uid", {{"_pn", phone}, {"_dyn", sms_code}}, result);
  KLOG_INFO("dynamicPasswordRegisterOrLogin4Wap phone={},code={},msg={}", phone, result.code,
            util::toUtf8(result.msg));
  return ok;
}

bool UserApi::requestSmsPassword(const std::string& phone, ApiResult& result) {
  bool ok = callApi(manager_, "user.requestSmsPassword", {{"mobile", phone}, {"smsType", "LOGIN"}}, result);
  KLOG_INFO("requestSmsPassword phone={},code={},msg={}", phone, result.code, util::toUtf8(result.msg));
  return ok;
}

bool UserApi::logout(ApiResult& result) {
  bool ok = callApi(manager_, "user.logout", {}, result);
  // The logged body has the current token blanked and its "token" members emptied, and it is cut
  // at kLoggedBodyLimit bytes.
  KLOG_INFO("logout code={},msg={},value={}", result.code, util::toUtf8(result.msg),
            log_redaction::bodyForLog(result.body, {manager_.token()}));
  return ok;
}

bool UserApi::getOnlineUpgrade(UpgradeInfo& info, const std::string& version) {
  ApiResult result;
  Json::Value reply;
  const Json::Value* item = nullptr;
  // contentItem runs only after a successful call, so item is dereferenced only when both steps
  // succeed.
  bool ok = callApi(manager_, "resourcecenter.getMaxVersionOnlineUpgrade", {{"version", version}}, result, &reply) &&
            contentItem(reply, result, &item);
  if (ok) {
    auto download_url = readString(member(*item, "downloadUrl"));
    auto new_version = readString(member(*item, "version"));
    auto version_name = readString(member(*item, "versionName"));
    auto md5 = readString(member(*item, "md5"));
    auto desc = readString(member(*item, "desc"));
    auto force = readBool(member(*item, "forceUpgrade"));
    // All six members must be present and of their kinds. If any one is missing, info stays
    // untouched and the reply counts as malformed.
    if (download_url && new_version && version_name && md5 && desc && force) {
      info = UpgradeInfo{*download_url, *md5, *new_version, *version_name, *desc, *force};
      return true;
    }
    // The return value is dropped; the error line below logs the code that malformedReply set.
    malformedReply(result);
  }
  KLOG_ERROR("check upgrade code={},msg={}", result.code, util::toUtf8(result.msg));
  return false;
}

bool UserApi::imLogin(ImLoginInfo& info) {
  Json::Value reply;
  const Json::Value* item = nullptr;
  // info is itself the result record, so the call's code and message land in it.
  bool ok = callApi(manager_, "user.imLogin", {}, info, &reply) && contentItem(reply, info, &item);
  if (ok) {
    auto result_code = readInt32(member(*item, "resultCode"));
    auto im_token = readString(member(*item, "imToken"));
    auto expire_date = readInt64(member(*item, "expireDate"));
    auto prior_ip = readString(member(*item, "priorIp"));
    auto backup_ip = readString(member(*item, "backupIp"));
    auto port = readInt32(member(*item, "port"));
    // The port goes into a 16-bit field of the messaging login; anything else is no address.
    if (result_code && im_token && expire_date && prior_ip && backup_ip && port && *port >= 1 && *port <= 65535) {
      info.resultCode = *result_code;
      info.imToken = *im_token;
      info.expireDate = *expire_date;
      info.priorIp = *prior_ip;
      info.backupIp = *backup_ip;
      info.port = *port;
      KLOG_INFO("im priorIp:{},backupIp:{},port:{}", info.priorIp, info.backupIp, info.port);
      return true;
    }
    malformedReply(info);
  }
  KLOG_ERROR("imLogin code={},msg={}", info.code, util::toUtf8(info.msg));
  return false;
}

bool UserApi::queryCategoryList(CategoryListResult& result) {
  Json::Value reply;
  const Json::Value* item = nullptr;
  if (!callApi(manager_, "saasmsgcenter.queryMessageCategoryList", {{"request", categoryRequest()}}, result,
               &reply) ||
      !contentItem(reply, result, &item)) {
    KLOG_ERROR("queryCategoryList code={},msg={}", result.code, util::toUtf8(result.msg));
    return false;
  }
  const Json::Value& list = member(*item, "messageCategoryList");
  // A missing or non-array list answers true and appends nothing.
  if (!list.isArray()) return true;  // any other kind holds no categories

  // The stored tenant id becomes each record's recipientOrgId.
  const auto tenant_id = static_cast<std::int64_t>(manager_.tenantId());
  std::vector<MsgCategory> categories;
  for (const Json::Value& entry : list) {
    if (!entry.isObject()) return malformedReply(result);
    auto notify = readBool(member(entry, "notify"));
    auto type = readInt32(member(entry, "type"));
    auto unread = readInt32(member(entry, "unreadTotal"));
    auto latest_time = readInt64(member(entry, "latestMessageTime"));
    auto type_name = readString(member(entry, "typeName"));
    auto latest_message = readString(member(entry, "latestMessage"));
    auto avatar = readString(member(entry, "avatar"));
    // One bad member in any entry fails the whole list, and none of its records are kept.
    if (!notify || !type || !unread || !latest_time || !type_name || !latest_message || !avatar) {
      malformedReply(result);
      KLOG_ERROR("queryCategoryList code={},msg={}", result.code, util::toUtf8(result.msg));
      return false;
    }
    categories.push_back(MsgCategory{*notify, *type, *unread, *latest_time, tenant_id,
                                     json_reader::userText(*type_name), json_reader::userText(*latest_message),
                                     *avatar});
  }
  // Records are gathered first and appended only after every entry has been read.
  // result.categories therefore gets a whole list or nothing, after whatever the caller had
  // already put there.
  result.categories.insert(result.categories.end(), categories.begin(), categories.end());
  return true;
}
