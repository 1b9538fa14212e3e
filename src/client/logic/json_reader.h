#pragma once

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>

// Typed reads of JSON from outside. jsoncpp's own accessors throw (or assert) on a value
// of another kind; these never do. Absent and null members read as the default; a
// member of another kind reads as nullopt, which the callers report as a malformed reply.
namespace json_reader {

// Strict parse: no comments, the root an object or an array. nullopt when it fails.
std::optional<Json::Value> parseStrict(const std::string& text, std::string* error = nullptr);

// The member of an object; null for anything that is not an object or lacks it.
const Json::Value& member(const Json::Value& value, const char* name);
// Element `index` of an array; null for anything that is not an array or is too short.
const Json::Value& element(const Json::Value& value, Json::ArrayIndex index);

bool isAbsent(const Json::Value& value);
// Absent, or of the kind (object / array).
bool isObjectOrAbsent(const Json::Value& value);
bool isArrayOrAbsent(const Json::Value& value);

std::optional<std::int64_t> readInt64(const Json::Value& value, std::int64_t fallback = 0);
std::optional<std::int32_t> readInt32(const Json::Value& value, std::int32_t fallback = 0);
std::optional<bool> readBool(const Json::Value& value, bool fallback = false);
std::optional<std::string> readString(const Json::Value& value, const std::string& fallback = std::string());

// True for a whole number (not a real, not a text).
bool isWholeNumber(const Json::Value& value);

}  // namespace json_reader

namespace json_reader {

// A UTF-8 text from outside as a wide text for the user; what is not UTF-8 shows as U+FFFD.
std::wstring userText(const std::string& utf8);

}  // namespace json_reader
