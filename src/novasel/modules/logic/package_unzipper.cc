#include "novasel/modules/logic/package_unzipper.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "novasel/modules/logic/file_ops.h"
#include "novasel/modules/logic/handle_deleters.h"
#include "platform/fd_io.h"

namespace novasel {
namespace {

namespace fs = std::filesystem;

struct ZipArchiveDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }  // opened read-only
};
using ZipArchivePtr = std::unique_ptr<zip_t, ZipArchiveDeleter>;

struct ZipFileDeleter {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileDeleter>;
using Clock = std::chrono::steady_clock;

constexpr unsigned kHostUnix = ZIP_OPSYS_UNIX;
constexpr unsigned kHostMac = ZIP_OPSYS_OS_X;
constexpr unsigned kDosDirectory = 0x10;
constexpr size_t kMaxName = 4096;

struct Entry {
  std::vector<std::string> parts;  // the relative path, one folder or file name each
  bool directory = false;
  bool executable = false;
  bool hasTime = false;
  time_t modified = 0;  // the entry's modification time, as the archive records it
  uint64_t size = 0;    // unpacked, as the archive records it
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

bool Refuse(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// A fresh, empty staging folder for the package; `created` tells whether it was made.
bool PrepareDestination(const std::string& zipPath, const std::string& destFolder, bool& created,
                        std::string& error) {
  if (zipPath.empty() || destFolder.empty()) return Refuse(error, "empty zip path or destination");
  struct stat zipInfo {};
  if (::stat(zipPath.c_str(), &zipInfo) != 0 || !S_ISREG(zipInfo.st_mode)) {
    return Refuse(error, "no package file " + zipPath);
  }
  if (IsInside(zipPath, destFolder)) return Refuse(error, "package lies inside the staging folder");

  // A fresh staging folder: nothing from an earlier run takes part.
  std::error_code fsError;
  struct stat destInfo {};
  if (::lstat(destFolder.c_str(), &destInfo) == 0) {
    if (S_ISLNK(destInfo.st_mode)) return Refuse(error, "staging folder is a link");
    fs::remove_all(destFolder, fsError);
    if (fsError) return Refuse(error, "cannot empty staging folder: " + fsError.message());
  }
  fs::create_directories(destFolder, fsError);
  if (fsError || ::lstat(destFolder.c_str(), &destInfo) != 0 || !S_ISDIR(destInfo.st_mode)) {
    return Refuse(error, "cannot create staging folder " + destFolder);
  }
  created = true;
  return true;
}

// The first pass: every entry's name, kind and size, each checked.
bool ReadEntries(zip_t* zip, std::vector<Entry>& entries, std::string& error) {
  const zip_int64_t total = zip_get_num_entries(zip, 0);
  if (total < 0 || total > INT32_MAX) return Refuse(error, "too many entries");
  entries.reserve(static_cast<size_t>(total));
  for (zip_int64_t i = 0; i < total; ++i) {
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &info) != 0 ||
        !(info.valid & ZIP_STAT_NAME) || !(info.valid & ZIP_STAT_SIZE)) {
      return Refuse(error, "unreadable entry record");
    }
    const std::string stored(info.name);
    if (stored.size() > kMaxName) return Refuse(error, "bad entry name");
    Entry entry;
    if (!SplitEntryName(stored, entry.parts)) return Refuse(error, "refused entry name " + stored);
    if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE) {
      return Refuse(error, "encrypted entry " + stored);
    }
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, &host, &attributes) != 0) {
      return Refuse(error, "unreadable entry record");
    }
    const auto mode = static_cast<mode_t>(attributes >> 16);
    const char last = stored.back();
    entry.directory = last == '/' || last == '\\' || (attributes & kDosDirectory);
    if ((host == kHostUnix || host == kHostMac) && (mode & S_IFMT) != 0) {
      if (S_ISDIR(mode)) {
        entry.directory = true;
      } else if (!S_ISREG(mode)) {
        return Refuse(error, "link or special entry " + stored);
      }
      entry.executable = (mode & 0111) != 0;
    }
    entry.hasTime = (info.valid & ZIP_STAT_MTIME) != 0;
    entry.modified = info.mtime;
    entry.size = info.size;
    entries.push_back(std::move(entry));
  }
  return true;
}

