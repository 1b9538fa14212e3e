/*
 * Spawns python3 on a script in the source tree's tools/standin folder, with stdout into a pipe,
 * stderr optionally into a file, and this process's environment except that KELVORA_TESTCA names
 * this build's test CA program. The constructor then reads stdout until a line starting with
 * "READY " arrives, and keeps the JSON object after the prefix in info_. The destructor sends
 * SIGTERM, waits up to five seconds, then sends SIGKILL.
 */
#include "support/standin_process.h"

#include <fcntl.h>
#include <json/reader.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

extern char** environ;

namespace test_support {
namespace {

constexpr char kReadyPrefix[] = "READY ";
constexpr char kTestCaVariable[] = "KELVORA_TESTCA";

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

StandinProcess::StandinProcess(const std::string& script, const std::vector<std::string>& args,
                               const std::string& stderr_path, std::chrono::milliseconds ready_deadline) {
  int out[2];
  // Both ends are close-on-exec; dup2 gives the child a stdout without that flag, so the child
  // keeps only stdout.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), out[1], STDOUT_FILENO);
  if (!stderr_path.empty()) {
    // Opened in the child before exec: truncated each run, and created with mode 0600 if missing.
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  std::vector<std::string> words{"python3", std::string(KELVORA_SOURCE_DIR) + "/tools/standin/" + script};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into words, which must outlive the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A source tree may have several builds: the stand-in makes its certificates with the
  // test CA program of the build these tests belong to.
  const std::string name = std::string(kTestCaVariable) + "=";
  std::string test_ca = name + KELVORA_TESTCA_PROGRAM;
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // A prefix test: every inherited KELVORA_TESTCA entry is dropped, so the one appended below is
    // the only one.
    if (std::string_view(*entry).rfind(name, 0) != 0) envp.push_back(*entry);
  }
  envp.push_back(test_ca.data());
  envp.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, "python3", actions.get(), nullptr, argv.data(), envp.data());
  ::close(out[1]);
  output_fd_ = out[0];
  // The read end stays in output_fd_, so the destructor still closes it.
  if (spawned != 0) {
    pid_ = -1;
    return;
  }
  ready_ = readReadyLine(output_fd_, ready_deadline);
}

StandinProcess::~StandinProcess() {
  if (pid_ > 0) {
    // A server that does not end within a few seconds of SIGTERM is killed: a stuck
    // stand-in must not hold the test until its time-out.
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polled every 10 ms until the child is reaped or the five seconds pass.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (output_fd_ >= 0) ::close(output_fd_);
}

// Lines before the READY line are skipped. Returns false on deadline, end of file, a read error,
// or a payload that is not a JSON object. After EINTR the loop retries with the remaining time
// recomputed.
bool StandinProcess::readReadyLine(int fd, std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + deadline;
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd readable{fd, POLLIN, 0};
    const int polled = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    // Byte by byte: nothing after the READY line is taken from the pipe.
    char c;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.rfind(kReadyPrefix, 0) == 0) break;
    line.clear();
  }
  // sizeof counts the terminating null, so 7 - 1 = 6 characters are cut: `READY {"port": 1}`
  // leaves `{"port": 1}`.
  const std::string json = line.substr(sizeof kReadyPrefix - 1);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  Json::Value info;
  if (!reader->parse(json.data(), json.data() + json.size(), &info, &errors) || !info.isObject()) return false;
  info_ = info;
  return true;
}

}  // namespace test_support
