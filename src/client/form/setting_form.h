#pragma once

#include <string>

#include "kit/ui/window_impl_base.h"

class ClientSettings;

namespace ui {
class CheckBox;
}

// The notification switches: toasts, sound and tray-icon flashing, each a check box bound
// to a settings flag and saved at once. Shown fake-modal over the main window. UI thread.
class SettingForm : public ui::WindowImplBase {
 public:
  static constexpr wchar_t kClassName[] = L"SettingForm";

  explicit SettingForm(ClientSettings& settings);

  std::wstring GetSkinFolder() override { return L"form"; }
  std::wstring GetSkinFile() override { return L"setting_form.xml"; }
  std::wstring GetWindowClassName() const override { return kClassName; }
  void InitWindow() override;

  // Creates the dialog, centres it and shows it with the owner disabled until it closes;
  // null when the window cannot be created. `settings` null: the process's settings.
  static SettingForm* ShowModal(ui::Window* owner, ClientSettings* settings = nullptr);

 private:
  bool OnClick(const ui::EventArgs& args);
  bool OnSelect(const ui::EventArgs& args);
  bool OnUnselect(const ui::EventArgs& args);
  // Stores a box's state in its flag; false for a sender that is none of the three.
  bool StoreFlag(const ui::Control* box, bool value);
  void ToggleByLabel(ui::CheckBox* box);

  ClientSettings& settings_;
  ui::CheckBox* notify_ = nullptr;
  ui::CheckBox* audio_ = nullptr;
  ui::CheckBox* splash_ = nullptr;
};
