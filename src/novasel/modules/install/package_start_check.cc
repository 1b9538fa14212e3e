#include "novasel/modules/install/package_start_check.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

#include "novasel/modules/install/install_files.h"
#include "platform/program_launcher.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {
namespace {

// `name` in the check folder: the package's file, else the installation's. False when
// neither has it or it cannot be placed there.
bool PlaceForCheck(const InstallLayout& layout, const std::string& name, bool packageOnly) {
  std::string source = layout.stagingDir() + name;
  if (KindAt(source) != S_IFREG) {
    if (packageOnly) return false;
    source = layout.installDir + name;
    if (KindAt(source) != S_IFREG) return false;
  }
  const std::string target = layout.checkDir() + name;
  return ::link(source.c_str(), target.c_str()) == 0 || PlaceCopy(source, target);
}

bool IsSharedObjectName(const std::string& name) {
  const size_t at = name.find(".so");
  return at != std::string::npos && at > 0 && (at + 3 == name.size() || name[at + 3] == '.');
}

// The shared objects the package ships directly in `folder` (relative, "" or ending
// in "/").
std::set<std::string> PackageSharedObjectsIn(const InstallLayout& layout, const std::string& folder) {
  std::set<std::string> names;
  DirPtr dir(::opendir((layout.stagingDir() + folder).c_str()));
  while (const dirent* entry = dir ? ::readdir(dir.get()) : nullptr) {
    const std::string name = folder + entry->d_name;
    if (IsSharedObjectName(entry->d_name) && KindAt(layout.stagingDir() + name) == S_IFREG) names.insert(name);
  }
  return names;
}

// Every shared object the package ships beside its programs and in its engine folder,
// so the client's check mode loads each of them, and the installation's messaging
// library and browser module where the package brings none.
bool PlaceSharedObjects(const InstallLayout& layout, std::string& why) {
  const std::string engine = layout.checkDir() + kEngineFolder;
  if (!MakeFolder(engine)) return Fail(why, "cannot create", engine);
  std::set<std::string> names = PackageSharedObjectsIn(layout, "");
  names.merge(PackageSharedObjectsIn(layout, std::string(kEngineFolder) + "/"));
  for (const std::string& name : names) {
    if (!PlaceForCheck(layout, name, true)) return Fail(why, "cannot place for the check", name);
  }
  for (const char* library : {kMessagingLibrary, kBrowserModuleLibrary}) {
    if (!names.count(library)) PlaceForCheck(layout, library, false);
  }
  return true;
}

std::string Describe(const platform::ProgramRun& run) {
  if (!run.started) return "it cannot be started";
  if (run.timedOut) return "it did not end in time";
  if (!run.ended) return "its end could not be waited for";
  if (WIFSIGNALED(run.status)) return std::string("it was ended by signal ") + strsignal(WTERMSIG(run.status));
  return "it exited with code " + std::to_string(WEXITSTATUS(run.status));
}

bool RunCheck(const InstallLayout& layout, const std::string& program, std::chrono::milliseconds limit,
              std::string& why) {
  // Every symbol bound at load, so a library that lacks one the program needs fails here
  // and not at its first call after the install.
  const platform::ProgramRun run = platform::RunProgramToEnd({layout.checkDir() + program, kSelfCheckArgument},
                                                             layout.checkDir(), limit, {"LD_BIND_NOW=1"});
  std::istringstream lines(run.output);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    KLOG_INFO("package check of {}: {}", program, line);
    if (!line.empty()) last = line;
  }
  if (run.Succeeded()) return true;
  why = "the package's " + program + " does not start: " + Describe(run) + (last.empty() ? "" : " (" + last + ")");
  return false;
}

}  // namespace

bool CheckPackageStarts(const InstallLayout& layout, std::chrono::milliseconds limit, std::string& why) {
  const std::string folder = WithoutSlash(layout.checkDir());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!MakeFolder(folder)) return Fail(why, "cannot create", folder);
  bool ok = PlaceSharedObjects(layout, why);
  if (ok && !PlaceForCheck(layout, ClientProgramFile(), true)) ok = Fail(why, "cannot place the client program in", folder);
  if (ok) ok = RunCheck(layout, ClientProgramFile(), limit, why);
  if (ok && PlaceForCheck(layout, UpdaterProgramFile(), true)) ok = RunCheck(layout, UpdaterProgramFile(), limit, why);
  std::filesystem::remove_all(folder, ignored);
  return ok;
}

}  // namespace novasel
