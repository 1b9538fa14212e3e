/*
 * Helpers shared by the novasel tests: writing, reading and listing files on the real filesystem,
 * spawning programs with an adjusted environment, spotting a process blocked on a file lock, and
 * wrappers that set up a test CA and a local package server. ListTree feeds TreeState, and
 * RunProgram and StartClientAsUser both go through RunProgramIn, which waits for the child, while
 * StartProgram leaves the child running for the caller.
 */
#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_ca.h"

extern char** environ;

namespace novasel_test {
namespace fs = std::filesystem;

// Missing parent folders are created first and an existing file is truncated; chmod runs after the
// file is closed, so the final mode does not depend on the umask at creation.
void WriteFile(const std::string& path, const std::string& content, unsigned mode) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  ::chmod(path.c_str(), mode);
}

// A missing file reads as an empty string rather than an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Uses lstat, so a dangling symlink still counts as existing.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Paths are relative to root, sorted for stable comparison, and folders get a trailing slash;
// is_directory follows links, hence the symlink check that keeps links to folders without one. A
// missing root gives an empty list.
std::vector<std::string> ListTree(const std::string& root) {
  std::vector<std::string> names;
  if (!fs::exists(root)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(entry.path(), root).string();
    if (entry.is_directory() && !entry.is_symlink()) rel += "/";
    names.push_back(rel);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Maps each listed path, unless leave_out accepts it, to "link:" plus the link target, "folder",
// or describe applied to the file's bytes; links are tested first because ListTree gives links to
// folders no trailing slash.
std::map<std::string, std::string> TreeState(const std::string& root,
                                             const std::function<bool(const std::string& rel)>& leave_out,
                                             const std::function<std::string(const std::string& content)>& describe) {
  std::map<std::string, std::string> state;
  for (const std::string& rel : ListTree(root)) {
    if (leave_out(rel)) continue;
    const std::string path = root + "/" + rel;
    if (fs::is_symlink(path)) {
      state[rel] = "link:" + fs::read_symlink(path).string();
    } else if (rel.back() == '/') {
      state[rel] = "folder";
    } else {
      state[rel] = describe(ReadFile(path));
    }
  }
  return state;
}

// Keeps the first 32 characters of md5sum's output line, the hex digest; if the command cannot
// start or prints nothing, the result is empty.
std::string Md5sum(const std::string& path) {
  const std::string command = "md5sum '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  char line[128] = {0};
  if (pipe && std::fgets(line, sizeof line, pipe)) line[32] = '\0';
  if (pipe) ::pclose(pipe);
  return line;
}

int RunProgram(const std::vector<std::string>& argv) { return RunProgramIn("", argv); }

// Runs the installed kelvora from its own folder with KELVORA_FAKE_CLIENT_QUICK=1 set and waits
// for it to exit.
int StartClientAsUser(const std::string& installDir) {
  return RunProgramIn(installDir, {installDir + "/kelvora"}, {"KELVORA_FAKE_CLIENT_QUICK=1"});
}

int RunProgramIn(const std::string& folder, const std::vector<std::string>& argv,
                 const std::vector<std::string>& extraEnvironment) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  // The extra entries come before the inherited ones, so a lookup scanning from the front finds
  // them first.
  for (const auto& entry : extraEnvironment) envp.push_back(const_cast<char*>(entry.c_str()));
  for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to /dev/null.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  // posix_spawnp searches PATH for args[0]; a spawn or wait failure, or an exit by signal, all
  // give -1.
  const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns without waiting, so the caller must reap the child; posix_spawn does no PATH search, so
// argv[0] must be a path. Inherited variables starting with any of dropPrefixes are left out; the
// extra entries are always kept and come first.
pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                   const std::vector<std::string>& dropPrefixes) {
  std::vector<std::string> env(extraEnvironment);
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable(*entry);
    const bool dropped = std::any_of(dropPrefixes.begin(), dropPrefixes.end(),
                                     [&](const std::string& prefix) { return variable.rfind(prefix, 0) == 0; });
    if (!dropped) env.push_back(variable);
  }
  std::vector<char*> args;
  std::vector<char*> envp;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) == 0 ? pid : -1;
}

bool WaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    // In /proc/locks a blocked waiter's line has "->" as its second field and the process id as
    // its sixth.
    if (fields.size() > 5 && fields[1] == "->" && fields[5] == std::to_string(pid)) return true;
  }
  return false;
}

TestCa::TestCa(const std::string& folder) : caCert(folder + "/ca.pem") {
  const test_support::TestCA ca("Novasel Test CA");
  if (!ca.WriteCert(caCert)) throw std::runtime_error("the test CA could not be written");
  const test_support::PemFiles server = ca.IssueServer(folder, "server", {"localhost"}, {"127.0.0.1"});
  serverCert = server.cert;
  serverKey = server.key;
}

// Starts fileserver.py serving root, with the CA-issued server certificate and key for its HTTPS
// side.
PackageServer::PackageServer(const std::string& root, const TestCa& ca)
    : process_("fileserver.py", {"--root", root, "--cert", ca.serverCert, "--key", ca.serverKey}) {}

// The port comes from the http_port value in process_.info(); path is appended as given.
std::string PackageServer::http(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(process_.info()["http_port"].asInt()) + path;
}

std::string PackageServer::https(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(process_.info()["https_port"].asInt()) + path;
}

}  // namespace novasel_test
