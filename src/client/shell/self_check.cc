/*
 * Runs the installation's self-check when the program gets only the self-check argument. It loads
 * the browser module and confirms its factory symbol. It then loads each shared object beside the
 * program and in the engine folder. The first failure is printed to standard error and returns 1;
 * otherwise it prints what loaded and returns 0.
 */
#include "client/shell/self_check.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/browser_interface/browser_module.h"
#include "novasel/modules/install/install_layout.h"
#include "platform/paths.h"

namespace {

bool IsSharedObjectName(const std::string& name) {
  // Only the first ".so" counts: "libfoo.so" and "libfoo.so.1" pass, "libfoo.soname" fails because
  // 'n' follows, and a name that starts with ".so" fails.
  const size_t at = name.find(".so");
  return at != std::string::npos && at > 0 && (at + 3 == name.size() || name[at + 3] == '.');
}

// The shared objects directly in `folder` (relative to the program's folder), sorted.
std::vector<std::string> SharedObjectsIn(const std::string& base, const std::string& folder) {
  std::vector<std::string> found;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir((base + folder).c_str()), closedir);
  if (!dir) return found;
  while (const dirent* entry = readdir(dir.get())) {
    // Some file systems leave d_type as DT_UNKNOWN, so those entries are kept too.
    if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && IsSharedObjectName(entry->d_name)) {
      found.push_back(folder + entry->d_name);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Never closed: a library's types may be registered for good once it loaded.
void* Load(const std::string& base, const std::string& name, const std::string& what) {
  // RTLD_NOW binds every symbol at load, so an unresolved symbol fails here and not at a later
  // call.
  void* library = dlopen((base + name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) std::fprintf(stderr, "%s cannot be loaded: %s\n", what.c_str(), dlerror());
  return library;
}

}  // namespace

bool IsSelfCheckRun(int argc, char** argv) {
  return argc == 2 && std::strcmp(argv[1], novasel::kSelfCheckArgument) == 0;
}

int RunSelfCheck() {
  const std::string base = platform::ExecutableDirectory();
  // The program and the libraries it links were loaded before main; the browser module
  // comes first, as a start loads it.
  const std::string module = kBrowserModuleFile;
  void* library = Load(base, module, "the browser module");
  if (!library) return 1;
  if (!dlsym(library, kBrowserModuleFactory)) {
    std::fprintf(stderr, "the browser module %s has no %s\n", module.c_str(), kBrowserModuleFactory);
    return 1;
  }
  std::vector<std::string> others = SharedObjectsIn(base, "");
  const std::vector<std::string> engine = SharedObjectsIn(base, std::string(novasel::kEngineFolder) + "/");
  others.insert(others.end(), engine.begin(), engine.end());
  std::string loaded = module;
  for (const std::string& name : others) {
    // The browser module also lies beside the program and is listed, but it is already loaded.
    if (name == module) continue;
    if (!Load(base, name, name)) return 1;
    loaded += ", " + name;
  }
  std::printf("the client program, its libraries and these shared objects are loaded, every symbol bound: %s\n",
              loaded.c_str());
  return 0;
}
