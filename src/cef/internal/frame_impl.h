#pragma once
// A frame of a browser, as the UI process sees it: the main frame, which the view itself
// reports, or a sub-frame known from the web process's reports and the view's requests.

#include <string>

#include "cef/cef_frame.h"
#include "cef/internal/browser_impl.h"

namespace cef_internal {

class FrameImpl : public CefFrame {
 public:
  // The main frame.
  explicit FrameImpl(CefRefPtr<BrowserImpl> browser)
      : browser_(std::move(browser)), id_(browser_->GetIdentifier()), main_(true) {}
  // A sub-frame; `url` is its address when the frame object was made.
  FrameImpl(CefRefPtr<BrowserImpl> browser, int64_t id, std::string url)
      : browser_(std::move(browser)), id_(id), main_(false), url_(std::move(url)) {}

  bool IsValid() override;
  void Undo() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_UNDO); }
  void Redo() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_REDO); }
  void Cut() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_CUT); }
  void Copy() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_COPY); }
  void Paste() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_PASTE); }
  void SelectAll() override { browser_->ExecuteEditingCommand(WEBKIT_EDITING_COMMAND_SELECT_ALL); }
  // Sub-frames are navigated by their page only.
  void LoadURL(const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int) override {
    if (main_) browser_->RunScript(code.ToString(), script_url.ToString());
  }
  bool IsMain() override { return main_; }
  CefString GetName() override { return CefString(); }
  int64_t GetIdentifier() override { return id_; }
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
  void SendToPage(const cef_protocol::ExecuteJsCallback& answer) override;

 private:
  CefRefPtr<BrowserImpl> browser_;
  const int64_t id_;
  const bool main_;
  std::string url_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

}  // namespace cef_internal
