#include "novasel/form/upgrade_form.h"

#include <climits>
#include <system_error>
#include <thread>
#include <utility>

#include "kit/base/message_loop.h"
#include "kit/base/string_util.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/box.h"
#include "kit/ui/label.h"
#include "kit/ui/progress.h"
#include "kit/ui_comp/msg_box.h"
#include "novasel/main/thread_ids.h"
#include "novasel/modules/logic/installer.h"
#include "novasel/modules/logic/updater_messages.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {
namespace {

const std::wstring& UpgradeFormClassName() {
  static const std::wstring name = L"UpgradeForm";
  return name;
}

template <typename T>
T* FindAs(const ui::Window& window, const wchar_t* name) {
  return dynamic_cast<T*>(window.FindControl(name));
}

}  // namespace

UpgradeForm::UpgradeForm(UpdateInfo info, InstallLayout layout)
    : info_(std::move(info)), layout_(std::move(layout)) {}

UpgradeForm::~UpgradeForm() {
  if (m_download) {
    m_download->Wait();
    m_download.reset();
  }
}

std::wstring UpgradeForm::GetWindowClassName() const { return UpgradeFormClassName(); }

void UpgradeForm::InitWindow() {
  GetRoot()->AttachBubbledEvent(ui::kEventClick,
                                ToWeakCallback([this](const ui::EventArgs& args) { return OnClicked(args); }));
  tab_main_ = FindAs<ui::TabBox>(*this, L"tab_main");
  progress_ = FindAs<ui::Progress>(*this, L"progress");
  lb_download_ = FindAs<ui::Label>(*this, L"lb_download");
  lb_version_ = FindAs<ui::Label>(*this, L"lb_version");
  lb_desc_ = FindAs<ui::Label>(*this, L"lb_desc");
  if (lb_version_) lb_version_->SetText(nbase::UTF8ToUTF16(info_.versionName));
  if (lb_desc_) lb_desc_->SetText(nbase::UTF8ToUTF16(info_.desc));

  if (info_.forceUpgrade) {
    ui::Control* optionalRow = FindControl(L"hbox1");
    ui::Control* forcedRow = FindControl(L"hbox2");
    if (optionalRow && forcedRow) {
      optionalRow->SetVisible(false);
      forcedRow->SetVisible(true);
    }
    if (ui::Control* closeButton = FindControl(L"closebtn")) closeButton->SetVisible(false);
  }
  // The offer opens with the keyboard on its 立即更新, marked: Enter or Space accepts it.
  ui::Control* accept = FindControl(info_.forceUpgrade ? L"yes_upgrade2" : L"yes_upgrade");
  if (!accept || !accept->IsEffectivelyVisible()) accept = FindControl(L"yes_upgrade");
  if (accept) SetFocusControl(accept, true);
}

// Esc answers the offer as 以后再说 does; where that button is not shown (a forced offer,
// which has no close button either, or the download under way) it does nothing.
void UpgradeForm::OnEscape() {
  if (ui::Control* decline = FindControl(L"no_upgrade")) decline->Activate();
}

void UpgradeForm::SetProgress(ui::WPARAM value, ui::LPARAM maximum) {
  if (!progress_) return;
  progress_->SetMaxValue(maximum > INT_MAX ? INT_MAX : static_cast<int>(maximum));
  progress_->SetValue(static_cast<double>(value));
}

ui::LRESULT UpgradeForm::HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (msg == WM_DOWNLOAD_PROGRESS || msg == WM_UNZIP_PROGRESS) {
    SetProgress(wparam, lparam);
  } else if (msg == WM_DOWNLOAD_END) {
    OnDownloadEnd(static_cast<uint16_t>(wparam & 0xFFFF));
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

ui::LRESULT UpgradeForm::OnClose(ui::UINT, ui::WPARAM wparam, ui::LPARAM, bool& handled) {
  handled = false;
  if (m_download) {
    // A download still running is given up: the window goes now, not when the body ends.
    if (wparam != kCloseInstall) m_download->RequestStop();
    m_download->Wait();
  }
  if (wparam == kCloseInstall) {
    StartInstallThread();
    return 0;
  }
  // The user consented and the client was stopped for it: without an installation the
  // old client must come back, and nothing downloaded stays on the disk.
  if (m_download) {
    KLOG_WARN("update not installed (close code {}), starting the client again", wparam);
    ClearDownloads(layout_);
    Installer(layout_).BringBackClient();
  }
  nbase::PostQuitMessage(0);
  return 0;
}

void UpgradeForm::StartInstallThread() {
  try {
    std::thread([layout = layout_, hold = std::move(hold_)]() mutable {
      const UpdateOutcome outcome = ExcuteUpdateCmd(layout);
      // The verdict is in: a start that waited meanwhile goes on (to the client that runs).
      hold.reset();
      nbase::ThreadManager::PostTask(kThreadUI, [outcome] {
        if (outcome == UpdateOutcome::kInstalled) {
          nbase::PostQuitMessage(0);
        } else {
          ShowInstallFailedBox(outcome);
        }
      });
    }).detach();
  } catch (const std::system_error& error) {
    KLOG_ERROR("the install thread cannot be started: {}", error.what());
    Installer(layout_).BringBackClient();
    nbase::PostQuitMessage(0);
  }
}

void ShowInstallFailedBox(UpdateOutcome outcome) {
  // A package that fails its checks is told as any package that cannot be installed.
  const wchar_t* text = outcome == UpdateOutcome::kLaunchFailed     ? L"无法启动客户端，请手动启动！"
                        : outcome == UpdateOutcome::kPackageRefused ? L"安装升级包失败，请稍后重试！"
                                                                    : L"升级安装失败，已恢复原来的版本，请稍后重试！";
  auto* box = ui::MakeWindow<ui_comp::MsgBox>([](ui_comp::MsgBoxRet) { nbase::PostQuitMessage(0); });
  ui::WindowStyle style;
  style.resizable = false;
  // The client started again a moment before would cover a box that has no owner.
  style.topmost = true;
  if (!box->Create(nullptr, L"", style)) {
    nbase::PostQuitMessage(0);
    return;
  }
  box->SetTexts(text, false, L"提示", false, L"STRING_OK", true, L"", false);
  box->CenterWindow();
  box->ShowModalFake(nullptr);
}

bool OpenUpgradeForm(UpgradeForm* form) {
  ui::WindowStyle style;
  style.resizable = false;
  // The client starts the updater while it starts itself: its main window, opened by an
  // automatic login a moment later, takes the focus and would bury the offer. The window
  // stays above the others: the offer until it is answered, then the download it started.
  style.topmost = true;
  if (!form->Create(nullptr, L"", style)) {
    KLOG_ERROR("the upgrade window cannot be built from its skin");
    return false;
  }
  form->CenterWindow();
  form->ShowWindow(true, true);
  return true;
}

}  // namespace novasel
