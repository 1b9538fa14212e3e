#pragma once

#include "client/logic/api_result.h"

#include <chrono>
#include <string>

// The text after the last "/" of an address; empty when there is none.
std::string getFileNameFromUrl(const std::string& url);

struct AvatarDownloadOptions {
  std::string avatarDir;  // ends with "/"
  std::string caFile;     // empty: the system store
  std::chrono::milliseconds connectTimeout{1000};
  std::chrono::milliseconds transferTimeout{20000};
};

// Replaces each category's picture address by the path of its copy in the avatar folder
// (fetched when missing), or by an empty text when there is no usable copy. Only http
// and https are fetched, redirects included; a picture is kept only when the server
// answered 2xx with the whole body.
void downloadCategoryAvatars(CategoryListResult& result, const AvatarDownloadOptions& options);
// The same with the avatar folder and CA file of the settings.
void downloadCategoryAvatars(CategoryListResult& result);
