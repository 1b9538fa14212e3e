#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace util {

// Folder of the running program, ending in "/"; computed once, then unchanged.
const std::wstring& getExeDir();

// True when a file or folder exists at the path; a null path answers false.
bool isFileExist(const wchar_t* path);
bool isFileExist(const std::wstring& path);

// Widens each byte to one unit; for plain ASCII texts only, it decodes nothing.
std::wstring toWide(const std::string& narrow);

// UTF-8 <-> wide text through the one converter (platform/utf8_text.h): invalid input
// is replaced by U+FFFD, never dropped silently.
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// The client's caption: [DEFAULT] STRID_GLOBAL_CAPTION_NAME of "chinese.ini" beside
// the program; empty when missing.
std::wstring getCaptionText();

}  // namespace util

// True only for the values "True" and "true"; the default when the file or key is missing.
bool readIniBool(const std::wstring& path, const std::wstring& section, const std::wstring& key, bool default_value);
bool readIniBool(const std::string& path, const std::string& section, const std::string& key, bool default_value);

// The value (at most 254 characters), or the default when the file or key is missing.
std::wstring readIniString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                           const std::wstring& default_value);
// The same for callers that keep UTF-8: names and path go to the file as they are; the
// value makes one round trip to be cut to 254 characters.
std::string readIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& default_value);

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// Where writeToFile puts a download: the file is opened ("wb") when the first data
// arrives, so a transfer without data creates no file; reset `file` (or let the
// record go) to close it.
struct DownloadTarget {
  std::string path;
  std::unique_ptr<FILE, FileCloser> file;
};

// libcurl write callbacks (CURLOPT_WRITEFUNCTION). `target` (CURLOPT_WRITEDATA) is a
// std::string for writeToString and a DownloadTarget for writeToFile. They answer the
// element count taken, or -1 (which makes libcurl stop the transfer).
size_t writeToString(char* data, size_t size, size_t count, void* target);
size_t writeToFile(char* data, size_t size, size_t count, void* target);
