// In place of the client: writes "ran" beside its own program file and comes up like
// the client does, with a login window other processes of its installation can reach
// (the updater asks for it after an update); it ends once asked, or after a while. With
// KELVORA_FAKE_CLIENT_STAY set it is a client that keeps running instead (and writes
// nothing), for the tests that stop a running client.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/window_message.h"

int main() {
  char self[4096] = {0};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  std::string folder(self, static_cast<size_t>(length));
  folder.erase(folder.rfind('/') + 1);
  const bool stay = std::getenv("KELVORA_FAKE_CLIENT_STAY") != nullptr;
  if (!stay) std::ofstream(folder + "client_ran.txt") << "ran\n";
  std::atomic<bool> asked{false};
  const auto window = platform::WindowMessageListener::Start(
      "LoginForm", [&asked](unsigned) { asked = true; return 0L; }, folder);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(stay ? 60 : 1);
  while (!asked && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}
