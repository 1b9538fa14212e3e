#include "client/shell/self_check.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/browser_interface/browser_module.h"
#include "novasel/modules/install/install_layout.h"
#include "platform/paths.h"

bool IsSelfCheckRun(int argc, char** argv) {
  return argc == 2 && std::strcmp(argv[1], novasel::kSelfCheckArgument) == 0;
}

int RunSelfCheck() {
  // As the start loads it: every symbol bound now, nothing shared with what loads later.
  const std::string module = platform::ExecutableDirectory() + kBrowserModuleFile;
  void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "the browser module cannot be loaded: %s\n", dlerror());
    return 1;
  }
  if (!dlsym(library, kBrowserModuleFactory)) {
    std::fprintf(stderr, "the browser module %s has no %s\n", module.c_str(), kBrowserModuleFactory);
    return 1;
  }
  std::puts("the client, its libraries, the browser module and the engine's libraries are loaded");
  return 0;
}
