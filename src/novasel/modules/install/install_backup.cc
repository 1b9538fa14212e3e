/*
 * Copies what an update can touch into a backup folder inside the installation directory, so a
 * rollback can restore it. Backup gathers items with a sorted, recursive walk, then adds replaced
 * targets the walk missed. It checks free space against the bytes to be copied plus a margin,
 * creates the folder and places the items in walk order. FreeBackupName picks an unused folder
 * name, and RemoveBackup deletes that folder again.
 */
#include "novasel/modules/install/install_backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "novasel/modules/install/install_files.h"

namespace novasel {
namespace {

// Only kCopy items carry a size; folders and clones add nothing to the space check.
struct BackupItem {
  enum class Kind { kFolder, kClone, kCopy };
  Kind kind;
  std::string relative;
  uint64_t size = 0;
};

void ListBackup(const std::string& installDir, const std::string& relative, const std::set<std::string>& replaced,
                std::vector<BackupItem>& items) {
  DirPtr dir(::opendir((installDir + relative).c_str()));
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    // Skipping leading dots also drops "." and "..".
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string rel = Join(relative, name);
    struct stat info {};
    // lstat reports links as links rather than following them; an entry that cannot be examined is
    // skipped.
    if (::lstat((installDir + rel).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // A folder ShouldBackup refuses is left out together with everything under it.
      if (!ShouldBackup(name)) continue;
      items.push_back({BackupItem::Kind::kFolder, rel});
      ListBackup(installDir, rel, replaced, items);
    } else if (S_ISLNK(info.st_mode) || (S_ISREG(info.st_mode) && replaced.count(rel))) {
      items.push_back({BackupItem::Kind::kClone, rel});
    } else if (S_ISREG(info.st_mode)) {
      items.push_back({BackupItem::Kind::kCopy, rel, static_cast<uint64_t>(info.st_size)});
    }
  }
}

}  // namespace

std::string FreeBackupName(const InstallLayout& layout, const std::string& dateStamp) {
  const std::string base = "kelvora" + dateStamp;
  std::string name = base;
  // When the base name is taken, the loop tries base-2, base-3 and so on until KindAt reports
  // nothing there.
  for (int n = 2; KindAt(layout.installDir + name) != 0; ++n) name = base + "-" + std::to_string(n);
  return name;
}

bool Backup(const InstallLayout& layout, const std::string& backupName, const std::vector<PlanEntry>& plan,
            uint64_t diskMargin, std::string& error) {
  const std::string backup = layout.installDir + backupName + "/";
  std::set<std::string> replaced;
  for (const PlanEntry& entry : plan) {
    if (entry.kind == PlanEntry::Kind::kReplace) replaced.insert(entry.target);
  }
  std::vector<BackupItem> items;
  ListBackup(layout.installDir, "", replaced, items);
  // Replaced files in folders the walk leaves out must come back on a rollback too.
  std::set<std::string> listed;
  for (const BackupItem& item : items) listed.insert(item.relative);
  for (const std::string& target : replaced) {
    if (!listed.count(target)) items.push_back({BackupItem::Kind::kClone, target});
  }
  uint64_t needed = 0;
  for (const BackupItem& item : items) needed += item.size;
  const uint64_t free = FreeBytes(layout.installDir);
  // Example: 300 MB to copy with a 100 MB margin needs 400 MB, so 350 MB free is refused.
  if (free < needed + diskMargin) {
    error = "not enough disk space for the backup: " + std::to_string(needed) + " bytes to copy, " +
            std::to_string(free) + " free";
    return false;
  }
  // mkdir also fails when the folder already exists, which is why the name comes from
  // FreeBackupName.
  if (::mkdir(WithoutSlash(backup).c_str(), 0755) != 0) return Fail(error, "cannot create", backup);
  // Walk order puts each folder before its contents; appended clones may lie in unlisted folders,
  // so MakeParents creates those.
  for (const BackupItem& item : items) {
    const std::string from = layout.installDir + item.relative;
    const std::string to = backup + item.relative;
    bool ok = false;
    switch (item.kind) {
      case BackupItem::Kind::kFolder: ok = MakeFolder(to); break;
      case BackupItem::Kind::kClone: ok = MakeParents(backup, item.relative) && PlaceClone(from, to); break;
      case BackupItem::Kind::kCopy: ok = PlaceCopy(from, to); break;
    }
    // The first failure returns at once, and the items already placed remain in the backup folder.
    if (!ok) return Fail(error, "cannot back up", from);
  }
  return true;
}

void RemoveBackup(const InstallLayout& layout, const std::string& backupName) {
  const std::string folder = layout.installDir + backupName;
  // Only an existing directory is removed; errors during removal are ignored.
  if (KindAt(folder) != S_IFDIR) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace novasel
