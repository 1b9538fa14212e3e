/*
 * Builds the about box: ShowModal creates and centres the window and shows it fake-modal, and
 * InitWindow fills its two labels from the version stamp and from the running program file's
 * last-change time.
 */
#include "client/form/about_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "client/core/client_constants.h"
#include "client/core/client_version.h"
#include "kit/ui/label.h"
#include "platform/processes.h"
#include "publib/common/utility/utilcommonapi.h"

AboutForm* AboutForm::ShowModal(ui::Window* owner) {
  auto* form = ui::MakeWindow<AboutForm>();
  ui::WindowStyle style;
  style.resizable = false;
  if (!form->Create(nullptr, L"关于", style)) return nullptr;
  form->CenterWindow();
  form->ShowModalFake(owner);
  return form;
}

void AboutForm::InitWindow() {
  if (auto* version = dynamic_cast<ui::Label*>(FindControl(L"lab_version"))) version->SetText(VersionText());
  // The program file is found by this process's id; when it cannot be, the empty path gives an
  // empty date label.
  if (auto* time = dynamic_cast<ui::Label*>(FindControl(L"lab_time"))) time->SetText(UpdateTimeText(platform::ProcessExecutablePath(::getpid()).value_or(std::string())));
}

std::wstring AboutForm::VersionText() { return L"版本 " + util::fromUtf8(ClientVersion()); }

std::wstring AboutForm::UpdateTimeText(const std::string& program_path) {
  struct stat st;
  if (program_path.empty() || ::stat(program_path.c_str(), &st) != 0) return std::wstring();
  std::tm utc{};
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections below.
  if (::gmtime_r(&st.st_mtime, &utc) == nullptr) return std::wstring();
  return L"更新时间 " + std::to_wstring(utc.tm_year + 1900) + L"-" + std::to_wstring(utc.tm_mon + 1) + L"-" +
         std::to_wstring(utc.tm_mday);
}
