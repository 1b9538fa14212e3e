// Extraction of the update package into a fresh staging folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace novasel {

// (index of the entry just extracted counted from 0, or the entry count in the final
// call; the entry count). Called on the extracting thread.
using UnzipProgress = std::function<void(int index, int count)>;

class PackageUnzipper {
 public:
  // Extracts every entry of the zip at `zipPath` below `destFolder` (UTF-8 paths).
  // The destination is emptied first and must not hold the zip. Entry names are
  // checked before anything is written: a name with a ".." part, an absolute path or
  // a drive letter, a link entry or an encrypted entry refuses the whole package, and
  // both "/" and "\" separate folders. Files get mode 0644, or 0755 when the entry
  // carries an executable bit. A damaged entry (CRC, size) fails the extraction.
  // Progress is reported at most once per `progressInterval`, plus a final
  // (count, count). Returns true when every entry was extracted; on false the
  // destination folder is removed with whatever was written into it.
  bool ExtractZipToFolder(const UnzipProgress& progress, const std::string& zipPath,
                          const std::string& destFolder);

  std::chrono::milliseconds progressInterval{100};
  // The entries together may not exceed maxUnpackedBytes, nor leave less than
  // diskMargin free on the destination's disk; checked before a byte is written.
  uint64_t maxUnpackedBytes = 16ull << 30;
  uint64_t diskMargin = 64ull << 20;
  // Why the last extraction failed, for the log.
  const std::string& lastError() const { return lastError_; }

 private:
  bool Fail(std::string text);
  bool Extract(const UnzipProgress& progress, const std::string& zipPath, const std::string& destFolder);

  std::string lastError_;
  bool createdDest_ = false;
};

}  // namespace novasel
