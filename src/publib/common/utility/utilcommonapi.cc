/*
 * Text, file and configuration helpers built on the platform layer. They convert between wide and
 * UTF-8 text, check whether a file exists and log a failure, and read INI values cut to a fixed
 * length in wide characters. Two libcurl write callbacks are included: one appends to a string,
 * the other opens its file when the first data arrives.
 */
#include "publib/common/utility/utilcommonapi.h"

#include <cerrno>
#include <locale>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/utf8_text.h"
#include "publib/common/utility/client_logger.h"

namespace {

constexpr size_t kIniValueLimit = 254;
constexpr size_t kCaptionLimit = 259;
// size_t(-1) never equals the byte count libcurl expects, so returning it stops the transfer.
constexpr size_t kCallbackFailure = static_cast<size_t>(-1);

}  // namespace

namespace util {

const std::wstring& getExeDir() {
  static const std::wstring directory = fromUtf8(platform::ExecutableDirectory());
  return directory;
}

bool isFileExist(const wchar_t* path) {
  if (path == nullptr) return false;
  return isFileExist(std::wstring(path));
}

bool isFileExist(const std::wstring& path) {
  std::string utf8 = toUtf8(path);
  if (platform::FileExists(utf8)) return true;
  // errno is saved right after the failed check, before building the log line can change it.
  int error = errno;
  KLOG_DEBUG("Invalid File Handle,maybe file isn't exist! filepath:{},Get Last Error:{}", utf8, error);
  return false;
}

std::wstring toWide(const std::string& narrow) {
  std::wstring wide(narrow.size(), L'\0');
  std::use_facet<std::ctype<wchar_t>>(std::locale()).widen(narrow.data(), narrow.data() + narrow.size(), wide.data());
  return wide;
}

std::string toUtf8(const std::wstring& text) { return platform::WideToUtf8(text); }

std::wstring fromUtf8(const std::string& text) { return platform::Utf8ToWide(text); }

std::wstring getCaptionText() {
  std::wstring caption = fromUtf8(
      platform::ReadIniString(platform::ExecutableDirectory() + "chinese.ini", "DEFAULT", "STRID_GLOBAL_CAPTION_NAME", ""));
  if (caption.size() > kCaptionLimit) caption.resize(kCaptionLimit);
  return caption;
}

}  // namespace util

bool readIniBool(const std::string& path, const std::string& section, const std::string& key, bool default_value) {
  std::string value = platform::ReadIniString(path, section, key, default_value ? "True" : "False");
  // The default is passed as "True" or "False", so a missing key reads back as the default; any
  // other stored text, such as "1" or "TRUE", gives false.
  return value == "True" || value == "true";
}

std::string readIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& default_value) {
  std::wstring wide = util::fromUtf8(platform::ReadIniString(path, section, key, default_value));
  // The cut counts wide units, not bytes: 300 CJK characters (900 UTF-8 bytes) keep 254, which
  // become 762 bytes again.
  if (wide.size() > kIniValueLimit) wide.resize(kIniValueLimit);
  return util::toUtf8(wide);
}

bool readIniBool(const std::wstring& path, const std::wstring& section, const std::wstring& key, bool default_value) {
  return readIniBool(util::toUtf8(path), util::toUtf8(section), util::toUtf8(key), default_value);
}

std::wstring readIniString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                           const std::wstring& default_value) {
  std::wstring value = util::fromUtf8(
      platform::ReadIniString(util::toUtf8(path), util::toUtf8(section), util::toUtf8(key), util::toUtf8(default_value)));
  if (value.size() > kIniValueLimit) value.resize(kIniValueLimit);
  return value;
}

size_t writeToString(char* data, size_t size, size_t count, void* target) {
  if (target == nullptr || data == nullptr) return kCallbackFailure;
  static_cast<std::string*>(target)->append(data, size * count);
  return count;
}

size_t writeToFile(char* data, size_t size, size_t count, void* target) {
  auto* record = static_cast<DownloadTarget*>(target);
  if (record == nullptr || data == nullptr) return kCallbackFailure;
  // The file is opened only at the first chunk; later chunks reuse the handle kept in the target.
  if (!record->file) {
    record->file.reset(std::fopen(record->path.c_str(), "wbe"));
    if (!record->file) return kCallbackFailure;
  }
  // fwrite answers the number of elements written; a short count differs from what libcurl expects
  // and ends the transfer.
  return std::fwrite(data, size, count, record->file.get());
}
