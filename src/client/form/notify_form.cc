/*
 * Shows pushed messages in a single toast at the lower right of the work area, reused while it is
 * open. Show creates the window when g_toast is null, moves it and fills it through setContent. A
 * timer started in InitWindow compares the clock with g_close_stamp on each tick and closes the
 * toast once they are more than 20 seconds apart. A click can close it, open the settings, or open
 * the message's detail address after switching organisation, with the notification page as the
 * fallback. Environment lets tests replace the clock, the timer tick and the API state.
 */
#include "client/form/notify_form.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "client/core/client_settings.h"
#include "client/form/main_window_link.h"
#include "client/logic/json_reader.h"
#include "client/logic/push_message.h"
#include "client/logic/tenant_api.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/label.h"
#include "publib/common/utility/client_logger.h"

namespace {

NotifyForm* g_toast = nullptr;
// The toast closes once the clock is more than 20 seconds away from this stamp, which
// each fill sets to its time + 20 (about 40 seconds after the last fill; at once when
// the clock is set back before the fill).
std::int64_t g_close_stamp = 0;
// Both the offset added to the stamp and the allowed distance; e.g. filled at 1000, the stamp is
// 1020, and the first tick after 1040 closes the toast.
constexpr std::int64_t kStampOffset = 20;
// Unscaled distances of the toast's position from the work area's right and bottom edges.
constexpr int kRightOffset = 286;
constexpr int kBottomOffset = 181;

NotifyForm::Environment& Env() {
  static NotifyForm::Environment environment;
  return environment;
}

std::int64_t Now() {
  // A set clock replaces time() for the stamps and the close check; the date shown in setContent
  // still reads the system clock.
  if (Env().clock) return Env().clock();
  return static_cast<std::int64_t>(std::time(nullptr));
}

// Closes the toast and forgets it at once, so that a message arriving before the window
// is gone gets a new toast.
void CloseToast(NotifyForm* toast) {
  // Clearing before Close leaves the checks in OnClose and OnFinalMessage nothing to clear.
  if (g_toast == toast) g_toast = nullptr;
  toast->Close(ui::IDOK);
}

std::string NotificationPageUrl(std::int32_t msg_type, std::int64_t org_id) {
  const ClientSettings& settings = ClientSettings::GetInstance();
  return settings.Protocol() + "://" + settings.BaseDomain() + "/notification?type=" + std::to_string(msg_type) +
         "&tenant=" + std::to_string(org_id);
}

void JumpUrl(const std::string& url) {
  const MainWindowLink& link = GetMainWindowLink();
  if (link.mainWindow() && link.jumpUrl) link.jumpUrl(url);
}

}  // namespace

void NotifyForm::SetEnvironment(Environment environment) { Env() = std::move(environment); }

NotifyForm* NotifyForm::GetInstance() { return g_toast; }

void NotifyForm::Show(const PushMessage& message) {
  // If creation fails, g_toast stays null and this message gets no toast.
  if (!g_toast) {
    auto* toast = ui::MakeWindow<NotifyForm>();
    ui::WindowStyle style;
    style.popup = true;
    style.topmost = true;
    style.no_activate = true;
    style.resizable = false;
    if (!toast->Create(nullptr, L"", style)) return;
    g_toast = toast;
  }
  NotifyForm* toast = g_toast;
  // Set here and again in setContent, so the stamp moves forward even when setContent returns
  // early.
  g_close_stamp = Now() + kStampOffset;
  // The lower right corner of the work area, whatever the panels around it.
  const ui::UiRect work = ui::GlobalManager::GetWorkArea();
  // The offsets are scaled for the display, so the toast sits the same visual distance from the
  // corner at any scale.
  toast->MoveWindow(work.right - ui::ScaleLength(kRightOffset), work.bottom - ui::ScaleLength(kBottomOffset));
  toast->setContent(message);
  toast->ShowWindow(true, false);
}

