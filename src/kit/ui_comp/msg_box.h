// The kit's message box: a caption, a text, one or two buttons, modal by hand over its
// owner (the owner is disabled until the box closes). The callback runs once, on the UI
// thread, when the box closes: MB_YES for the first button, MB_NO for the second button,
// the close button or the window manager's close. It opens with the keyboard on the first
// button. Skin "msgbox/msgbox.xml" with the controls "title", "content", "btn_yes",
// "btn_no" and "closebtn".
#pragma once

#include <functional>
#include <string>

#include "kit/ui/window_impl_base.h"

namespace ui_comp {

enum MsgBoxRet { MB_YES, MB_NO };
using MsgboxCallback = std::function<void(MsgBoxRet)>;

class MsgBox : public ui::WindowImplBase {
 public:
  explicit MsgBox(MsgboxCallback callback) : callback_(std::move(callback)) {}

  std::wstring GetSkinFolder() override { return L"msgbox"; }
  std::wstring GetSkinFile() override { return L"msgbox.xml"; }
  std::wstring GetWindowClassName() const override { return L"MsgBox"; }
  void InitWindow() override;
  // Enter answers with the first button, as a click on it does, unless the keyboard is
  // on another button (Tab), which Enter then presses.
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override;
  // Esc answers as the second button (Cancel), or as the first where there is no second.
  void OnEscape() override;
  ui::LRESULT OnClose(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;

  // Texts are language-string ids when their *_is_id flag is set. An empty `no` leaves
  // the second button out.
  void SetTexts(const std::wstring& content, bool content_is_id, const std::wstring& title, bool title_is_id,
                const std::wstring& yes, bool yes_is_id, const std::wstring& no, bool no_is_id);

 private:
  bool OnClicked(const ui::EventArgs& args);

  MsgboxCallback callback_;
  MsgBoxRet result_ = MB_NO;
};

// Creates, centres and shows a message box over `owner` (may be null) and returns at once.
// Returns the box, or null when its skin cannot be built (the callback then runs with MB_NO).
MsgBox* ShowMsgBox(ui::Window* owner, MsgboxCallback callback, const std::wstring& content, bool content_is_id,
                   const std::wstring& title, bool title_is_id, const std::wstring& yes = L"STRING_OK",
                   bool yes_is_id = true, const std::wstring& no = L"", bool no_is_id = false);

}  // namespace ui_comp
