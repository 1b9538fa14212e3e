#pragma once
// Page tests: the engine started once per process against the real web-process
// extension of the build's installation folder and a recording client; the tests run
// GLib's main loop with support/pump.h.

#include <gtest/gtest.h>

#include <functional>
#include <map>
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
                        public CefDisplayHandler {
 public:
  using Reply = std::function<void(bool error, const std::string& result)>;
  using NativeFunction = std::function<void(const std::string& parameters, const Reply& reply)>;

  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }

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

  CefRefPtr<CefBrowser> browser() const { return created.empty() ? nullptr : created.front(); }
  bool HasTitle(const std::string& prefix) const;
  std::string LastTitle() const { return titles.empty() ? "" : titles.back(); }

 private:
  IMPLEMENT_REFCOUNTING(RecordingClient);
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The engine's extra CA file; empty: none.
  virtual std::string EngineCaFile() const { return std::string(); }
  // A folder searched before PATH while the engine starts (where a test puts a bwrap of
  // its own); empty: PATH as it is.
  virtual std::string EngineProgramFolder() const { return std::string(); }
  // A top-level browser window of 800 x 600; waits until it is created.
  CefRefPtr<CefBrowser> OpenBrowser(CefRefPtr<RecordingClient> client, const std::string& url);
};

}  // namespace cef_test
