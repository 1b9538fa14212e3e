#pragma once

#include "client/logic/api_manager.h"

#include <json/value.h>

#include <string>

// The steps every web-API method shares: sign, GET, and parse the body again for the
// method's own fields. False when the call failed; `result` then says why.
bool callApi(const ApiManager& manager, const std::string& method, RequestParams params, ApiResult& result,
             Json::Value* reply = nullptr);

// "content" → element 0 of a reply, which must be an object or absent.
// False (and `result` marked as a malformed reply) otherwise.
bool contentItem(const Json::Value& reply, ApiResult& result, const Json::Value** item);

// Marks `result` as a malformed reply and returns false.
bool malformedReply(ApiResult& result);
