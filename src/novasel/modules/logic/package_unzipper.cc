#include "novasel/modules/logic/package_unzipper.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "novasel/modules/logic/file_ops.h"
#include "novasel/modules/logic/handle_deleters.h"

namespace novasel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned long kHostUnix = 3;
constexpr unsigned long kHostMac = 19;
constexpr unsigned long kFlagEncrypted = 0x1;
constexpr unsigned long kDosDirectory = 0x10;
constexpr size_t kMaxName = 4096;

struct Entry {
  std::vector<std::string> parts;  // the relative path, one folder or file name each
  bool directory = false;
  bool executable = false;
};

// Splits a stored name into safe parts; false for any name that could leave the
// destination: absolute, drive-lettered, or holding a parent part.
bool SplitEntryName(const std::string& name, std::vector<std::string>& parts) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    return false;
  }
  std::string part;
  auto flush = [&]() {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
    return true;
  };
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part.push_back(c);
    }
  }
  return flush() && !parts.empty();
}

std::string JoinParts(const std::string& root, const std::vector<std::string>& parts,
                      size_t count) {
  std::string path = root;
  for (size_t i = 0; i < count; ++i) {
    path += '/';
    path += parts[i];
  }
  return path;
}

// Creates the folders of the first `count` parts below root; an existing entry that is
// not a real folder (a file, a link) stops it.
bool MakeFolders(const std::string& root, const std::vector<std::string>& parts, size_t count) {
  for (size_t i = 1; i <= count; ++i) {
    const std::string path = JoinParts(root, parts, i);
    if (::mkdir(path.c_str(), 0755) == 0) continue;
    if (errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  }
  return true;
}

bool IsInside(const fs::path& child, const fs::path& folder) {
  std::error_code error;
  const fs::path a = fs::weakly_canonical(child, error);
  const fs::path b = fs::weakly_canonical(folder, error);
  auto mismatch = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return mismatch.first == b.end();
}

}  // namespace

bool PackageUnzipper::Fail(std::string text) {
  lastError_ = std::move(text);
  return false;
}