void NotifyForm::InitWindow() {
  GetRoot()->AttachBubbledEvent(ui::kEventClick,
                                ToWeakCallback([this](const ui::EventArgs& args) { return OnClick(args); }));
  lab_time_ = dynamic_cast<ui::Label*>(FindControl(L"lab_time"));
  lab_title_ = dynamic_cast<ui::Label*>(FindControl(L"lab_title"));
  lab_content_ = dynamic_cast<ui::Label*>(FindControl(L"lab_content"));
  // The period is Env().tick; the check runs on each tick until OnClose kills the timer.
  SetTimer(kCloseTimerId, static_cast<int>(Env().tick.count()));
}

ui::LRESULT NotifyForm::HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
  // Only this timer is handled here; every other message goes to the base class.
  if (msg == ui::WM_TIMER && wparam == kCloseTimerId) {
    OnCloseTimer();
    return 0;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

void NotifyForm::OnCloseTimer() {
  // A toast already forgotten by CloseToast ignores any remaining ticks.
  if (g_toast != this) return;
  // llabs also counts a clock set back: with stamp 1020, a clock at 990 is 30 away, more than 20,
  // and closes the toast.
  if (std::llabs(Now() - g_close_stamp) > kStampOffset) CloseToast(this);
}

ui::LRESULT NotifyForm::OnClose(ui::UINT, ui::WPARAM, ui::LPARAM, bool&) {
  if (g_toast == this) g_toast = nullptr;
  KillTimer(kCloseTimerId);
  return 0;
}

void NotifyForm::OnFinalMessage() {
  if (g_toast == this) g_toast = nullptr;
}

void NotifyForm::setContent(const PushMessage& message) {
  // An unreadable message leaves the labels, type, organisation and address as they were.
  if (!message.toastReadable) return;
  msg_type_ = message.type;
  org_id_ = message.organisationId;
  std::string shown_title = message.title;
  // Type -1 adds the organisation's name to the title; e.g. title A and organisation B show as
  // A-B.
  if (msg_type_ == -1) shown_title += "-" + message.organisationName;
  if (lab_title_) lab_title_->SetText(json_reader::userText(shown_title));
  if (lab_content_) lab_content_->SetText(json_reader::userText(message.text));

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[128] = {};
  // The local date and time of display, not of the message.
  std::strftime(stamp, sizeof(stamp), "%Y年%m月%d日 %H:%M:%S", &local);
  if (lab_time_) lab_time_->SetText(json_reader::userText(stamp));

  url_ = message.detailUrl;
  // An empty detail address marks the toast unresolved, so the detail button opens the
  // notification page instead.
  resolved_ = !url_.empty();
  if (!resolved_) KLOG_WARN("url:{} can not open", url_);
  g_close_stamp = Now() + kStampOffset;
}

bool NotifyForm::OnClick(const ui::EventArgs& args) {
  if (!args.pSender) return true;
  const std::wstring name = args.pSender->GetName();
  if (name == L"btn_close") {
    // Each of the three buttons closes the toast before anything else.
    CloseToast(this);
  } else if (name == L"btn_setting") {
    CloseToast(this);
    const MainWindowLink& link = GetMainWindowLink();
    if (link.mainWindow() && link.showSettings) link.showSettings();
  } else if (name == L"btn_detail") {
    CloseToast(this);
    bool jumped = false;
    if (resolved_) {
      // A TenantApi over the test's API state, or the default one.
      TenantApi tenants = Env().api ? TenantApi(*Env().api) : TenantApi();
      // The detail address opens only after the switch to the message's organisation succeeds.
      if (tenants.changeTenant(org_id_)) {
        JumpUrl(url_);
        jumped = true;
      }
    }
    // An unresolved toast or a failed switch opens the notification page for the type and
    // organisation; JumpUrl still needs a live main window.
    if (!jumped) JumpUrl(NotificationPageUrl(msg_type_, org_id_));
  }
  return true;
}
