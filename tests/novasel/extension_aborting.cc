// An engine extension that loads, every symbol bound, and so passes a package's check
// mode, but ends every web process that starts it: a package with it shows no page.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void*) { std::abort(); }
