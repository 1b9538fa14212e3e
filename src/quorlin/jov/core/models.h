// Plain records the client program fills in and hands to Client::login; the library copies them.
#pragma once

#include <cstdint>
#include <string>

namespace jov {
namespace model {

struct UserAccount {
  uint64_t user_id = 0;
  uint32_t app_id = 0;    // logged only
  uint32_t domainId = 0;  // logged only
  std::string token;      // the messaging token; never logged
};

struct MsgServerInfo {
  std::string ip;  // numeric address or host name
  uint16_t port = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
};

}  // namespace model
}  // namespace jov
