// The update flow behind the window's buttons: consent, download result, extraction
// and the error box.
#include <string>
#include <utility>
#include <vector>

#include "kit/base/message_loop.h"
#include "kit/base/string_util.h"
#include "kit/ui/box.h"
#include "kit/ui/label.h"
#include "kit/ui/progress.h"
#include "kit/ui_comp/msg_box.h"
#include "novasel/modules/install/client_process.h"
#include "novasel/form/upgrade_form.h"
#include "novasel/modules/install/install_plan.h"
#include "novasel/modules/install/install_transaction.h"
#include "novasel/modules/logic/package_unzipper.h"
#include "platform/paths.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {
namespace {

constexpr wchar_t kDownloadFailedText[] = L"下载文件失败或MD5校验失败，请稍后重试！";
constexpr wchar_t kExtractFailedText[] = L"安装升级包失败，请稍后重试！";
constexpr char kPackageFileName[] = "/kelvora.zip";
constexpr int kDownloadKind = 3;

}  // namespace

// Either decline button name closes with kCloseDecline and posts the quit at once, while both
// consent buttons lead to OnUpgrade; every click is reported as handled.
bool UpgradeForm::OnClicked(const ui::EventArgs& args) {
  const std::wstring& name = args.pSender->GetName();
  if (name == L"no_upgrade") {
    Close(kCloseDecline);
    nbase::PostQuitMessage(0);
  } else if (name == L"yes_upgrade" || name == L"yes_upgrade2") {
    OnUpgrade();
  }
  return true;
}

void UpgradeForm::OnUpgrade() {
  KLOG_INFO("OnUpgrade");
  // With no URL the consent does nothing: the offer page stays and neither the hold nor the client
  // stop happens.
  if (info_.downloadUrl.empty()) {
    KLOG_WARN("url && cef_url is empty");
    return;
  }
  // Only one download per window: a second consent while m_download exists is ignored.
  if (m_download) {
    KLOG_WARN("downloadUrl is emptry");
    return;
  }
  tab_main_->SelectItem(1);
  // Before the client goes: a start of it from here on waits for the update.
  hold_ = UpdateHold::Acquire(layout_);
  if (!hold_) KLOG_WARN("the installation cannot be held for the update; a client started meanwhile is ended");
  // The result is not checked, so the download starts even when the client has not gone within
  // clientStopWait.
  StopRunningClient(layout_, clientStopWait);

  std::string downloadFolder = layout_.downloadDir();
  // The file name begins with '/', so the folder goes without its last character.
  downloadFolder.pop_back();
  m_download = std::make_unique<CInetFile>();
  m_download->m_nKind = kDownloadKind;
  // The download thread gets the window's id, not this, so it reaches the form only through posted
  // messages.
  m_download->m_hNotifyWnd = [id = GetId()](unsigned message, uint64_t wparam, int64_t lparam) {
    ui::Window::PostMessage(id, message, static_cast<ui::WPARAM>(wparam), static_cast<ui::LPARAM>(lparam));
  };
  m_download->m_strUrl = info_.downloadUrl;
  m_download->m_strPath = downloadFolder;
  m_download->m_strFileName = kPackageFileName;
  m_download->m_strMd5 = info_.md5;
  m_download->m_maxBytes = maxPackageBytes;
  m_download->m_diskMargin = diskMargin;
  // Here m_download stays set, so a later consent is refused; the box's OK then closes with
  // kCloseAfterError.
  if (!m_download->Start()) {
    KLOG_ERROR("the download thread cannot be started");
    FailWithMessage(kDownloadFailedText);
  }
}

// Each check below ends in the same download failure text; extraction starts only once the package
// file exists on disk.
void UpgradeForm::OnDownloadEnd(uint16_t code) {
  if (code != 0) {
    KLOG_ERROR("download file error ,errorCode:{}", code);
    FailWithMessage(kDownloadFailedText);
    return;
  }
  if (!m_download) {
    KLOG_WARN("unknown eror,nullptr");
    FailWithMessage(kDownloadFailedText);
    return;
  }
  if (m_download->m_strPath.empty() || m_download->m_strFileName.empty()) {
    KLOG_WARN("unknown eror,m_strPath or m_strFileName isEmpty.");
    FailWithMessage(kDownloadFailedText);
    return;
  }
  const std::string package = m_download->PackagePath();
  if (!platform::FileExists(package)) {
    KLOG_WARN("unknown eror,{} is not exist", package);
    FailWithMessage(kDownloadFailedText);
    return;
  }
  // The download is complete, so the bar is filled and the label switches to the extraction text
  // before the blocking extraction.
  if (progress_) progress_->SetValue(progress_->GetMaxValue());
  if (lb_download_) lb_download_->SetText(L"正在解压...");
  if (!ExtractPackage()) {
    FailWithMessage(kExtractFailedText);
    return;
  }
  // The package must make a runnable installation before anything of it is moved.
  std::vector<PlanEntry> plan;
  std::string refusal;
  // Only the verdict is used here; the plan itself is dropped.
  if (!MakeInstallPlan(layout_, plan, refusal)) {
    KLOG_ERROR("update package refused: {}", refusal);
    FailWithMessage(kExtractFailedText);
    return;
  }
  // kCloseInstall is the one close after consent that goes on to install; the hold stays held for
  // the install thread.
  Close(kCloseInstall);
}

// Extraction runs synchronously on the UI thread with the same size and disk limits as the
// download, posting index and count to this window by id as it goes.
bool UpgradeForm::ExtractPackage() {
  PackageUnzipper unzipper;
  unzipper.maxUnpackedBytes = maxPackageBytes;
  unzipper.diskMargin = diskMargin;
  const auto progress = [id = GetId()](int index, int count) {
    ui::Window::PostMessage(id, WM_UNZIP_PROGRESS, static_cast<ui::WPARAM>(index), count);
  };
  if (unzipper.ExtractZipToFolder(progress, m_download->PackagePath(), layout_.stagingDir())) return true;
  KLOG_ERROR("extracting {} failed: {}", m_download->PackagePath(), unzipper.lastError());
  return false;
}

// Downloads are cleared before the box appears, so nothing partial remains whichever way the box
// ends.
void UpgradeForm::FailWithMessage(std::wstring text) {
  ClearDownloads(layout_);
  ShowMessageBox(std::move(text));
}

// The callback goes through ToWeakCallback, tying the close to the form's lifetime.
void UpgradeForm::ShowMessageBox(std::wstring text) {
  ui_comp::ShowMsgBox(
      this, ToWeakCallback([this](ui_comp::MsgBoxRet) { Close(kCloseAfterError); }), text, false, L"提示", false,
      L"STRING_OK", true);
}

}  // namespace novasel
