// Owners for the C handles the updater uses (OpenSSL, libcurl); descriptors have
// platform::UniqueFd.
#pragma once

#include <curl/curl.h>
#include <openssl/evp.h>

#include <memory>

namespace novasel {

// Lets std::unique_ptr release a digest context through EVP_MD_CTX_free when its owner goes out of
// scope.
struct EvpMdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter>;

struct CurlEasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;

// curl_slist_free_all frees every node, so one owner holds the whole header list.
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Text that libcurl allocates, such as a part returned by curl_url_get, has to go back through
// curl_free.
struct CurlFreeDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlTextPtr = std::unique_ptr<char, CurlFreeDeleter>;

}  // namespace novasel
