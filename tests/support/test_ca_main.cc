// kelvora-testca FOLDER: the tests' CA (test_ca.h) for programs outside the test binaries, the
// stand-in service of the demo and its own self-tests. Writes into FOLDER a fresh CA as
// "ca.pem" and "serverca.pem" (the name the messaging library reads), a certificate for
// localhost, 127.0.0.1 and ::1 signed by it as "server.pem" with its key "server.key", and one
// for 127.0.0.2 (the stand-in other site's host) as "other_site.pem" and "other_site.key". The
// CA's own key never leaves the process. Valid for 30 days; never commit what it writes.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/test_ca.h"

namespace {

namespace fs = std::filesystem;

void Write(const std::string& folder) {
  fs::create_directories(folder);
  const test_support::TestCA ca("kelvora stand-in test CA", std::chrono::hours(30 * 24));
  const test_support::PemFiles server = ca.IssueServer(folder, "server", {"localhost"}, {"127.0.0.1", "::1"});
  fs::rename(server.cert, folder + "/server.pem");
  ::chmod(server.key.c_str(), 0600);
  const test_support::PemFiles other_site = ca.IssueServer(folder, "other_site", {}, {"127.0.0.2"});
  fs::rename(other_site.cert, folder + "/other_site.pem");
  ::chmod(other_site.key.c_str(), 0600);
  for (const char* name : {"/ca.pem", "/serverca.pem"}) {
    if (!ca.WriteCert(folder + name)) throw std::runtime_error(std::string("cannot write ") + folder + name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  try {
    Write(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
