/*
 * Converts the update offer between UpdateInfo and the single JSON object on the updater's command
 * line. ParseCommand parses with jsoncpp's strict settings and then takes each field through
 * ReadText or ReadFlag, which accept only scalar values and turn a missing key into empty text or
 * false. EncodeCommand writes the same six keys back, and GlobalUpdateInfo is the one record the
 * parsed values go into.
 */
#include "novasel/main/update_info.h"

#include <json/json.h>

#include <memory>

namespace novasel {
namespace {

// Text form of a value as jsoncpp's asString gives it, without the exception for
// arrays and objects.
bool ReadText(const Json::Value& root, const char* key, std::string& out) {
  // A missing key reads as a null value here, which the first case turns into empty text.
  const Json::Value& value = root[key];
  switch (value.type()) {
    case Json::nullValue:
      out.clear();
      return true;
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      out = value.asString();
      return true;
    default:
      return false;
  }
}

// A string is refused even when it reads "true"; numbers count as true when nonzero, so 2 gives
// true and 0 gives false.
bool ReadFlag(const Json::Value& root, const char* key, bool& out) {
  const Json::Value& value = root[key];
  switch (value.type()) {
    case Json::nullValue:
      out = false;
      return true;
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      out = value.asBool();
      return true;
    default:
      return false;
  }
}

}  // namespace

UpdateInfo& GlobalUpdateInfo() {
  static UpdateInfo info;
  return info;
}

bool ParseCommand(const std::string& commandLine, UpdateInfo& info) {
  // jsoncpp's strict mode: no comments, the root an object or an array; text after
  // the root value is not examined.
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowComments"] = false;
  builder["strictRoot"] = true;
  builder["allowDroppedNullPlaceholders"] = false;
  builder["allowNumericKeys"] = false;
  builder["allowSingleQuotes"] = false;
  builder["failIfExtra"] = false;
  builder["rejectDupKeys"] = false;
  builder["allowSpecialFloats"] = false;
  Json::Value root;
  // Any exception from building the reader or parsing counts as a bad command line, the same as a
  // parse error.
  try {
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(commandLine.data(), commandLine.data() + commandLine.size(), &root,
                       &errors)) {
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  if (!root.isObject()) return false;
  return ReadText(root, "downloadUrl", info.downloadUrl) &&
         ReadText(root, "version", info.version) &&
         ReadText(root, "versionName", info.versionName) &&
         ReadFlag(root, "forceUpgrade", info.forceUpgrade) &&
         ReadText(root, "md5", info.md5) && ReadText(root, "desc", info.desc);
}

std::string EncodeCommand(const UpdateInfo& info) {
  Json::Value root(Json::objectValue);
  root["desc"] = info.desc;
  root["downloadUrl"] = info.downloadUrl;
  root["forceUpgrade"] = info.forceUpgrade;
  root["md5"] = info.md5;
  root["version"] = info.version;
  root["versionName"] = info.versionName;
  return Json::StyledWriter().write(root);
}

}  // namespace novasel
