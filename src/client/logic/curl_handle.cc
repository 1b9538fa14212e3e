#include "client/logic/curl_handle.h"

#include <dlfcn.h>

#include <mutex>

#include "publib/common/utility/client_logger.h"

namespace {

constexpr char kLibraryFile[] = "libcurl.so.4";

template <typename Function>
bool resolve(void* library, const char* name, Function& target) {
  target = reinterpret_cast<Function>(dlsym(library, name));
  if (!target) KLOG_ERROR("libcurl has no {}", name);
  return target != nullptr;
}

bool load(CurlLibrary& curl) {
  // Every symbol of libcurl is bound now, so a library that does not fit fails here.
  void* library = dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    KLOG_ERROR("libcurl cannot be loaded: {}", dlerror());
    return false;
  }
  // Never closed: another thread may still be inside a transfer while the process ends,
  // and the TLS library libcurl set up keeps exit handlers that point into it.
  const bool complete = resolve(library, "curl_global_init", curl.global_init) &&
                        resolve(library, "curl_easy_init", curl.easy_init) &&
                        resolve(library, "curl_easy_setopt", curl.easy_setopt) &&
                        resolve(library, "curl_easy_perform", curl.easy_perform) &&
                        resolve(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                        resolve(library, "curl_easy_strerror", curl.easy_strerror) &&
                        resolve(library, "curl_easy_cleanup", curl.easy_cleanup);
  if (!complete) return false;
  curl.global_init(CURL_GLOBAL_DEFAULT);
  return true;
}

}  // namespace

const CurlLibrary* curlLibrary() {
  static CurlLibrary curl{};
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] { loaded = load(curl); });
  return loaded ? &curl : nullptr;
}
