#pragma once

#include "client/logic/api_manager.h"
#include "client/logic/api_result.h"

#include <string>

// The user's web-API methods. Each call is synchronous on the caller's thread and
// reports failure as false with the reason in its result record.
class UserApi {
 public:
  UserApi() : UserApi(ApiManager::GetInstance()) {}
  explicit UserApi(ApiManager& manager) : manager_(manager) {}

  // Password login (`password_digest`: the 40-character digest). On success sets the
  // user id and token, then queries the current tenant; a failed tenant query still
  // answers true, with code -100 in `result`.
  bool wapLogin(const std::string& phone, const std::string& password_digest, ApiResult& result);
  // Login by SMS code, with the same effects as wapLogin.
  bool dynamicPasswordRegisterOrLogin4Wap(const std::string& phone, const std::string& sms_code, ApiResult& result);
  bool requestSmsPassword(const std::string& phone, ApiResult& result);
  bool logout(ApiResult& result);
  // The newest version; `info` is written only on success.
  bool getOnlineUpgrade(UpgradeInfo& info, const std::string& version);
  // The messaging credentials; a port outside 1..65535 is a failure.
  bool imLogin(ImLoginInfo& info);
  // Appends one record per message category; their avatars are picture addresses.
  bool queryCategoryList(CategoryListResult& result);

 private:
  bool login(const char* method, const char* id_member, RequestParams params, ApiResult& result);

  ApiManager& manager_;
};
