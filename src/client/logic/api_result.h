#pragma once

#include "client/logic/msg_category.h"

#include <cstdint>
#include <string>
#include <vector>

// The result of one web-API call, owned by the caller.
struct ApiResult {
  std::int32_t code = -1;  // -1 while the transfer or parsing failed; else the reply's code
  std::wstring msg;        // text for the user; empty on success
  std::string body;        // the reply body as received, only after a transfer succeeded
};

struct TenantQueryResult : ApiResult {
  std::uint64_t tenantId = 0;
};

struct ImLoginInfo : ApiResult {
  std::int32_t resultCode = 0;
  std::string imToken;
  std::int64_t expireDate = 0;
  std::string priorIp;
  std::string backupIp;
  std::int32_t port = 0;
};

struct UpgradeInfo {
  std::string downloadUrl;
  std::string md5;
  std::string version;
  std::string versionName;
  std::string desc;
  bool forceUpgrade = false;
};

struct CategoryListResult : ApiResult {
  std::vector<MsgCategory> categories;
};
