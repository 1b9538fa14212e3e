#pragma once
// Page tests: the engine started once per process against the real web-process
// extension of the build's installation folder and a recording client; the tests run
// GLib's main loop with support/pump.h.

#include <gtest/gtest.h>
#include <spdlog/sinks/sink.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cef/cef_app.h"
#include "cef/cef_browser.h"
#include "cef/cef_client.h"
#include "support/pump.h"

namespace cef_test {

using test_support::Pump;
using test_support::PumpUntil;

class RecordingClient : public CefClient,
                        public CefLifeSpanHandler,
                        public CefLoadHandler,
                        public CefDisplayHandler,
                        public CefRequestHandler {
 public:
  using Reply = std::function<void(bool error, const std::string& result)>;
  using NativeFunction = std::function<void(const std::string& parameters, const Reply& reply)>;

  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  using CefClient::OnPageMessage;
  bool OnPageMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     const cef_protocol::CallCppFunction& call) override;
  bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& target_url,
                     const CefString&, WindowOpenDisposition, bool, const CefPopupFeatures&,
                     CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&,
                     CefRefPtr<CefDictionaryValue>&, bool*) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override;
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code,
                   const CefString& text, const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override;
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override {
    terminations.push_back(status);
  }
  void OnRenderProcessUnresponsive(CefRefPtr<CefBrowser>) override { responsiveness.push_back(false); }
  void OnRenderProcessResponsive(CefRefPtr<CefBrowser>) override { responsiveness.push_back(true); }

  // Native functions the page may call, by name.
  std::map<std::string, NativeFunction> functions;
  std::vector<std::string> calls;            // names of calls that reached the client
  std::vector<std::string> popup_targets;
  bool popup_cancel = true;

  std::vector<CefRefPtr<CefBrowser>> created;
  int closed = 0;
  std::vector<std::string> titles;
  std::vector<std::string> addresses;
  std::vector<int> load_ends;
  struct LoadError {
    int code;
    std::string url;
  };
  std::vector<LoadError> load_errors;
  std::vector<std::string> order;  // "end:<url>" / "error:<url>" in arrival order
  std::vector<TerminationStatus> terminations;
  std::vector<bool> responsiveness;  // false: does not answer; true: answers again

  CefRefPtr<CefBrowser> browser() const { return created.empty() ? nullptr : created.front(); }
  bool HasTitle(const std::string& prefix) const;
  std::string LastTitle() const { return titles.empty() ? "" : titles.back(); }

 private:
  IMPLEMENT_REFCOUNTING(RecordingClient);
};

// The engine layer's log lines that contain `text`, each as "<file>|<line>|<function>,text",
// for the life of the object.
class EngineLogLines {
 public:
  explicit EngineLogLines(std::string text);
  ~EngineLogLines();
  EngineLogLines(const EngineLogLines&) = delete;
  EngineLogLines& operator=(const EngineLogLines&) = delete;

  std::vector<std::string> Lines();

 private:
  std::string text_;
  std::shared_ptr<std::ostringstream> stream_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The engine's extra CA file; empty: none.
  virtual std::string EngineCaFile() const { return std::string(); }
  // A folder searched before PATH while the engine starts (where a test puts a bwrap of
  // its own); empty: PATH as it is.
  virtual std::string EngineProgramFolder() const { return std::string(); }
  // The folder of the web-process extension the engine loads.
  virtual std::string EngineExtensionFolder() const { return KELVORA_DIST_DIR "/cef"; }
  // The web processes' memory limit (MiB, 0: none) and how often it is checked (seconds).
  virtual int EngineMemoryLimitMb() const { return 0; }
  virtual double EngineMemoryCheckSeconds() const { return 0; }
  // How long pages of the web application wait for its certificate (ms; 0: the engine's).
  virtual int EngineCertificateTimeoutMs() const { return 0; }
  // Asks for a top-level browser window of 800 x 600 and returns at once: the engine
  // tells the client on its loop when the window is there.
  bool AskForBrowser(CefRefPtr<RecordingClient> client, const std::string& url);
  // The same, waiting until it is created.
  CefRefPtr<CefBrowser> OpenBrowser(CefRefPtr<RecordingClient> client, const std::string& url);
};

}  // namespace cef_test