bool PackageUnzipper::ExtractZipToFolder(const UnzipProgress& progress,
                                         const std::string& zipPath,
                                         const std::string& destFolder) {
  lastError_.clear();
  createdDest_ = false;
  if (Extract(progress, zipPath, destFolder)) return true;
  // Nothing half-extracted stays behind to fill the disk or be taken for a package.
  struct stat info {};
  if (createdDest_ && ::lstat(destFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::error_code ignored;
    fs::remove_all(destFolder, ignored);
  }
  return false;
}

bool PackageUnzipper::Extract(const UnzipProgress& progress, const std::string& zipPath,
                              const std::string& destFolder) {
  if (zipPath.empty() || destFolder.empty()) return Fail("empty zip path or destination");
  struct stat zipInfo {};
  if (::stat(zipPath.c_str(), &zipInfo) != 0 || !S_ISREG(zipInfo.st_mode)) {
    return Fail("no package file " + zipPath);
  }
  if (IsInside(zipPath, destFolder)) return Fail("package lies inside the staging folder");

  // A fresh staging folder: nothing from an earlier run takes part.
  std::error_code error;
  struct stat destInfo {};
  if (::lstat(destFolder.c_str(), &destInfo) == 0) {
    if (S_ISLNK(destInfo.st_mode)) return Fail("staging folder is a link");
    fs::remove_all(destFolder, error);
    if (error) return Fail("cannot empty staging folder: " + error.message());
  }
  fs::create_directories(destFolder, error);
  if (error || ::lstat(destFolder.c_str(), &destInfo) != 0 || !S_ISDIR(destInfo.st_mode)) {
    return Fail("cannot create staging folder " + destFolder);
  }
  createdDest_ = true;

  UnzipPtr zip(unzOpen64(zipPath.c_str()));
  if (!zip) return Fail("not a zip file");
  unz_global_info64 global {};
  if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return Fail("unreadable zip directory");
  const int count = static_cast<int>(global.number_entry);
  if (count < 0 || static_cast<ZPOS64_T>(count) != global.number_entry) {
    return Fail("too many entries");
  }

  // First pass: every name and kind is checked before a byte is written.
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  uint64_t unpacked = 0;
  std::vector<char> name(kMaxName + 1);
  for (int i = 0; i < count; ++i) {
    if ((i == 0 ? unzGoToFirstFile(zip.get()) : unzGoToNextFile(zip.get())) != UNZ_OK) {
      return Fail("unreadable zip directory");
    }
    unz_file_info64 info {};
    if (unzGetCurrentFileInfo64(zip.get(), &info, name.data(), name.size(), nullptr, 0,
                                nullptr, 0) != UNZ_OK) {
      return Fail("unreadable entry record");
    }
    if (info.size_filename > kMaxName || std::strlen(name.data()) != info.size_filename) {
      return Fail("bad entry name");
    }
    const std::string stored(name.data(), info.size_filename);
    Entry entry;
    if (!SplitEntryName(stored, entry.parts)) return Fail("refused entry name " + stored);
    if (info.flag & kFlagEncrypted) return Fail("encrypted entry " + stored);
    const unsigned long host = info.version >> 8;
    const auto mode = static_cast<mode_t>(info.external_fa >> 16);
    const char last = stored.back();
    entry.directory = last == '/' || last == '\\' || (info.external_fa & kDosDirectory);
    if ((host == kHostUnix || host == kHostMac) && (mode & S_IFMT) != 0) {
      if (S_ISDIR(mode)) {
        entry.directory = true;
      } else if (!S_ISREG(mode)) {
        return Fail("link or special entry " + stored);
      }
      entry.executable = (mode & 0111) != 0;
    }
    entries.push_back(std::move(entry));
    unpacked += info.uncompressed_size;
  }
  struct statvfs disk {};
  const uint64_t free =
      ::statvfs(destFolder.c_str(), &disk) == 0 ? static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize : 0;
  if (unpacked > maxUnpackedBytes || unpacked + diskMargin > free) {
    return Fail("the package unpacks to " + std::to_string(unpacked) + " bytes: over the ceiling of " +
                std::to_string(maxUnpackedBytes) + " or the " + std::to_string(free) + " bytes free less a margin of " +
                std::to_string(diskMargin));
  }

  // Second pass: extraction.
  std::vector<char> buffer(64 * 1024);
  auto lastReport = Clock::now();
  for (int i = 0; i < count; ++i) {
    if ((i == 0 ? unzGoToFirstFile(zip.get()) : unzGoToNextFile(zip.get())) != UNZ_OK) {
      return Fail("unreadable zip directory");
    }
    const Entry& entry = entries[static_cast<size_t>(i)];
    const std::string path = JoinParts(destFolder, entry.parts, entry.parts.size());
    if (entry.directory) {
      if (!MakeFolders(destFolder, entry.parts, entry.parts.size())) {
        return Fail("cannot create folder " + path);
      }
    } else {
      if (!MakeFolders(destFolder, entry.parts, entry.parts.size() - 1)) {
        return Fail("cannot create folder for " + path);
      }
      unz_file_info64 info {};
      if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
              UNZ_OK ||
          unzOpenCurrentFile(zip.get()) != UNZ_OK) {
        return Fail("cannot open entry " + path);
      }
      const mode_t mode = entry.executable ? 0755 : 0644;
      UniqueFd file = CreateFileNoFollow(path, mode);
      if (!file.valid()) {
        unzCloseCurrentFile(zip.get());
        return Fail("cannot create " + path);
      }
      ZPOS64_T written = 0;
      int got = 0;
      while ((got = unzReadCurrentFile(zip.get(), buffer.data(),
                                       static_cast<unsigned>(buffer.size()))) > 0) {
        if (!WriteAll(file.get(), buffer.data(), static_cast<size_t>(got))) {
          const std::string reason = std::strerror(errno);
          unzCloseCurrentFile(zip.get());
          return Fail("cannot write " + path + ": " + reason);
        }
        written += static_cast<ZPOS64_T>(got);
        if (written > info.uncompressed_size) {
          unzCloseCurrentFile(zip.get());
          return Fail("entry larger than its recorded size " + path);
        }
      }
      const int closed = unzCloseCurrentFile(zip.get());
      if (got < 0 || closed != UNZ_OK || written != info.uncompressed_size) {
        return Fail("damaged entry " + path);
      }
      if (::fchmod(file.get(), mode) != 0 || !file.Close()) return Fail("cannot write " + path);
    }
    const auto now = Clock::now();
    if (now - lastReport > progressInterval) {
      lastReport = now;
      if (progress) progress(i, count);
    }
  }
  if (progress) progress(count, count);
  return true;
}

}  // namespace novasel
