#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "kit/ui/window_impl_base.h"

class ApiManager;
struct PushMessage;

namespace ui {
class Label;
}

// The toast: a small top-most window at the lower right of the work area that shows one
// pushed system message (title, text, time of arrival) with buttons to close it, open
// the notification settings and open the message's page (its checked detail address, or
// the notification page). There is at most one; a new message refills it. It closes by itself once 40 seconds have passed since its last
// fill. It does not take the focus. UI thread only.
class NotifyForm : public ui::WindowImplBase {
 public:
  static constexpr wchar_t kClassName[] = L"NotifyForm";

  // Seconds since 1970.
  using Clock = std::function<std::int64_t()>;
  struct Environment {
    Clock clock;  // unset: the system clock
    std::chrono::milliseconds tick{1000};
    // The web-API state of the tenant change; null: the process's.
    ApiManager* api = nullptr;
  };
  static void SetEnvironment(Environment environment);

  // Shows a pushed message in the toast, creating it first. A message the toast cannot
  // read (PushMessage::toastReadable) leaves its labels and detail address as they were.
  static void Show(const PushMessage& message);
  // The toast reference, or null.
  static NotifyForm* GetInstance();

  std::wstring GetSkinFolder() override { return L"form"; }
  std::wstring GetSkinFile() override { return L"notify_form.xml"; }
  std::wstring GetWindowClassName() const override { return kClassName; }
  void InitWindow() override;
  ui::LRESULT OnClose(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override;

  void setContent(const PushMessage& message);

  bool IsDetailResolved() const { return resolved_; }
  const std::string& GetDetailUrl() const { return url_; }
  std::int32_t GetMessageType() const { return msg_type_; }
  std::int64_t GetRecipientOrgId() const { return org_id_; }

 protected:
  void OnFinalMessage() override;

 private:
  static constexpr ui::UINT kCloseTimerId = 1;

  bool OnClick(const ui::EventArgs& args);
  void OnCloseTimer();

  ui::Label* lab_time_ = nullptr;
  ui::Label* lab_title_ = nullptr;
  ui::Label* lab_content_ = nullptr;
  bool resolved_ = false;
  std::string url_;
  std::int32_t msg_type_ = 0;
  std::int64_t org_id_ = 0;
};
