// Runs a program to its end as the updater runs a package's check: RunProgramToEnd on a
// thread of its own beside the main thread, in a process the tests can kill.
//   platform_run_helper FOLDER PROGRAM [ARGUMENT...]
// Exits 0 when the program succeeded, 1 otherwise.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/program_launcher.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  bool succeeded = false;
  std::thread waiting([&] {
    succeeded = platform::RunProgramToEnd(arguments, argv[1], std::chrono::minutes(10)).Succeeded();
  });
  waiting.join();
  return succeeded ? 0 : 1;
}
