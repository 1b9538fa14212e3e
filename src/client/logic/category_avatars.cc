/*
 * Replaces each message category's picture address with the path of a local copy, reusing a copy
 * already in the avatar folder or fetching one with libcurl. downloadCategoryAvatars gets a file
 * name from pictureFileName, and downloadPicture writes into a hidden ".<name>.download" file in
 * the same folder. It renames that file to the final path only after a 2xx reply, so a failed or
 * cut-off transfer never leaves a partial picture under the real name. The settings overload fills
 * only the folder and CA file, keeping the default timeouts.
 */
#include "client/logic/category_avatars.h"

#include "client/core/client_settings.h"
#include "client/logic/curl_handle.h"
#include "platform/paths.h"
#include "publib/common/utility/utilcommonapi.h"

#include <cstdio>

namespace {

// A plain file name, or empty when the address names none that stays inside the folder.
std::string pictureFileName(const std::string& url) {
  // Stripping after the last backslash as well turns an address such as "x/..\\a.png" into "a.png"
  // rather than a name that holds a separator.
  std::string name = getFileNameFromUrl(url);
  size_t backslash = name.rfind('\\');
  if (backslash != std::string::npos) name.erase(0, backslash + 1);
  // An empty name, or one made only of dots such as ".." or ".", would point at the folder or its
  // parent, so it counts as no name.
  if (name.find_first_not_of('.') == std::string::npos) return std::string();
  return name;
}

// Fetches `url` into `path` through a temporary file; true when the picture is in place.
bool downloadPicture(const std::string& url, const std::string& path, const AvatarDownloadOptions& options) {
  const CurlLibrary* curl = curlLibrary();
  // Without libcurl nothing is fetched, and the caller clears the category's address.
  if (!curl) return false;
  CurlEasyHandle easy(curl->easy_init());
  if (!easy) return false;
  // For example, avatarDir "/a/" and path "/a/c.png" give "/a/.c.png.download".
  const std::string partial = options.avatarDir + "." + getFileNameFromUrl(path) + ".download";
  DownloadTarget target{partial, nullptr};
  CURL* handle = easy.get();
  curl->easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl->easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
  curl->easy_setopt(handle, CURLOPT_WRITEDATA, &target);
  curl->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  // Both the first address and every redirect are limited to http and https, so a redirect cannot
  // reach another scheme.
  curl->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl->easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) curl->easy_setopt(handle, CURLOPT_CAINFO, options.caFile.c_str());
  // Stops libcurl from using signals for its timeouts, since any thread may run this.
  curl->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  curl->easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.transferTimeout.count()));

  CURLcode transfer = curl->easy_perform(handle);
  long status = 0;
  // Status stays 0 when no reply arrived.
  curl->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // A null file after the transfer means nothing was written, so the picture is not kept.
  const bool wrote = target.file != nullptr;
  // The file is closed before the rename so its data is flushed, and a failed close counts as a
  // failed download; release() keeps the holder from closing it a second time.
  const bool closed = !wrote || std::fclose(target.file.release()) == 0;

  bool kept = false;
  if (transfer != CURLE_OK) {
    std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl->easy_strerror(transfer));
  } else if (status < 200 || status > 299) {
    std::fprintf(stderr, "picture download failed: HTTP status %ld\n", status);
  } else {
    // Renaming within the same folder puts the whole file in place at once.
    kept = wrote && closed && std::rename(partial.c_str(), path.c_str()) == 0;
  }
  // Every path that does not keep the picture removes the partial file.
  if (!kept) std::remove(partial.c_str());
  return kept;
}

}  // namespace

std::string getFileNameFromUrl(const std::string& url) {
  size_t slash = url.rfind('/');
  return slash == std::string::npos ? std::string() : url.substr(slash + 1);
}

void downloadCategoryAvatars(CategoryListResult& result, const AvatarDownloadOptions& options) {
  if (!platform::DirectoryExists(options.avatarDir)) platform::MakeDirectories(options.avatarDir, 0755);
  for (MsgCategory& category : result.categories) {
    const std::string name = pictureFileName(category.avatar);
    if (name.empty()) {
      category.avatar.clear();
      continue;
    }
    const std::string path = options.avatarDir + name;
    // An existing copy is used without asking the server again.
    if (platform::FileExists(path)) {
      category.avatar = path;
    } else if (category.avatar.empty()) {
      category.avatar.clear();
    } else {
      // A failed fetch leaves an empty text, so callers never receive a remote address.
      category.avatar = downloadPicture(category.avatar, path, options) ? path : std::string();
    }
  }
}

void downloadCategoryAvatars(CategoryListResult& result) {
  ClientSettings& settings = ClientSettings::GetInstance();
  AvatarDownloadOptions options;
  options.avatarDir = settings.AvatarDir();
  options.caFile = settings.CaFile();
  downloadCategoryAvatars(result, options);
}
