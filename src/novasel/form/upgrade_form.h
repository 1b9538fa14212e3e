// The updater's only window. It shows the offer and, on the user's consent, stops the
// client, downloads and verifies the package, extracts it and closes with
// kCloseInstall, which starts the installation on a thread of its own. From the consent
// until the verdict on the new client the updater holds the installation (update_hold.h):
// a start of the client meanwhile waits for it. Every other close ends the updater; once
// the user has consented, a close that does not install brings the client back (started
// again, or the start that waited) so the user is never left without it. UI thread only; the worker threads reach the window by
// posted window messages, dropped once it is gone.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "kit/base/callback.h"
#include "kit/ui/window_impl_base.h"
#include "novasel/main/update_info.h"
#include "novasel/modules/logic/inet_file.h"
#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/install/install_transaction.h"
#include "novasel/modules/install/update_hold.h"
#include "novasel/modules/logic/installer.h"

namespace ui {
class Label;
class Progress;
class TabBox;
}  // namespace ui

namespace novasel {

// Close codes (the wParam of WM_CLOSE).
constexpr ui::UINT kCloseDecline = 2;
constexpr ui::UINT kCloseInstall = 3;
constexpr ui::UINT kCloseAfterError = 4;

class UpgradeForm : public ui::WindowImplBase {
 public:
  UpgradeForm(UpdateInfo info = GlobalUpdateInfo(), InstallLayout layout = InstallLayout::FromExeDir());
  // Waits for the download thread.
  ~UpgradeForm() override;

  std::wstring GetWindowClassName() const override;
  std::wstring GetSkinFolder() override { return L"form"; }
  std::wstring GetSkinFile() override { return L"upgrade_form.xml"; }
  void InitWindow() override;
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override;
  ui::LRESULT OnClose(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  bool ClosesOnEscape() const override { return true; }
  void OnEscape() override;

  // How long the consent waits for the terminated client to go.
  std::chrono::milliseconds clientStopWait{5000};
  // Limits of the download and extraction: a ceiling, and free space kept on the disk.
  uint64_t maxPackageBytes = kDefaultMaxPackageBytes;
  uint64_t diskMargin = kDefaultDiskMargin;

 private:
  bool OnClicked(const ui::EventArgs& args);
  void OnUpgrade();
  void OnDownloadEnd(uint16_t code);
  // Extracts the verified package on this thread; false when it fails.
  bool ExtractPackage();
  void ShowMessageBox(std::wstring text);
  // A failure after the consent: what was downloaded or extracted goes, then the box.
  void FailWithMessage(std::wstring text);
  void SetProgress(ui::WPARAM value, ui::LPARAM maximum);
  // The installation thread: installs, starts the client, then ends the UI loop.
  void StartInstallThread();

  UpdateInfo info_;
  InstallLayout layout_;
  std::unique_ptr<CInetFile> m_download;
  // From the consent on; handed to the install thread, which lets go after the verdict.
  std::unique_ptr<UpdateHold> hold_;
  ui::TabBox* tab_main_ = nullptr;
  ui::Progress* progress_ = nullptr;
  ui::Label* lb_download_ = nullptr;
  ui::Label* lb_version_ = nullptr;
  ui::Label* lb_desc_ = nullptr;
};

// Creates the window, centres and shows it; false (logged) when its skin cannot be built.
bool OpenUpgradeForm(UpgradeForm* form);

// Told after the window has gone when the installation failed: the user gets the old
// client back and learns that the update did not happen. The loop ends when it closes.
void ShowInstallFailedBox(UpdateOutcome outcome);

}  // namespace novasel
