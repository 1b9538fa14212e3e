#pragma once

#include "client/logic/api_manager.h"
#include "client/logic/api_result.h"

#include <cstdint>

// The tenant methods of the web API; synchronous on the caller's thread.
class TenantApi {
 public:
  TenantApi() : TenantApi(ApiManager::GetInstance()) {}
  explicit TenantApi(ApiManager& manager) : manager_(manager) {}

  // Finds the user's current tenant; 0 when no tenant is flagged current.
  bool queryCurrentTenantId(TenantQueryResult& result);
  // Asks the server to switch the user's current tenant; true when it did.
  // Requests keep carrying the tenant found at login.
  bool changeTenant(std::int64_t new_tenant_id);

 private:
  ApiManager& manager_;
};
