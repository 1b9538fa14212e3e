/*
 * Keeps the web API's endpoint and session (user id, tenant id, token), builds signed GET
 * addresses, fetches them with libcurl and judges the reply. buildRequestUrl adds the common
 * fields and calls signRequest. httpGet logs only redacted text and passes the parsed body to
 * checkResponse, which sets ApiResult's code and message. The session fields share one mutex.
 */
#include "client/logic/api_manager.h"

#include "client/core/client_settings.h"
#include "client/logic/curl_handle.h"
#include "client/logic/json_reader.h"
#include "client/logic/log_redaction.h"
#include "client/logic/url_codec.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/utilcommonapi.h"

#include <openssl/evp.h>

#include <climits>
#include <ctime>

// Also the message that callApi's malformedReply sets.
const wchar_t* const kNotJsonText = L"服务端返回数据非Json格式";

namespace {

// errorText answers an empty string for any code not listed, and checkResponse then shows the
// number instead.
std::map<std::int32_t, std::wstring> makeErrorTexts() {
  return {
      {INT32_MIN, L"未分配返回值"},
      {-511, L"租户已改变(取消组织管理)"},
      {-510, L"租户已改变"},
      {-420, L"接口已改变啊"},
      {-410, L"您无权进行此项操作，请联系管理员开通权限"},
      {-400, L"用户门店已改变"},
      {-390, L"用户机构已改变"},
      {-380, L"用户被锁定"},
      {-370, L"用户被锁定"},
      {-360, L"token错误"},
      {-340, L"不是激活设备(用户在其他地方登录)"},
      {-320, L"不是用户的受信设备"},
      {-300, L"token已过期"},
      {-280, L"应用id不存在"},
      {-270, L"上行短信尚未收到"},
      {-260, L"手机动态密码错误"},
      {-250, L"手机号未绑定"},
      {-220, L"接口已升级"},
      {-200, L"请求解析错误"},
      {-180, L"签名错误"},
      {-164, L"UNKNOW_TOKEN_DENIED"},
      {-161, L"USER_CHECK_FAILED"},
      {-160, L"访问被拒绝"},
      {-140, L"参数错误"},
      {-120, L"mt参数服务端无法识别"},
      {-108, L"DUBBO_SERVICE_TIMEOUT_ERROR"},
      {-107, L"DUBBO_SERVICE_NOTFOUND_ERROR"},
      {-106, L"SECURITY_SERVICE_ERROR"},
      {-105, L"WEB_ACCESS_FAILED"},
      {-104, L"FATAL_ERROR"},
      {-103, L"IP_DENIED"},
      {-102, L"SERIALIZE_FAILED"},
      {-101, L"INTERNAL_SERVER_ERROR"},
      {-100, L"服务端正忙，请稍后再试"},
  };
}

std::int64_t systemSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Lowercase hex, high nibble first: byte 0xA7 gives "a7", and the whole MD5 gives 32 characters.
std::string md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

// A null library means libcurl could not be loaded, whatever the code; resolve and connect
// failures share one text.
std::wstring transferFailureText(const CurlLibrary* curl, CURLcode code) {
  if (!curl) return L"请求错误：libcurl 无法加载";
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return L"网络错误，请稍后重试";
    case CURLE_OPERATION_TIMEDOUT:
      return L"服务端无响应，请稍候重试";
    default:
      return L"请求错误：" + util::fromUtf8(curl->easy_strerror(code));
  }
}

// The envelope's members, where present, have the kinds the client reads.
bool envelopeWellFormed(const Json::Value& reply) {
  using namespace json_reader;
  if (!reply.isObject()) return false;
  const Json::Value& stat = member(reply, "stat");
  if (!isObjectOrAbsent(stat) || !isArrayOrAbsent(member(reply, "content"))) return false;
  const Json::Value& code = member(stat, "code");
  if (!isAbsent(code) && !isWholeNumber(code)) return false;
  const Json::Value& state_list = member(stat, "stateList");
  if (!isArrayOrAbsent(state_list)) return false;
  const Json::Value& state = element(state_list, 0);
  // The first state's code and defaultTip must each be readable by readInt32 and readString.
  return isObjectOrAbsent(state) && readInt32(member(state, "code")) && readString(member(state, "defaultTip"));
}

}  // namespace

ApiEndpoint apiEndpointFromSettings(const ClientSettings& settings) {
  ApiEndpoint endpoint;
  endpoint.apiBaseUrl = settings.ApiBaseUrl();
  endpoint.signKey = settings.SignKey();
  endpoint.caFile = settings.CaFile();
  return endpoint;
}

ApiManager& ApiManager::GetInstance() {
  // Built on the first call from the settings as they are then; later changes to the settings do
  // not reach it.
  static ApiManager instance(apiEndpointFromSettings(ClientSettings::GetInstance()));
  return instance;
}

ApiManager::ApiManager(ApiEndpoint endpoint, Clock clock)
    : endpoint_(std::move(endpoint)), clock_(clock ? std::move(clock) : Clock(systemSeconds)),
      errorTexts_(makeErrorTexts()) {}

std::int64_t ApiManager::userId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return userId_;
}

void ApiManager::setUserId(std::int64_t user_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  userId_ = user_id;
}

std::uint64_t ApiManager::tenantId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tenantId_;
}

void ApiManager::setTenantId(std::uint64_t tenant_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  tenantId_ = tenant_id;
}

std::string ApiManager::token() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_;
}

void ApiManager::setToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  token_ = token;
}

std::wstring ApiManager::errorText(std::int32_t code) const {
  auto found = errorTexts_.find(code);
  return found != errorTexts_.end() ? found->second : std::wstring();
}

