#include "client/core/client_version.h"

#include <cstring>
#include <string>

// External and writable on purpose: the compiler must read the bytes the program file
// holds, never fold the text it was built with into the code that reads it.
extern "C" {
__attribute__((section(".kelvora_version"), used)) char kelvora_version_stamp[kVersionStampSize] = "1.4.6.0";
}

const char* ClientVersion() {
  // A stamp without its final NUL is read up to its size.
  static const std::string version(kelvora_version_stamp, strnlen(kelvora_version_stamp, kVersionStampSize));
  return version.c_str();
}
