// In place of the client: writes "ran" beside its own program file and ends. With
// KELVORA_FAKE_CLIENT_STAY set it is a client that keeps running instead (and writes
// nothing), for the tests that stop a running client.
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

int main() {
  if (std::getenv("KELVORA_FAKE_CLIENT_STAY")) {
    ::sleep(60);
    return 0;
  }
  char self[4096] = {0};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  std::string folder(self, static_cast<size_t>(length));
  folder.erase(folder.rfind('/') + 1);
  std::ofstream(folder + "client_ran.txt") << "ran\n";
  return 0;
}
