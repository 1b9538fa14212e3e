#pragma once
// libcurl, loaded on the first web call instead of by the dynamic loader at start-up:
// mapping and relocating it and the libraries it pulls in delayed the login window.
// <curl/curl.h> stays the header, so every entry keeps libcurl's own type.

#include <curl/curl.h>

#include <memory>

// The libcurl functions the client calls.
struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_cleanup) easy_cleanup;
};

// Any thread: libcurl, loaded and globally set up (curl_global_init) by the first call.
// Null when it cannot be loaded; that is logged once, and each web call then fails.
const CurlLibrary* curlLibrary();

// Only ever holds a handle made through curlLibrary(), so the library is loaded.
struct CurlEasyCleanup {
  void operator()(CURL* handle) const { curlLibrary()->easy_cleanup(handle); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyCleanup>;
