// A window built from a skin file: "<theme>/<GetSkinFolder()>/<GetSkinFile()>". The skin's
// <Window size=...> gives the size. Clicks that bubble to the window do the kit's own
// buttons: "closebtn" closes with IDOK, "minbtn" minimises, "maxbtn"/"restorebtn"
// maximise/restore. WM_CLOSE goes to OnClose(); unless it sets `handled`, the window
// is destroyed. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "kit/ui/skin_builder.h"
#include "kit/ui/window.h"

namespace ui {

class WindowImplBase : public Window {
 public:
  virtual std::wstring GetSkinFolder() = 0;
  virtual std::wstring GetSkinFile() = 0;
  std::wstring GetWindowClassName() const override = 0;

  // Controls for tags the kit does not know (null: not ours either).
  virtual std::unique_ptr<Control> CreateControl(const std::wstring& tag) { return nullptr; }
  // The skin has been built; find controls and attach handlers here.
  virtual void InitWindow() {}
  // WM_CLOSE with the close code in wparam.
  virtual LRESULT OnClose(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled) { return 0; }

  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnControlEvent(const EventArgs& args) override;

  const SkinWindowInfo& GetSkinInfo() const { return skin_info_; }

 protected:
  bool OnCreate() override;

 private:
  SkinWindowInfo skin_info_;
};

}  // namespace ui
