/*
 * Runs one web-API call and, when asked, hands over the parsed body for the fields that httpGet's
 * envelope check does not cover.
 */
#include "client/logic/api_call.h"

#include "client/logic/json_reader.h"

bool callApi(const ApiManager& manager, const std::string& method, RequestParams params, ApiResult& result,
             Json::Value* reply) {
  const std::string url = manager.buildRequestUrl(params, method);
  if (!manager.httpGet(url, result)) return false;
  if (reply == nullptr) return true;
  // httpGet keeps only the raw text in result, so the body is parsed a second time here.
  std::optional<Json::Value> parsed = json_reader::parseStrict(result.body);
  if (!parsed) return malformedReply(result);
  *reply = std::move(*parsed);
  return true;
}

bool contentItem(const Json::Value& reply, ApiResult& result, const Json::Value** item) {
  const Json::Value& first = json_reader::element(json_reader::member(reply, "content"), 0);
  if (!json_reader::isObjectOrAbsent(first)) return malformedReply(result);
  *item = &first;
  return true;
}

bool malformedReply(ApiResult& result) {
  result.code = -1;
  result.msg = kNotJsonText;
  return false;
}
