// A library that is absent where the extension needing it is loaded.
extern "C" int NovaselAbsentDependency() { return 1; }
