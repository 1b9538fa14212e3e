// A web-process extension that never gives its process's main thread back: the process
// starts, and no page of it ever runs.
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void*) {
  for (;;) pause();
}
