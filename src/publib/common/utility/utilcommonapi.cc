#include "publib/common/utility/utilcommonapi.h"

#include <glib.h>

#include <cerrno>
#include <locale>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "publib/common/utility/client_logger.h"

namespace {

constexpr size_t kIniValueLimit = 254;
constexpr size_t kCaptionLimit = 259;
constexpr size_t kCallbackFailure = static_cast<size_t>(-1);

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};

std::string ReadIniUtf8(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                        const std::wstring& default_value) {
  return platform::ReadIniString(util::toUtf8(path), util::toUtf8(section), util::toUtf8(key),
                                 util::toUtf8(default_value));
}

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
  int error = errno;
  KLOG_DEBUG("Invalid File Handle,maybe file isn't exist! filepath:{},Get Last Error:{}", utf8, error);
  return false;
}

std::wstring toWide(const std::string& narrow) {
  std::wstring wide(narrow.size(), L'\0');
  std::use_facet<std::ctype<wchar_t>>(std::locale()).widen(narrow.data(), narrow.data() + narrow.size(), wide.data());
  return wide;
}

std::string toUtf8(const std::wstring& text) {
  std::string result;
  result.reserve(text.size());
  char encoded[8];
  for (wchar_t unit : text) {
    auto point = static_cast<gunichar>(unit);
    bool valid = point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    gint length = g_unichar_to_utf8(valid ? point : 0xFFFD, encoded);
    result.append(encoded, static_cast<size_t>(length));
  }
  return result;
}

std::wstring fromUtf8(const std::string& text) {
  // GLib stops at (and refuses) NUL bytes, which are valid UTF-8: convert between them.
  std::wstring result;
  size_t start = 0;
  for (;;) {
    size_t nul = text.find('\0', start);
    size_t end = nul == std::string::npos ? text.size() : nul;
    if (end > start) {
      std::unique_ptr<gchar, GFreeDeleter> valid(
          g_utf8_make_valid(text.data() + start, static_cast<gssize>(end - start)));
      glong length = 0;
      std::unique_ptr<gunichar, GFreeDeleter> converted(g_utf8_to_ucs4_fast(valid.get(), -1, &length));
      if (converted) result.append(converted.get(), converted.get() + length);
    }
    if (nul == std::string::npos) return result;
    result.push_back(L'\0');
    start = nul + 1;
  }
}

std::wstring getCaptionText() {
  std::wstring caption = fromUtf8(
      platform::ReadIniString(platform::ExecutableDirectory() + "chinese.ini", "DEFAULT", "STRID_GLOBAL_CAPTION_NAME", ""));
  if (caption.size() > kCaptionLimit) caption.resize(kCaptionLimit);
  return caption;
}

}  // namespace util

bool readIniBool(const std::wstring& path, const std::wstring& section, const std::wstring& key, bool default_value) {
  std::string value = ReadIniUtf8(path, section, key, default_value ? L"True" : L"False");
  return value == "True" || value == "true";
}

std::wstring readIniString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                           const std::wstring& default_value) {
  std::wstring value = util::fromUtf8(ReadIniUtf8(path, section, key, default_value));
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
  if (!record->file) {
    record->file.reset(std::fopen(record->path.c_str(), "wbe"));
    if (!record->file) return kCallbackFailure;
  }
  return std::fwrite(data, size, count, record->file.get());
}
