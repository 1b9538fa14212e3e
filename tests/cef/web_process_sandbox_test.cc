// The web processes' sandbox: the bubblewrap probe against stand-in bwrap programs, and
// pages with their bridge on both roads (sandboxed where bubblewrap works here, and run
// as before where a bwrap that cannot create namespaces comes first on PATH).

#include "cef/internal/web_process_sandbox.h"

#include <dirent.h>
#include <glib.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cef/cef_page_bridge.h"
#include "cef/engine_fixture.h"
#include "cef/internal/cef_log.h"
#include "cef/internal/engine_context.h"
#include "support/loopback_http_server.h"
#include "support/temp_directory.h"
#include "support/tier.h"

namespace cef_test {
namespace {

using namespace std::chrono_literals;
using cef_internal::ProbeBubblewrap;
using cef_internal::SandboxProbe;
using test_support::LoopbackHttpServer;

constexpr char kNoNamespaces[] =
    "bwrap: No permissions to creating new namespace, likely because the kernel does not allow "
    "non-privileged user namespaces.";

// Writes an executable "bwrap" shell script with `body` into `folder`.
void WriteFakeBwrap(const std::string& folder, const std::string& body) {
  const std::string path = folder + "/bwrap";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

// Runs the probe with `folder` alone on PATH.
SandboxProbe ProbeWithPath(const std::string& folder, std::chrono::milliseconds limit) {
  const std::string path = g_getenv("PATH") ? g_getenv("PATH") : "";
  g_setenv("PATH", folder.c_str(), TRUE);
  SandboxProbe probe = ProbeBubblewrap(limit);
  g_setenv("PATH", path.c_str(), TRUE);
  return probe;
}

TEST(BubblewrapProbe, ReadsTheOutcomeOfOneTrialRun) {
  struct Row {
    const char* name;
    std::string script;
    std::chrono::milliseconds limit;
    bool works;
    std::string reason;  // a part of the reason
  };
  const Row rows[] = {
      {"it runs", "exit 0", 60s, true, ""},
      {"no namespaces in this container", std::string("echo '") + kNoNamespaces + "' >&2; exit 1", 60s, false,
       std::string("bwrap cannot set up a sandbox here (exit code 1): ") + kNoNamespaces},
      {"it is killed", "kill -9 $$", 60s, false, "(signal 9)"},
      {"it hangs", "exec /bin/sleep 60", 300ms, false, "bwrap did not finish within 300 ms"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::TempDirectory folder;
    WriteFakeBwrap(folder.path(), row.script);
    const SandboxProbe probe = ProbeWithPath(folder.path(), row.limit);
    EXPECT_EQ(probe.works, row.works);
    EXPECT_EQ(probe.program, folder.File("bwrap"));
    EXPECT_NE(probe.reason.find(row.reason), std::string::npos) << probe.reason;
  }

  test_support::TempDirectory empty;
  const SandboxProbe none = ProbeWithPath(empty.path(), 60s);
  EXPECT_FALSE(none.works);
  EXPECT_TRUE(none.program.empty());
  EXPECT_EQ(none.reason, "no bwrap on PATH");
}

// The parent of `pid`, or 0.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

std::string LinkOf(const std::string& path) {
  GError* error = nullptr;
  gchar* target = g_file_read_link(path.c_str(), &error);
  if (error) g_error_free(error);
  std::string text = target ? target : "";
  g_free(target);
  return text;
}

// The web processes this process started (directly or through bwrap).
std::vector<pid_t> OurWebProcesses() {
  std::vector<pid_t> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return found;
  while (dirent* entry = ::readdir(proc.get())) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string exe = LinkOf("/proc/" + std::to_string(pid) + "/exe");
    if (exe.size() < 16 || exe.compare(exe.size() - 16, 16, "WebKitWebProcess") != 0) continue;
    for (pid_t up = ParentOf(pid); up > 1; up = ParentOf(up)) {
      if (up == ::getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

class SandboxRoad : public EngineTest {
 protected:
  // Opens a page that calls the bridge, waits for the answer and returns the pid
  // namespaces its web processes run in.
  std::set<std::string> PageWorksInNamespaces() {
    CefSetPageBridgeOrigin(app_.Url("/"));
    CefRefPtr<RecordingClient> client = new RecordingClient();
    client->functions["echo"] = [](const std::string& parameters, const RecordingClient::Reply& reply) {
      reply(false, parameters);
    };
    app_.AddPage("/call",
                 "<html><head><title>start</title></head><body><script>"
                 "CefWebInstance.call('echo', {n: 7}, function (error, result) {"
                 "  document.title = 'answer:' + error + ':' + JSON.stringify(result); });"
                 "</script></body></html>");
    CefRefPtr<CefBrowser> browser = OpenBrowser(client, app_.Url("/call"));
    // A generous deadline: web processes start slowly on a machine whose every core is busy.
    EXPECT_TRUE(PumpUntil([&] { return client->HasTitle("answer:"); }, 90s));
    EXPECT_EQ(client->LastTitle(), "answer:false:{\"n\":7}");
    std::set<std::string> namespaces;
    for (pid_t pid : OurWebProcesses()) namespaces.insert(LinkOf("/proc/" + std::to_string(pid) + "/ns/pid"));
    if (browser) browser->GetHost()->CloseBrowser(true);
    PumpUntil([&] { return client->closed == 1; }, 30s);
    return namespaces;
  }

  static bool SandboxEnabled() {
    return webkit_web_context_get_sandbox_enabled(cef_internal::EngineContext::Get()->web_context()) != FALSE;
  }

  LoopbackHttpServer app_;
};

// Where bubblewrap works, the web processes run in namespaces of their own, and the page
// with its bridge works there.
class SandboxedEngine : public SandboxRoad {
 protected:
  void SetUp() override {
    const SandboxProbe probe = ProbeBubblewrap();
    if (!probe.works) GTEST_SKIP() << "bubblewrap does not work on this machine: " << probe.reason;
    SandboxRoad::SetUp();
  }
};

KELVORA_TEST_TIER(SandboxedEngine, kX);

TEST_F(SandboxedEngine, WebProcessesRunInNamespacesOfTheirOwnAndPagesWork) {
  EXPECT_TRUE(SandboxEnabled());
  const std::set<std::string> namespaces = PageWorksInNamespaces();
  ASSERT_FALSE(namespaces.empty()) << "no web process of this process found";
  EXPECT_EQ(namespaces.count(LinkOf("/proc/self/ns/pid")), 0u) << "a web process shares this process's namespace";
}

// Where bwrap cannot make namespaces, one line says so and the pages run as before.
class UnsandboxedEngine : public SandboxRoad {
 protected:
  void SetUp() override {
    WriteFakeBwrap(programs_.path(), std::string("echo '") + kNoNamespaces + "' >&2; exit 1");
    log_sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    cef_internal::Logger()->sinks().push_back(log_sink_);
    SandboxRoad::SetUp();
  }
  void TearDown() override {
    auto& sinks = cef_internal::Logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), log_sink_), sinks.end());
  }
  std::string EngineProgramFolder() const override { return programs_.path(); }

  test_support::TempDirectory programs_;
  std::ostringstream log_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> log_sink_;
};

KELVORA_TEST_TIER(UnsandboxedEngine, kX);

TEST_F(UnsandboxedEngine, OneLineSaysWhyAndPagesWorkAsBefore) {
  EXPECT_FALSE(SandboxEnabled());
  const std::string log = log_.str();
  const std::string line = "web processes run without a sandbox: bwrap cannot set up a sandbox here";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << "one line";
  const std::set<std::string> namespaces = PageWorksInNamespaces();
  EXPECT_EQ(namespaces, std::set<std::string>{LinkOf("/proc/self/ns/pid")});
}

}  // namespace
}  // namespace cef_test
