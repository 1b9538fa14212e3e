#include "novasel/modules/install/install_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "novasel/modules/install/install_files.h"
#include "novasel/modules/install/install_settings.h"
#include "novasel/modules/install/program_check.h"
#include "platform/atomic_file.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The libraries a start of the client loads: each must be a whole shared object, or the
// new client would fail only once installed.
bool IsLoadedLibrary(const std::string& relative, const std::string& name) {
  if (relative.empty()) return name == kMessagingLibrary || name == kBrowserModuleLibrary;
  return relative == kEngineFolder && EndsWith(name, ".so");
}

// Gives the package's copy of the settings the user's values: what the install puts in
// place is the user's file plus the keys the release adds. False when the user's file is
// kept as it is (nothing to add, or a file that cannot be read and so is not touched).
bool MergeSettingsIntoPackage(const std::string& installed, const std::string& packaged) {
  if (KindAt(installed) != S_IFREG) return false;
  const auto user = platform::ReadWholeFile(installed);
  const auto release = platform::ReadWholeFile(packaged);
  std::string merged;
  int added = 0;
  if (!user || !release || !MergeSettings(*user, *release, merged, added) || added == 0) return false;
  // Merging again gives the same text: a repeated check or a repair changes nothing.
  if (*release == merged) return true;
  if (!platform::WriteFileAtomically(packaged, merged, 0644)) {
    KLOG_WARN("the package's new settings cannot be merged into {}; the user's file stays as it is", installed);
    return false;
  }
  KLOG_INFO("{} new settings from the package are added to {}", added, installed);
  return true;
}

class Planner {
 public:
  Planner(const InstallLayout& layout, std::vector<PlanEntry>& plan, std::string& error)
      : layout_(layout), plan_(plan), error_(error) {}

  bool Walk(const std::string& relative) {
    DirPtr dir(::opendir((layout_.stagingDir() + relative).c_str()));
    if (!dir) return Fail("cannot read the extracted package");
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string rel = Join(relative, name);
      if (relative.empty() && name == "download") return Fail("the package brings a download folder");
      std::string target = rel;
      if (relative.empty() && name == UpdaterProgramFile()) target = HandoffFile();
      const mode_t source = KindAt(layout_.stagingDir() + rel);
      const mode_t existing = KindAt(layout_.installDir + target);
      if (source == S_IFDIR) {
        if (existing != 0 && existing != S_IFDIR) return Fail("the package needs a folder where the installation has a file or link: " + rel);
        if (existing == 0) plan_.push_back({PlanEntry::Kind::kFolder, "", target});
        if (!Walk(rel)) return false;
      } else if (source == S_IFREG) {
        if (existing == S_IFDIR) return Fail("the package brings a file where the installation has a folder: " + rel);
        // The user's settings stay; a release's new keys join them.
        if (relative.empty() && name == kSettingsFile && existing != 0 &&
            !MergeSettingsIntoPackage(layout_.installDir + target, layout_.stagingDir() + rel)) {
          continue;
        }
        std::string why;
        if (relative.empty() && (name == ClientProgramFile() || name == UpdaterProgramFile()) &&
            !CheckRunnableProgram(layout_.stagingDir() + rel, why)) {
          return Fail("the package's " + name + " cannot run on this system: " + why);
        }
        if (IsLoadedLibrary(relative, name) && !CheckSharedObject(layout_.stagingDir() + rel, why)) {
          return Fail("the package's " + rel + " cannot be loaded on this system: " + why);
        }
        const auto kind = existing == 0 ? PlanEntry::Kind::kAdd : PlanEntry::Kind::kReplace;
        if (relative.empty() && name == ClientProgramFile()) {
          client_ = {kind, rel, target};
        } else {
          files_.push_back({kind, rel, target});
        }
      } else {
        return Fail("the package holds something that is not a file or folder: " + rel);
      }
    }
    return true;
  }

  bool Finish() {
    if (client_.source.empty()) {
      return Fail("the package holds no client program for this system");
    }
    // What the client needs beside it to start, from the package or already installed.
    const std::pair<const char*, mode_t> needed[] = {
        {kMessagingLibrary, S_IFREG}, {"resources", S_IFDIR}, {"cef", S_IFDIR}};
    for (const auto& [name, kind] : needed) {
      if (KindAt(layout_.stagingDir() + name) != kind && KindAt(layout_.installDir + name) != kind) {
        return Fail(std::string("the installation would have no ") + name);
      }
    }
    plan_.insert(plan_.end(), files_.begin(), files_.end());
    plan_.push_back(client_);
    return true;
  }

 private:
  bool Fail(const std::string& text) {
    error_ = text;
    return false;
  }

  const InstallLayout& layout_;
  std::vector<PlanEntry>& plan_;
  std::string& error_;
  std::vector<PlanEntry> files_;
  PlanEntry client_{PlanEntry::Kind::kAdd, "", ""};
};

}  // namespace

bool ShouldBackup(const std::string& folderName) {
  for (const char* kept : {"download", "log", "kelvora", "cef_temp"}) {
    if (folderName.find(kept) != std::string::npos) return false;
  }
  return true;
}

bool MakeInstallPlan(const InstallLayout& layout, std::vector<PlanEntry>& plan, std::string& error) {
  plan.clear();
  error.clear();
  if (KindAt(layout.installDir.substr(0, layout.installDir.size() - 1)) != S_IFDIR) {
    error = "the installation folder is not a folder";
    return false;
  }
  Planner planner(layout, plan, error);
  if (planner.Walk("") && planner.Finish()) return true;
  plan.clear();
  return false;
}

}  // namespace novasel
