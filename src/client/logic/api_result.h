#pragma once

#include "client/logic/msg_category.h"
#include "novasel/main/update_info.h"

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

// The update offer: the one record the client fills from the web API and hands to the
// updater, which reads it back with the same codec (novasel/main/update_info.h).
using UpgradeInfo = novasel::UpdateInfo;

struct CategoryListResult : ApiResult {
  std::vector<MsgCategory> categories;
};
