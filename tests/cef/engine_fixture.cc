/*
 * Backs the page-test fixture. A global environment shuts the engine down after the last test.
 * EngineLogLines taps the engine's logger with an extra sink that writes into a string stream and
 * filters the lines by text. RecordingClient appends each engine callback to its public vectors
 * and answers page calls from its function map. EngineTest::SetUp starts the engine once per
 * process and restarts it only when a test's settings differ from the running ones, and
 * OpenBrowser pumps the loop until OnAfterCreated has recorded the new browser.
 */
#include "cef/engine_fixture.h"

#include <glib.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>

#include "cef/cef_task.h"
#include "cef/internal/cef_log.h"
#include "cef/protocol/process_messages.h"
#include "support/temp_directory.h"

namespace cef_test {
namespace {

// The engine ends before the program does, as the client ends it. Left to the program's
// exit, its views would close after the logger and the engine they report to were gone.
class EngineShutdown : public ::testing::Environment {
 public:
  // GoogleTest runs a global environment's TearDown once, after every test, so the engine is shut
  // down exactly once and before static destructors run.
  void TearDown() override { CefShutdown(); }
};

// GoogleTest owns the environments it is given.
[[maybe_unused]] ::testing::Environment* const kEngineShutdown =
    ::testing::AddGlobalTestEnvironment(new EngineShutdown());

}  // namespace

EngineLogLines::EngineLogLines(std::string text)
    : text_(std::move(text)), stream_(std::make_shared<std::ostringstream>()) {
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_);
  sink->set_pattern("<%s>|<%#>|<%!>,%v");
  cef_internal::Logger()->sinks().push_back(sink);
  // The same pointer is kept so the destructor removes exactly this sink; the stream is shared
  // because the sink holds a reference to it.
  sink_ = sink;
}

EngineLogLines::~EngineLogLines() {
  auto& sinks = cef_internal::Logger()->sinks();
  // Erase-remove drops only this object's sink and leaves other sinks, including those of other
  // live EngineLogLines, in place.
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<std::string> EngineLogLines::Lines() {
  // Flushing first makes lines still buffered in the logger reach the stream before it is read.
  cef_internal::Logger()->flush();
  std::istringstream all(stream_->str());
  std::vector<std::string> lines;
  for (std::string line; std::getline(all, line);) {
    // The match is a substring anywhere in the formatted line, so it also matches text in the file
    // or function prefix.
    if (line.find(text_) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

bool RecordingClient::OnPageMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    const cef_protocol::CallCppFunction& call) {
  calls.push_back(call.function_name);
  const int32_t id = call.callback_id;
  // The frame and id are captured by value, so a native function may keep the reply and answer
  // after OnPageMessage has returned.
  Reply reply = [frame, id](bool error, const std::string& result) {
    frame->SendToPage(cef_protocol::ExecuteJsCallback{id, error, result});
  };
  auto it = functions.find(call.function_name);
  if (it == functions.end()) {
    // A name missing from functions is answered at once as an error, so the page's callback still
    // runs.
    reply(true, cef_protocol::ErrorResult(cef_protocol::kFunctionDoesNotExist));
  } else {
    it->second(call.parameters, reply);
  }
  return true;
}

bool RecordingClient::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& target_url,
                                    const CefString&, WindowOpenDisposition, bool, const CefPopupFeatures&,
                                    CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&,
                                    CefRefPtr<CefDictionaryValue>&, bool*) {
  popup_targets.push_back(target_url.ToString());
  // popup_cancel starts true, so popups are recorded and cancelled unless a test changes it.
  return popup_cancel;
}

void RecordingClient::OnAfterCreated(CefRefPtr<CefBrowser> browser) { created.push_back(browser); }
void RecordingClient::OnBeforeClose(CefRefPtr<CefBrowser>) { ++closed; }

void RecordingClient::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, int status) {
  load_ends.push_back(status);
  // Records the main frame's URL, whichever frame finished loading.
  order.push_back("end:" + browser->GetMainFrame()->GetURL().ToString());
}

void RecordingClient::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code,
                                  const CefString&, const CefString& url) {
  load_errors.push_back({code, url.ToString()});
  order.push_back("error:" + url.ToString());
}

