/*
 * Binds three check boxes to the notification flags of a ClientSettings, and stores and saves each
 * change at once, whether it comes from the box or from a click on its label. ShowModal creates
 * and shows the dialog. InitWindow finds the boxes, loads their states and only then attaches the
 * handlers.
 */
#include "client/form/setting_form.h"

#include "client/core/client_settings.h"
#include "client/form/main_window_link.h"
#include "kit/ui/option.h"

// The settings are held by reference and must outlive the dialog.
SettingForm::SettingForm(ClientSettings& settings) : settings_(settings) {}

SettingForm* SettingForm::ShowModal(ui::Window* owner, ClientSettings* settings) {
  auto* form = ui::MakeWindow<SettingForm>(settings ? *settings : ClientSettings::GetInstance());
  ui::WindowStyle style;
  style.resizable = false;
  if (!form->Create(nullptr, L"", style)) return nullptr;
  form->CenterWindow();
  // The keyboard starts on the first setting, marked, so Space switches it at once.
  if (form->notify_) form->SetFocusControl(form->notify_, true);
  form->ShowModalFake(owner);
  return form;
}

void SettingForm::InitWindow() {
  GetRoot()->AttachBubbledEvent(ui::kEventClick, ToWeakCallback([this](const ui::EventArgs& args) { return OnClick(args); }));
  notify_ = dynamic_cast<ui::CheckBox*>(FindControl(L"chb_enable_sys_notify"));
  audio_ = dynamic_cast<ui::CheckBox*>(FindControl(L"chb_enable_sys_audio"));
  splash_ = dynamic_cast<ui::CheckBox*>(FindControl(L"chb_enable_sys_splash"));
  SetTitle(L"系统设置");

  // Handlers are attached only after each box gets its stored state, so loading the flags does not
  // write them back; a box missing from the skin is skipped.
  const std::pair<ui::CheckBox*, bool> boxes[] = {{notify_, settings_.EnableSysNotify()},
                                                  {audio_, settings_.EnableSysAudio()},
                                                  {splash_, settings_.EnableSysSplash()}};
  for (const auto& [box, value] : boxes) {
    if (!box) continue;
    box->Selected(value, false);
    box->AttachSelect(ToWeakCallback([this](const ui::EventArgs& args) { return OnSelect(args); }));
    box->AttachUnSelect(ToWeakCallback([this](const ui::EventArgs& args) { return OnUnselect(args); }));
  }
}

bool SettingForm::OnClick(const ui::EventArgs& args) {
  // Every click answers true, including one with no sender.
  if (!args.pSender) return true;
  const std::wstring& name = args.pSender->GetName();
  if (name == L"btn_close") {
    Close(ui::IDOK);
  } else if (name == L"lab_enable_sys_notify") {
    ToggleByLabel(notify_);
  } else if (name == L"lab_enable_sys_audio") {
    ToggleByLabel(audio_);
  } else if (name == L"lab_enable_sys_splash") {
    ToggleByLabel(splash_);
  }
  return true;
}

void SettingForm::ToggleByLabel(ui::CheckBox* box) {
  if (!box) return;
  box->Selected(!box->IsSelected(), false);
  StoreFlag(box, box->IsSelected());
  settings_.Save();
}

bool SettingForm::OnSelect(const ui::EventArgs& args) {
  StoreFlag(args.pSender, true);
  settings_.Save();
  return true;
}

bool SettingForm::OnUnselect(const ui::EventArgs& args) {
  StoreFlag(args.pSender, false);
  // Only switching the tray flashing off acts at once: the flashing stops now when a main window
  // exists and its link offers stopTrayFlash; switching it on takes effect at the next StartFlash,
  // which reads the flag.
  if (args.pSender == splash_ && splash_ && !splash_->IsSelected()) {
    MainWindowLink& link = GetMainWindowLink();
    if (link.mainWindow && link.mainWindow() && link.stopTrayFlash) link.stopTrayFlash();
  }
  settings_.Save();
  return true;
}

// Matches the sender by pointer against the three boxes; a null or unknown sender changes no flag.
bool SettingForm::StoreFlag(const ui::Control* box, bool value) {
  if (box == nullptr) return false;
  if (box == notify_) {
    settings_.SetEnableSysNotify(value);
  } else if (box == audio_) {
    settings_.SetEnableSysAudio(value);
  } else if (box == splash_) {
    settings_.SetEnableSysSplash(value);
  } else {
    return false;
  }
  return true;
}
