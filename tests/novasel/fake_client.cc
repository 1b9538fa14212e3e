// In place of the client: starts as the client does with an update (it waits while an
// updater holds the installation and then starts again, it finishes or undoes an
// interrupted update, and once its window is up it records an installed one's page as
// answered, where the client does so once its engine has started: this one has none),
// writes "ran" beside its own program file and comes up with a login window other
// processes of its installation can reach (the updater asks for it after an update); it
// ends once asked or after a while, and passes the update's health check as it ends, as
// a client that ends normally does. In its check mode it only exits 0.
// KELVORA_FAKE_CLIENT_STAY: a client that keeps running instead (and writes nothing),
// for the tests that stop a running client; it passes a pending health check itself
// once it stayed up KELVORA_FAKE_CLIENT_STAY_UP_MS (300 by default) after its page
// answered, as the client's UI thread does after its stay-up. KELVORA_FAKE_CLIENT_QUICK:
// one that ends as soon as its window is up, for the tests that start it as a user
// would. KELVORA_FAKE_CLIENT_FREEZE=before|after: one that stops itself (SIGSTOP) before
// or after its page answered; =silent: one that runs on after its page answered but never
// confirms, as a client whose UI thread no longer answers.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/install/install_repair.h"
#include "novasel/modules/install/install_transaction.h"
#include "novasel/modules/install/update_hold.h"
#include "platform/paths.h"
#include "platform/named_mutex.h"
#include "platform/window_message.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], novasel::kSelfCheckArgument) == 0) return 0;
  const std::string& folder = platform::ExecutableDirectory();
  const novasel::InstallLayout layout(folder);

  // As the client's start does it (client/updater_handoff.cc).
  if (novasel::WaitWhileUpdateHeld(layout)) {
    const std::string program = layout.clientProgram();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), arguments);
    return 1;
  }
  auto noUpdater = platform::NamedMutex::TryAcquire(novasel::kUpdaterMutexName);
  const auto repaired = novasel::RepairInstallation(layout, novasel::Repairer::kClient, noUpdater != nullptr, 0);
  noUpdater.reset();
  if (repaired.installationChanged) {
    const std::string program = layout.clientProgram();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), arguments);
    return 1;
  }

  const bool stay = std::getenv("KELVORA_FAKE_CLIENT_STAY") != nullptr;
  if (!stay) std::ofstream(folder + "client_ran.txt") << "ran\n";
  std::atomic<bool> asked{false};
  const auto window = platform::WindowMessageListener::Start(
      "LoginForm", [&asked](unsigned) { asked = true; return 0L; }, folder);
  const char* freeze = std::getenv("KELVORA_FAKE_CLIENT_FREEZE");
  if (freeze && std::strcmp(freeze, "before") == 0) ::raise(SIGSTOP);
  const bool answered = novasel::RecordPageAnswered(layout, 2000);
  if (freeze && std::strcmp(freeze, "after") == 0) ::raise(SIGSTOP);
  if (!std::getenv("KELVORA_FAKE_CLIENT_QUICK")) {
    const char* stayUpMs = std::getenv("KELVORA_FAKE_CLIENT_STAY_UP_MS");
    const auto confirmAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(stayUpMs ? std::atol(stayUpMs) : 300);
    bool confirmed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(stay ? 60 : 1);
    while (!asked && std::chrono::steady_clock::now() < deadline) {
      const bool silent = freeze && std::strcmp(freeze, "silent") == 0;
      if (stay && answered && !silent && !confirmed && std::chrono::steady_clock::now() >= confirmAt) {
        confirmed = true;
        novasel::ConfirmInstall(layout, 10000);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // A normal end after the page answered passes the check (the updater may have already).
  if (answered) novasel::ConfirmInstall(layout, 10000);
  return 0;
}