void RecordingClient::OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) {
  titles.push_back(title.ToString());
}

void RecordingClient::OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) {
  addresses.push_back(url.ToString());
}

bool RecordingClient::HasTitle(const std::string& prefix) const {
  for (const auto& title : titles) {
    // rfind at position 0 is a prefix test: "answer:false:{}" matches the prefix "answer:".
    if (title.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

void EngineTest::SetUp() {
  // One engine per process; restarted only when a test needs another CA setting, another
  // memory limit, another certificate time-out, another extension or other programs at
  // start (the sandbox probe looks bwrap up on PATH).
  static bool started = false;
  // These statics hold the running engine's settings across tests in the process.
  static std::string running_ca_file;
  static std::string running_program_folder;
  static std::string running_extension_folder;
  static int running_memory_limit = 0;
  static int running_certificate_timeout = 0;
  const std::string ca_file = EngineCaFile();
  const std::string program_folder = EngineProgramFolder();
  const std::string extension_folder = EngineExtensionFolder();
  // If every compared setting equals the running one, the engine is reused as it is.
  if (started && ca_file == running_ca_file && program_folder == running_program_folder &&
      extension_folder == running_extension_folder &&
      EngineMemoryLimitMb() == running_memory_limit && EngineCertificateTimeoutMs() == running_certificate_timeout) {
    return;
  }
  if (started) {
    // The old engine must be shut down before CefInitialize can start one with new settings.
    CefShutdown();
    started = false;
  }
  CefSettings settings;
  settings.resources_dir_path = extension_folder;
  // The test processes run side by side: each keeps its cookies and caches to itself; an
  // engine with a CA setting keeps no data at all.
  static test_support::TempDirectory data;
  // One data folder for the whole process, kept across restarts; an engine with a CA file gets no
  // cache path.
  if (ca_file.empty()) settings.cache_path = data.File("CefLocalStorage");
  settings.user_agent = "Mozilla/5.0 KelvoraTest/1.0";
  settings.locale = "zh-CN";
  settings.accept_language_list = "zh-CN";
  settings.ca_file_path = ca_file;
  settings.web_process_memory_limit_mb = EngineMemoryLimitMb();
  settings.web_process_memory_check_seconds = EngineMemoryCheckSeconds();
  settings.certificate_probe_timeout_ms = EngineCertificateTimeoutMs();
  const std::string path = g_getenv("PATH") ? g_getenv("PATH") : "";
  // The program folder is put ahead of PATH only for the engine's start, where the sandbox probe
  // looks for bwrap.
  if (!program_folder.empty()) g_setenv("PATH", (program_folder + ":" + path).c_str(), TRUE);
  const bool initialized = CefInitialize(CefMainArgs(), settings, nullptr, nullptr);
  // PATH is restored before the assertion, so a failed start does not leave the changed PATH
  // behind.
  g_setenv("PATH", path.c_str(), TRUE);
  ASSERT_TRUE(initialized);
  started = true;
  running_ca_file = ca_file;
  running_program_folder = program_folder;
  running_extension_folder = extension_folder;
  running_memory_limit = EngineMemoryLimitMb();
  running_certificate_timeout = EngineCertificateTimeoutMs();
}

bool EngineTest::AskForBrowser(CefRefPtr<RecordingClient> client, const std::string& url) {
  CefWindowInfo info;
  info.SetAsPopup(nullptr, "cef test");
  info.bounds = CefRect(0, 0, 800, 600);
  // Returns whether the request was accepted; the browser itself arrives later through
  // OnAfterCreated.
  return CefBrowserHost::CreateBrowser(info, client.get(), url, CefBrowserSettings(), nullptr, nullptr);
}

CefRefPtr<CefBrowser> EngineTest::OpenBrowser(CefRefPtr<RecordingClient> client, const std::string& url) {
  // EXPECT rather than ASSERT because the method returns a value; on failure it returns nullptr.
  EXPECT_TRUE(AskForBrowser(client, url));
  EXPECT_TRUE(PumpUntil([&] { return client->browser() != nullptr; }));
  return client->browser();
}

}  // namespace cef_test
