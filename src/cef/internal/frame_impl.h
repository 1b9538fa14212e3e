#pragma once
// The main frame of a browser, as the UI process sees it.

#include "cef/cef_frame.h"
#include "cef/internal/browser_impl.h"

namespace cef_internal {

class FrameImpl : public CefFrame {
 public:
  explicit FrameImpl(CefRefPtr<BrowserImpl> browser) : browser_(std::move(browser)) {}

  bool IsValid() override { return !browser_->closed(); }
  void Undo() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_UNDO); }
  void Redo() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_REDO); }
  void Cut() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_CUT); }
  void Copy() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_COPY); }
  void Paste() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_PASTE); }
  void SelectAll() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_SELECT_ALL); }
  void LoadURL(const CefString& url) override { browser_->Navigate(url.ToString()); }
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int) override {
    browser_->RunScript(code.ToString(), script_url.ToString());
  }
  bool IsMain() override { return true; }
  CefString GetName() override { return CefString(); }
  int64_t GetIdentifier() override { return browser_->GetIdentifier(); }
  CefString GetURL() override { return browser_->CurrentUrl(); }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

 private:
  CefRefPtr<BrowserImpl> browser_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

}  // namespace cef_internal
