/*
 * Reads JSON from outside without throwing. parseStrict parses with jsoncpp's strict settings.
 * member and element step into the tree and return a shared static null wherever the path is
 * missing. The read functions then turn that null into the caller's fallback and any other kind
 * into nullopt, so a chain such as member(member(root, "a"), "b") never throws, whatever the reply
 * holds.
 */
#include "client/logic/json_reader.h"

#include <json/reader.h>

#include <memory>

#include "publib/common/utility/utilcommonapi.h"

namespace json_reader {

std::optional<Json::Value> parseStrict(const std::string& text, std::string* error) {
  Json::CharReaderBuilder builder;
  // Strict mode also rejects duplicate keys and any text after the root value.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    // On success `error` is left untouched.
    if (error != nullptr) *error = errors;
    return std::nullopt;
  }
  return root;
}

const Json::Value& member(const Json::Value& value, const char* name) {
  // A static null lets every miss return a reference that stays valid after the call.
  static const Json::Value kNull;
  if (!value.isObject()) return kNull;
  // find with an explicit end looks the member up without inserting it.
  const Json::Value* found = value.find(name, name + std::char_traits<char>::length(name));
  return found != nullptr ? *found : kNull;
}

const Json::Value& element(const Json::Value& value, Json::ArrayIndex index) {
  static const Json::Value kNull;
  if (!value.isArray() || index >= value.size()) return kNull;
  return value[index];
}

bool isAbsent(const Json::Value& value) { return value.isNull(); }
bool isObjectOrAbsent(const Json::Value& value) { return value.isNull() || value.isObject(); }
bool isArrayOrAbsent(const Json::Value& value) { return value.isNull() || value.isArray(); }

bool isWholeNumber(const Json::Value& value) {
  // The kind is checked first because a real such as 3.0 would otherwise pass the range test as an
  // integer.
  return value.type() == Json::intValue || value.type() == Json::uintValue;
}

std::optional<std::int64_t> readInt64(const Json::Value& value, std::int64_t fallback) {
  if (value.isNull()) return fallback;
  // A uintValue above 2^63-1 fails isInt64 and reads as nullopt.
  if (isWholeNumber(value) && value.isInt64()) return value.asInt64();
  return std::nullopt;
}

std::optional<std::int32_t> readInt32(const Json::Value& value, std::int32_t fallback) {
  if (value.isNull()) return fallback;
  // 3000000000 fits no int32 and reads as nullopt, not as a wrapped value.
  if (isWholeNumber(value) && value.isInt()) return value.asInt();
  return std::nullopt;
}

std::optional<bool> readBool(const Json::Value& value, bool fallback) {
  if (value.isNull()) return fallback;
  if (value.isBool()) return value.asBool();
  return std::nullopt;
}

std::optional<std::string> readString(const Json::Value& value, const std::string& fallback) {
  if (value.isNull()) return fallback;
  if (value.isString()) return value.asString();
  return std::nullopt;
}

std::wstring userText(const std::string& utf8) { return util::fromUtf8(utf8); }

}  // namespace json_reader
