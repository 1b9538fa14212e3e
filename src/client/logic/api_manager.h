#pragma once

#include "client/logic/api_result.h"

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// Request parameters, ordered by byte-wise comparison of their names.
using RequestParams = std::map<std::string, std::string>;

// Where and how the web API is reached.
struct ApiEndpoint {
  std::string apiBaseUrl;  // e.g. "https://host/web.api"
  std::string signKey;     // shared with the server; never sent, shown or logged
  std::string caFile;      // CA certificates to verify the server with; empty: the system store
  std::chrono::milliseconds connectTimeout{3000};
  std::chrono::milliseconds transferTimeout{3000};
};

class ClientSettings;

// The endpoint the settings name: apiBaseUrl, [Server] SignKey and CaFile.
ApiEndpoint apiEndpointFromSettings(const ClientSettings& settings);

// The web-API state of the signed-in user and the transport that all calls share.
// Every call is synchronous on its caller's thread; any thread may call.
class ApiManager {
 public:
  // Whole seconds since 1970-01-01 UTC.
  using Clock = std::function<std::int64_t()>;

  static constexpr const char* kAppId = "600";
  static constexpr const char* kDomainId = "2000";

  // The process's web-API state, built from the settings on first use.
  static ApiManager& GetInstance();

  // A separate state (tests, tools); an empty clock reads the system clock.
  explicit ApiManager(ApiEndpoint endpoint, Clock clock = Clock());
  ApiManager(const ApiManager&) = delete;
  ApiManager& operator=(const ApiManager&) = delete;

  std::int64_t userId() const;
  void setUserId(std::int64_t user_id);
  std::uint64_t tenantId() const;
  void setTenantId(std::uint64_t tenant_id);
  std::string token() const;
  void setToken(const std::string& token);

  // The user's text for a reply code; empty when the code has none.
  std::wstring errorText(std::int32_t code) const;

  const std::string& apiBaseUrl() const { return endpoint_.apiBaseUrl; }
  const ApiEndpoint& endpoint() const { return endpoint_; }

  // Adds the fixed parameters to `params` and returns the complete signed address.
  // Values go in as they stand: a value that needs encoding is passed encoded.
  std::string buildRequestUrl(RequestParams& params, const std::string& method) const;
  // Appends "&_sig=" and the signature over the URL-decoded values and the key.
  void signRequest(const RequestParams& params, std::string& url) const;
  // GET of the address; true when it arrived, is JSON and the envelope reports success.
  bool httpGet(const std::string& url, ApiResult& result) const;
  // Judges the reply envelope ("stat"); true on success.
  bool checkResponse(const Json::Value& reply, ApiResult& result) const;

 private:
  const ApiEndpoint endpoint_;
  const Clock clock_;
  const std::map<std::int32_t, std::wstring> errorTexts_;

  mutable std::mutex mutex_;
  std::int64_t userId_ = 0;
  std::uint64_t tenantId_ = 0;
  std::string token_;
};

// The text every malformed reply reports to the user.
extern const wchar_t* const kNotJsonText;
