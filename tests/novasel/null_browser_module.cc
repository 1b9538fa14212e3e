// A browser module that loads and has its factory, but makes no browser side: a client
// with it shows its login window, and its engine never starts.
class BrowserHost;
class BrowserModule;

extern "C" __attribute__((visibility("default"))) BrowserModule* KelvoraCreateBrowserModule(BrowserHost*) {
  return nullptr;
}