// What the entries unpack to fits below the ceiling and on the disk with its margin.
bool CheckRoom(const std::vector<Entry>& entries, const std::string& destFolder, uint64_t maxUnpackedBytes,
               uint64_t diskMargin, std::string& error) {
  uint64_t unpacked = 0;
  for (const Entry& entry : entries) unpacked += entry.size;
  struct statvfs disk {};
  const uint64_t free =
      ::statvfs(destFolder.c_str(), &disk) == 0 ? static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize : 0;
  if (unpacked > maxUnpackedBytes || unpacked + diskMargin > free) {
    return Refuse(error, "the package unpacks to " + std::to_string(unpacked) + " bytes: over the ceiling of " +
                std::to_string(maxUnpackedBytes) + " or the " + std::to_string(free) + " bytes free less a margin of " +
                std::to_string(diskMargin));
  }
  return true;
}

// One file entry, its content checked against its recorded size and CRC.
bool ExtractFile(zip_t* zip, zip_uint64_t index, const Entry& entry, const std::string& path,
                 std::vector<char>& buffer, std::string& error) {
  ZipFilePtr source(zip_fopen_index(zip, index, 0));
  if (!source) return Refuse(error, "cannot open entry " + path + ": " + zip_strerror(zip));
  const mode_t mode = entry.executable ? 0755 : 0644;
  platform::UniqueFd file = CreateFileNoFollow(path, mode);
  if (!file.valid()) return Refuse(error, "cannot create " + path);
  uint64_t written = 0;
  zip_int64_t got = 0;
  // libzip checks each entry's CRC when its last byte has been read.
  while ((got = zip_fread(source.get(), buffer.data(), buffer.size())) > 0) {
    written += static_cast<uint64_t>(got);
    if (written > entry.size) return Refuse(error, "entry larger than its recorded size " + path);
    if (!platform::WriteAll(file.get(), buffer.data(), static_cast<size_t>(got))) {
      return Refuse(error, "cannot write " + path + ": " + std::strerror(errno));
    }
  }
  if (got < 0 || written != entry.size) {
    return Refuse(error, "damaged entry " + path + ": " + zip_file_strerror(source.get()));
  }
  if (::fchmod(file.get(), mode) != 0) return Refuse(error, "cannot write " + path);
  if (entry.hasTime) {
    const struct timespec times[2] = {{entry.modified, 0}, {entry.modified, 0}};  // access, modification
    if (::futimens(file.get(), times) != 0) return Refuse(error, "cannot set the time of " + path);
  }
  if (!file.Close()) return Refuse(error, "cannot write " + path);
  return true;
}

// The second pass: every entry written below the staging folder, progress reported at
// most once per `interval` and once at the end.
bool ExtractEntries(const UnzipProgress& progress, std::chrono::milliseconds interval, zip_t* zip,
                    const std::vector<Entry>& entries, const std::string& destFolder, std::string& error) {
  const int count = static_cast<int>(entries.size());
  std::vector<char> buffer(256 * 1024);
  auto lastReport = Clock::now();
  for (int i = 0; i < count; ++i) {
    const Entry& entry = entries[static_cast<size_t>(i)];
    const std::string path = JoinParts(destFolder, entry.parts, entry.parts.size());
    if (entry.directory) {
      if (!MakeFolders(destFolder, entry.parts, entry.parts.size())) {
        return Refuse(error, "cannot create folder " + path);
      }
    } else {
      if (!MakeFolders(destFolder, entry.parts, entry.parts.size() - 1)) {
        return Refuse(error, "cannot create folder for " + path);
      }
      if (!ExtractFile(zip, static_cast<zip_uint64_t>(i), entry, path, buffer, error)) return false;
    }
    const auto now = Clock::now();
    if (now - lastReport > interval) {
      lastReport = now;
      if (progress) progress(i, count);
    }
  }
  if (progress) progress(count, count);
  return true;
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
  std::string error;
  if (!PrepareDestination(zipPath, destFolder, createdDest_, error)) return Fail(error);
  // libzip reads ZIP64 records fully (sizes, offsets and counts past 4 GiB).
  int openError = 0;
  ZipArchivePtr zip(zip_open(zipPath.c_str(), ZIP_RDONLY, &openError));
  if (!zip) return Fail("not a zip file");
  // Every name and kind is checked, and the room counted, before a byte is written.
  std::vector<Entry> entries;
  if (!ReadEntries(zip.get(), entries, error) || !CheckRoom(entries, destFolder, maxUnpackedBytes, diskMargin, error) ||
      !ExtractEntries(progress, progressInterval, zip.get(), entries, destFolder, error)) {
    return Fail(error);
  }
  return true;
}

}  // namespace novasel
