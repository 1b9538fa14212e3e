/*
 * Runs the kit's message box. ShowMsgBox creates the box, fills its labels with SetTexts and shows
 * it modal over its owner. A click on btn_yes or btn_no records the answer in result_ and posts a
 * close, and Enter and Esc reach those buttons through Activate. OnClose then hands result_ to the
 * callback and empties it.
 */
#include "kit/ui_comp/msg_box.h"

#include "kit/ui/button.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/lang_strings.h"

namespace ui_comp {
namespace {
// Looks the value up as a language-string id when is_id is set; otherwise returns it unchanged.
std::wstring Text(const std::wstring& value, bool is_id) { return is_id ? ui::LangStrings::Get(value) : value; }
}  // namespace

void MsgBox::InitWindow() {
  GetRoot()->AttachBubbledEvent(ui::kEventClick, ToWeakCallback([this](const ui::EventArgs& args) {
    return OnClicked(args);
  }));
  // The box opens with the keyboard on its first button, marked, so Space or Enter
  // answers it at once.
  if (ui::Control* yes = FindControl(L"btn_yes")) SetFocusControl(yes, true);
}

void MsgBox::SetTexts(const std::wstring& content, bool content_is_id, const std::wstring& title, bool title_is_id,
                      const std::wstring& yes, bool yes_is_id, const std::wstring& no, bool no_is_id) {
  if (auto* label = dynamic_cast<ui::Label*>(FindControl(L"title"))) label->SetText(Text(title, title_is_id));
  if (auto* label = dynamic_cast<ui::Label*>(FindControl(L"content"))) label->SetText(Text(content, content_is_id));
  if (auto* button = dynamic_cast<ui::Label*>(FindControl(L"btn_yes"))) button->SetText(Text(yes, yes_is_id));
  if (auto* button = dynamic_cast<ui::Label*>(FindControl(L"btn_no"))) {
    // An empty `no` hides the second button and clears its text, leaving a one-button box.
    button->SetVisible(!no.empty());
    button->SetText(no.empty() ? L"" : Text(no, no_is_id));
  }
  SetTitle(Text(title, title_is_id));
}

ui::LRESULT MsgBox::HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (msg == ui::WM_KEYDOWN && wparam == ui::VK_RETURN) {
    ui::Control* focused = GetFocusControl();
    // A clickable focused control, such as btn_no reached with Tab, is left to the base handler;
    // otherwise btn_yes is activated, and the key falls through only if that fails.
    if (!focused || !focused->IsClickable()) {
      if (ui::Control* yes = FindControl(L"btn_yes"); yes && yes->Activate()) return 0;
    }
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

void MsgBox::OnEscape() {
  ui::Control* no = FindControl(L"btn_no");
  // When btn_no is absent or Activate fails, btn_yes is tried. With neither, the box closes with
  // IDCANCEL and result_ keeps its default MB_NO.
  if (no && no->Activate()) return;
  if (ui::Control* yes = FindControl(L"btn_yes"); yes && yes->Activate()) return;
  Close(ui::IDCANCEL);
}

bool MsgBox::OnClicked(const ui::EventArgs& args) {
  const std::wstring& name = args.pSender->GetName();
  if (name == L"btn_yes") {
    result_ = MB_YES;
    Close(ui::IDOK);
  } else if (name == L"btn_no") {
    result_ = MB_NO;
    Close(ui::IDCANCEL);
  }
  return true;
}

ui::LRESULT MsgBox::OnClose(ui::UINT, ui::WPARAM, ui::LPARAM, bool& handled) {
  handled = false;
  if (auto callback = std::move(callback_)) {
    // A moved-from std::function has no guaranteed state, so it is emptied explicitly; a later
    // WM_CLOSE then finds no callback.
    callback_ = nullptr;
    // The owner is enabled again by the kit when this window goes; the callback may
    // close the owner, so it runs after this box is gone.
    const MsgBoxRet result = result_;
    if (auto* loop = nbase::MessageLoop::Current()) {
      // The task captures a copy of the result, not `this`, so it never reads the box.
      loop->queue()->PostTask([callback, result] { callback(result); });
    } else {
      // With no current loop, the callback runs synchronously inside OnClose.
      callback(result);
    }
  }
  return 0;
}

MsgBox* ShowMsgBox(ui::Window* owner, MsgboxCallback callback, const std::wstring& content, bool content_is_id,
                   const std::wstring& title, bool title_is_id, const std::wstring& yes, bool yes_is_id,
                   const std::wstring& no, bool no_is_id) {
  auto* box = ui::MakeWindow<MsgBox>(callback);
  ui::WindowStyle style;
  style.resizable = false;
  if (!box->Create(owner, L"", style)) {
    // On failure the caller gets MB_NO at once and a null box.
    if (callback) callback(MB_NO);
    return nullptr;
  }
  box->SetTexts(content, content_is_id, title, title_is_id, yes, yes_is_id, no, no_is_id);
  box->CenterWindow();
  box->ShowModalFake(owner);
  return box;
}

}  // namespace ui_comp
