#pragma once

#include <string>

#include "kit/ui/window_impl_base.h"

// The client's version and the date of the installed program file. Shown fake-modal over
// the main window; closed through the kit ("closebtn", the window manager). UI thread.
class AboutForm : public ui::WindowImplBase {
 public:
  static constexpr wchar_t kClassName[] = L"关于";

  std::wstring GetSkinFolder() override { return L"about"; }
  std::wstring GetSkinFile() override { return L"about.xml"; }
  std::wstring GetWindowClassName() const override { return kClassName; }
  void InitWindow() override;

  // Creates the box, centres it and shows it with the owner disabled until it closes;
  // null when the window cannot be created.
  static AboutForm* ShowModal(ui::Window* owner);

  // "版本 " and the client's version.
  static std::wstring VersionText();
  // "更新时间 Y-M-D" from the file's last change, as a UTC date without leading zeros;
  // empty when the file cannot be read.
  static std::wstring UpdateTimeText(const std::string& program_path);
};