std::string ApiManager::buildRequestUrl(RequestParams& params, const std::string& method) const {
  std::int64_t user_id;
  std::uint64_t tenant_id;
  std::string token;
  {
    // One lock covers all three, so a URL never mixes two updates, such as a new token with the
    // old user id.
    std::lock_guard<std::mutex> lock(mutex_);
    user_id = userId_;
    tenant_id = tenantId_;
    token = token_;
  }
  params["_mt"] = method;
  if (user_id != 0) params["_uid"] = std::to_string(static_cast<std::uint64_t>(user_id));
  params["_sm"] = "md5";
  params["_aid"] = kAppId;
  params["_domid"] = kDomainId;
  params["_ft"] = "json";
  params["_ch"] = "wap";
  if (!token.empty()) params["_tk"] = token;
  // Seconds with "000" appended are milliseconds: 5 becomes "5000".
  params["_ts"] = std::to_string(clock_()) + "000";
  if (tenant_id != 0) params["_tenantid"] = std::to_string(tenant_id);

  std::string url = endpoint_.apiBaseUrl + "?";
  for (const auto& [name, value] : params) {
    url += name + "=" + value + "&";
  }
  // Seven fields are always added above, so there is always a trailing "&" to drop.
  url.pop_back();
  // Signed after every field is in; _sig itself is not part of the signed text.
  signRequest(params, url);
  return url;
}

void ApiManager::signRequest(const RequestParams& params, std::string& url) const {
  std::string input;
  for (const auto& [name, value] : params) {
    // The pairs have no separator and each value is decoded: pairs a=1 and b=2 give "a=1b=2",
    // followed by the sign key.
    input += name + "=" + url_codec::decode(value);
  }
  input += endpoint_.signKey;
  url += "&_sig=" + md5Hex(input);
}

bool ApiManager::httpGet(const std::string& url, ApiResult& result) const {
  // Every failure below keeps code -1 and sets a message; only checkResponse sets another code.
  result.code = -1;
  result.msg.clear();
  const CurlLibrary* curl = curlLibrary();

  std::string body;
  CURLcode transfer = CURLE_FAILED_INIT;
  // With no library or no handle, the transfer code stays CURLE_FAILED_INIT, and the call fails
  // with the text below.
  if (CurlEasyHandle easy{curl ? curl->easy_init() : nullptr}) {
    CURL* handle = easy.get();
    curl->easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl->easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToString);
    curl->easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    // Each call uses a fresh connection; the configured CA file, when set, replaces the default
    // store.
    curl->easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl->easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!endpoint_.caFile.empty()) curl->easy_setopt(handle, CURLOPT_CAINFO, endpoint_.caFile.c_str());
    // NOSIGNAL lets the timeouts work without signals in a multi-threaded process.
    curl->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(endpoint_.connectTimeout.count()));
    curl->easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(endpoint_.transferTimeout.count()));
    transfer = curl->easy_perform(handle);
  }

  // Secrets found in the URL are also masked out of any logged body.
  const std::string shown_url = log_redaction::redactUrl(url);
  KLOG_INFO("url:{}", shown_url);
  const auto secrets = log_redaction::secretsOfUrl(url);

  if (transfer != CURLE_OK) {
    result.msg = transferFailureText(curl, transfer);
    KLOG_ERROR("url={},excute error,res:{}", shown_url, log_redaction::bodyForLog(body, secrets));
    return false;
  }
  // The body is kept raw so callApi can parse it again.
  result.body = body;
  std::optional<Json::Value> reply = json_reader::parseStrict(body);
  if (!reply) {
    KLOG_ERROR("json parse error:{}", log_redaction::bodyForLog(body, secrets));
    result.msg = kNotJsonText;
    return false;
  }
  return checkResponse(*reply, result);
}

bool ApiManager::checkResponse(const Json::Value& reply, ApiResult& result) const {
  using namespace json_reader;
  if (!envelopeWellFormed(reply)) {
    result.code = -1;
    result.msg = kNotJsonText;
    return false;
  }
  const Json::Value& stat = member(reply, "stat");
  const Json::Value& code = member(stat, "code");
  // Judged as sent: a code such as 2^32 must not pass for 0 once cut to 32 bits.
  if (!isAbsent(code) && !(code.isInt64() && code.asInt64() == 0)) {
    std::string decimal = code.isInt64() ? std::to_string(code.asInt64()) : std::to_string(code.asUInt64());
    std::wstring text;
    if (code.isInt()) {
      result.code = code.asInt();
      text = errorText(result.code);
    } else {
      std::uint64_t bits = code.isInt64() ? static_cast<std::uint64_t>(code.asInt64()) : code.asUInt64();
      // Only the low 32 bits are kept, read as signed, and 0 is turned into -1 so a failure never
      // reads as success: 4294967297 gives 1, and 4294967296 gives -1.
      auto cut = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
      result.code = cut != 0 ? cut : -1;
    }
    // Unknown codes, and all codes over 32 bits, show the number as sent.
    result.msg = text.empty() ? L"服务端错误：错误码" + util::fromUtf8(decimal) : text;
    return false;
  }
  const Json::Value& state = element(member(stat, "stateList"), 0);
  // Then the first state's code decides: a missing code counts as 0, which is success; otherwise
  // its defaultTip, through userText, becomes the message.
  result.code = readInt32(member(state, "code")).value_or(0);
  if (result.code == 0) return true;
  result.msg = userText(readString(member(state, "defaultTip")).value_or(std::string()));
  return false;
}
