// A whole shared object of this system, standing in for the package's libraries.
extern "C" int NovaselTestLibraryVersion() { return 148; }
