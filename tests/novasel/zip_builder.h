// Builds zip archives for the extraction tests with libzip's writer, including the
// hostile kinds a real package must never be: odd names, links, encrypted entries.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace novasel_test {

struct ZipEntry {
  std::string name;
  std::string content;
  unsigned unixMode = 0100644;  // file type and permission bits, stored as made on Unix
  const char* password = nullptr;
  int level = -1;  // zlib level; 0 stores the bytes as they are
  std::time_t modified = 0;  // the entry's modification time; 0 for the time of writing
};

// Writes the archive; false when libzip refuses.
bool BuildZip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace novasel_test
