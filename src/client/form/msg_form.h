#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "client/logic/api_result.h"
#include "client/logic/category_avatars.h"
#include "client/logic/msg_category.h"
#include "kit/ui/window_impl_base.h"

class ApiManager;
struct PushMessage;

namespace ui {
class Label;
class ListBox;
}  // namespace ui

// The message centre: per message type, how many system messages are unread and what
// the latest one said, shown as a small top-most list above the tray icon while the
// pointer rests on it. Pushed messages land here (toast, count, flashing, sound).
// There is one per process: the message-centre reference (GetInstance) is set when
// Show creates it and cleared when it is destroyed. UI thread only.
class MsgForm : public ui::WindowImplBase {
 public:
  static constexpr wchar_t kClassName[] = L"MsgForm";
  class Item;

  // What the message centre reaches outside; tests replace it.
  struct Environment {
    // The web-API state of the category query; null: the process's.
    ApiManager* api = nullptr;
    // Where category pictures go; unset: the settings' avatar folder and CA file.
    std::optional<AvatarDownloadOptions> avatars;
    std::chrono::milliseconds queryDelay{50};
    // Plays the notification sound file; unset: the platform's player.
    std::function<void(const std::string& path)> playSound;
  };
  static void SetEnvironment(Environment environment);

  // Creates the window when it does not exist; then either schedules the category query
  // (`query`), or, when something is unread, places it above `anchor`, refreshes it and
  // shows (`show`) or hides it.
  static void Show(bool show, std::optional<ui::UiPoint> anchor, bool query);
  // The message-centre reference.
  static MsgForm* GetInstance();

  // A pushed message on the UI thread: the toast (when the switches allow it), the
  // centre's count, the tray icon's flashing and the sound.
  static void OnNotifyMsg(const PushMessage& message);
  // Unread counts that the web page reports: {"msgStatusList": [{"msgType", "unreadCnt"}]}.
  // The main window's OnMsgStatusUpdate hands its parameter text here.
  static void OnMsgStatusUpdate(const std::string& params);

  std::wstring GetSkinFolder() override { return L"form"; }
  std::wstring GetSkinFile() override { return L"msg_form.xml"; }
  std::wstring GetWindowClassName() const override { return kClassName; }
  void InitWindow() override;

  // The record of a message type, or null. With Categories(), TotalUnread() and
  // SetTotalUnread() also for the read notifications, which lower the counts without
  // refreshing the list.
  MsgCategory* FindCategory(std::int32_t msg_type);
  std::unordered_map<std::int32_t, MsgCategory>& Categories() { return categories_; }
  std::int32_t TotalUnread() const { return total_unread_; }
  void SetTotalUnread(std::int32_t total) { total_unread_ = total; }

  void ClearMessages();
  void RefreshList();
  void UpdateTitle();
  // Merges a record into the one of its message type, or adds it.
  void AddMessage(const MsgCategory& record);
  const std::wstring& GetTitleText() const { return title_text_; }

  // The delayed category query and its result on the UI thread.
  void QueryCategories();
  void OnCategoriesLoaded(const CategoryListResult& result);

 protected:
  void OnFinalMessage() override;

 private:
  bool OnItemSelect(const ui::EventArgs& args);
  bool OnClick(const ui::EventArgs& args);

  ui::ListBox* list_ = nullptr;
  ui::Label* title_ = nullptr;
  std::int32_t total_unread_ = 0;
  std::wstring title_text_;
  std::unordered_map<std::int32_t, MsgCategory> categories_;
  std::unordered_map<int, std::int32_t> row_types_;
};
