/*
 * Runs the message centre window. One instance is kept in g_msg_form: Show creates it on demand
 * and OnFinalMessage forgets it. Counts arrive three ways: the delayed web query (QueryCategories,
 * then OnCategoriesLoaded on the UI thread), single pushes (OnNotifyMsg through AddMessage) and
 * the page's status updates (OnMsgStatusUpdate). categories_ holds one record per message type and
 * total_unread_ their sum; RefreshList rebuilds the rows together with row_types_, which maps a
 * row index back to its type when a row is selected. Environment lets tests replace the API state,
 * avatar options, query delay and sound player.
 */
#include "client/form/msg_form.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <utility>

#include "client/core/client_constants.h"
#include "client/core/client_settings.h"
#include "client/form/main_window_link.h"
#include "client/form/msg_form_item.h"
#include "client/form/notify_form.h"
#include "client/form/tray_icon.h"
#include "client/logic/json_reader.h"
#include "client/logic/push_message.h"
#include "client/logic/user_api.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/label.h"
#include "kit/ui/list_box.h"
#include "platform/sound_player.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/utilcommonapi.h"

namespace {

// The single centre window; set only after Create succeeds in Show, cleared in OnFinalMessage.
MsgForm* g_msg_form = nullptr;

// A function-local static, so SetEnvironment and every reader share one Environment; its defaults
// select the process's API state, the settings' avatar options, a 50 ms query delay and the
// platform's sound player.
MsgForm::Environment& Env() {
  static MsgForm::Environment environment;
  return environment;
}

// Unscaled row height and the window's extra frame height; three categories ask for 52*3+88 = 244
// before scaling.
constexpr int kRowHeight = 52;
constexpr int kFrameHeight = 88;
constexpr char kSoundFile[] = "resources/sound/notify.wav";

// The notification sound, beside the current folder (where the client is started).
void PlayNotifySound() {
  char folder[260];
  // getcwd fails when the folder does not fit in the 260-byte buffer; then no sound is played.
  if (!::getcwd(folder, sizeof(folder))) return;
  const std::string path = std::string(folder) + "/" + kSoundFile;
  if (Env().playSound) {
    Env().playSound(path);
  } else {
    platform::PlaySoundFile(path);
  }
}

// The centre's record of one pushed message: one unread, the message as the latest.
MsgCategory RecordOf(const PushMessage& message) {
  MsgCategory record;
  record.typeName = json_reader::userText(message.typeName);
  // Always one: AddMessage adds it to the count of an existing record of the same type.
  record.unread = 1;
  record.latestMessage = json_reader::userText(message.text);
  record.msgType = message.type;
  record.notify = message.notify;
  record.recipientOrgId = message.organisationId;
  return record;
}

// E.g. type 5 and organisation 12 give the protocol, "://", the base domain and then
// /notification?type=5&tenant=12.
std::string NotificationPageUrl(std::int32_t msg_type, std::int64_t org_id) {
  const ClientSettings& settings = ClientSettings::GetInstance();
  return settings.Protocol() + "://" + settings.BaseDomain() + "/notification?type=" + std::to_string(msg_type) +
         "&tenant=" + std::to_string(org_id);
}

}  // namespace

void MsgForm::SetEnvironment(Environment environment) { Env() = std::move(environment); }

MsgForm* MsgForm::GetInstance() { return g_msg_form; }

void MsgForm::Show(bool show, std::optional<ui::UiPoint> anchor, bool query) {
  if (!g_msg_form) {
    auto* form = ui::MakeWindow<MsgForm>();
    ui::WindowStyle style;
    style.popup = true;
    style.topmost = true;
    style.resizable = false;
    // When creation fails the reference stays null and nothing happens; the next Show tries again.
    if (!form->Create(nullptr, L"", style)) return;
    g_msg_form = form;
  }
  MsgForm* form = g_msg_form;
  // A query request shows nothing now: the delayed QueryCategories posts its result to the UI
  // thread, and OnCategoriesLoaded calls Show again with query false and no anchor. The weak
  // callback drops the task if the window is gone by then.
  if (query) {
    nbase::ThreadManager::PostDelayedTask(
        kThreadUIAlias, form->ToWeakCallback([form] { form->QueryCategories(); }), Env().queryDelay);
    return;
  }
  // Nothing unread: the window is neither placed, shown nor hidden.
  if (form->total_unread_ <= 0) return;
  if (anchor) {
    const ui::UiRect work = ui::GlobalManager::GetWorkArea();
    const int width = form->GetWindowRect().Width();
    const int height = ui::ScaleLength(kRowHeight * static_cast<int>(form->categories_.size()) + kFrameHeight);
    // Centred on the pointer, standing on the bottom of the work area; a tray at a side
    // of the screen must not push it out of sight.
    ui::UiRect rect;
    // E.g. work area 0..1920, width 300, pointer x 1900: 1900-150 = 1750 is clamped to 1920-300 =
    // 1620; pointer x 50 gives -100, clamped to 0.
    rect.left = std::max(work.left, std::min(anchor->x - width / 2, work.right - width));
    rect.right = rect.left + width;
    rect.bottom = work.bottom;
    // Many message types: the window stops at the top of the work area and its list
    // scrolls.
    rect.top = std::max(work.top, rect.bottom - height);
    form->SetWindowPos(rect);
    form->RefreshList();
  }
  // Opened by the pointer, not by the user's choice: the keyboard stays where the user
  // types until a click into the centre.
  form->ShowWindow(show, false);
}

void MsgForm::InitWindow() {
  title_ = dynamic_cast<ui::Label*>(FindControl(L"lb_title"));
  list_ = dynamic_cast<ui::ListBox*>(FindControl(L"list"));
  // Weak callbacks drop events that arrive after the window is gone.
  if (list_) list_->AttachSelect(ToWeakCallback([this](const ui::EventArgs& args) { return OnItemSelect(args); }));
  GetRoot()->AttachBubbledEvent(ui::kEventClick,
                                ToWeakCallback([this](const ui::EventArgs& args) { return OnClick(args); }));
  // The title is set before any count exists, so it shows just the text and separator.
  UpdateTitle();
}

void MsgForm::OnFinalMessage() {
  // Clears the reference only when it still points to this window.
  if (g_msg_form == this) g_msg_form = nullptr;
}

void MsgForm::QueryCategories() {
  CategoryListResult result;
  // A UserApi over the test's API state, or the default one.
  UserApi api = Env().api ? UserApi(*Env().api) : UserApi();
  // A failed query leaves the current counts and shows nothing.
  if (!api.queryCategoryList(result)) return;
  if (Env().avatars) {
    downloadCategoryAvatars(result, *Env().avatars);
  } else {
    downloadCategoryAvatars(result);
  }
  ClientSettings& settings = ClientSettings::GetInstance();
  // Stores each type's notify switch from the server's list; OnNotifyMsg reads these to decide on
  // the toast.
  for (const MsgCategory& category : result.categories) settings.SetNotifyByMsgType(category.msgType, category.notify);
  // The result is copied into the task; the counts are replaced on the UI thread, and the weak
  // callback drops the task if the window is destroyed first.
  nbase::ThreadManager::PostTask(kThreadUI, ToWeakCallback([this, result] { OnCategoriesLoaded(result); }));
}

void MsgForm::OnCategoriesLoaded(const CategoryListResult& result) {
  // Replaces rather than merges: the server's list becomes the whole state, and types with no
  // unread are left out.
  categories_.clear();
  total_unread_ = 0;
  for (const MsgCategory& category : result.categories) {
    if (category.unread > 0) AddMessage(category);
  }
  // With something unread this hides the window at its current place; it is shown only by a later
  // Show with show true.
  Show(false, std::nullopt, false);
}

MsgCategory* MsgForm::FindCategory(std::int32_t msg_type) {
  auto it = categories_.find(msg_type);
  return it == categories_.end() ? nullptr : &it->second;
}

void MsgForm::AddMessage(const MsgCategory& record) {
  // The total rises by the record's count in both branches, so it stays the sum of all records.
  total_unread_ += record.unread;
  if (MsgCategory* existing = FindCategory(record.msgType)) {
    existing->unread += record.unread;
    // Only the count and the latest text change; the first record's name, notify flag and
    // organisation stay.
    existing->latestMessage = record.latestMessage;
    return;
  }
  categories_.emplace(record.msgType, record);
}

void MsgForm::OnNotifyMsg(const PushMessage& message) {
  ClientSettings& settings = ClientSettings::GetInstance();
  const bool notify_on = settings.EnableSysNotify();
  const bool audio_on = settings.EnableSysAudio();
  const std::optional<bool> type_flag = settings.FindNotifyByMsgType(message.type);
  // An unknown type is stored as notify off, so this message, and later ones until the category
  // query sets the flag, get no toast.
  if (!type_flag) settings.SetNotifyByMsgType(message.type, false);
  // A message the centre cannot read is not counted (its reading logged why).
  if (MsgForm* form = g_msg_form; form && message.listReadable) form->AddMessage(RecordOf(message));
  // Flashing and sound need a main window or the tray icon; the sound also needs the audio switch.
  if (GetMainWindowLink().mainWindow() || TrayIcon::GetMainTray()) {
    StartTrayFlash();
    if (audio_on) PlayNotifySound();
  }
  // The toast needs both the global switch and the type's stored flag.
  if (notify_on && type_flag.value_or(false)) NotifyForm::Show(message);
}

void MsgForm::RefreshList() {
  if (list_) list_->RemoveAll();
  // Rebuilt together with the list, so row n maps to the n-th type in categories_' iteration
  // order; an item that fails to build is skipped without using a row index.
  row_types_.clear();
  int row = 0;
  for (const auto& [type, record] : categories_) {
    std::unique_ptr<Item> item = Item::Create();
    if (!item) continue;
    item->SetCategory(record);
    if (list_) list_->Add(std::move(item));
    row_types_[row++] = type;
  }
  UpdateTitle();
  // Flashing follows whether any record is left.
  if (categories_.empty()) {
    StopTrayFlash();
  } else {
    StartTrayFlash();
  }
}

void MsgForm::UpdateTitle() {
  title_text_ = L"新消息提醒 · ";
  // The count is appended only when non-zero; e.g. 12 unread ends the title in 12, and none leaves
  // the separator last.
  if (total_unread_ != 0) title_text_ += std::to_wstring(total_unread_);
  if (title_) title_->SetText(title_text_);
}

// Empties the data and the rows and hides the window without closing it, so GetInstance stays
// valid.
void MsgForm::ClearMessages() {
  StopTrayFlash();
  total_unread_ = 0;
  categories_.clear();
  row_types_.clear();
  if (list_) list_->RemoveAll();
  UpdateTitle();
  ShowWindow(false, false);
}

bool MsgForm::OnItemSelect(const ui::EventArgs&) {
  // No list or no selection gives -1, which has no entry, so both the type and the organisation
  // become 0.
  const int row = list_ ? list_->GetCurSel() : -1;
  auto it = row_types_.find(row);
  const std::int32_t msg_type = it == row_types_.end() ? 0 : it->second;
  const MsgCategory* record = FindCategory(msg_type);
  const std::int64_t org = record ? record->recipientOrgId : 0;
  // Clearing removes the rows, the selected one included: the list's event ends here.
  const std::string url = NotificationPageUrl(msg_type, org);
  ClearMessages();
  const MainWindowLink& link = GetMainWindowLink();
  // The jump needs a live main window and a set jump function.
  if (link.mainWindow() && link.jumpUrl) link.jumpUrl(url);
  return false;
}

bool MsgForm::OnClick(const ui::EventArgs& args) {
  if (!args.pSender) return true;
  const std::wstring& name = args.pSender->GetName();
  if (name == L"btn_close") {
    Close(ui::IDOK);
  } else if (name == L"btn_cancel_flash") {
    // The cancel-flash button drops every count as well as stopping the flash.
    ClearMessages();
  }
  return true;
}

void MsgForm::OnMsgStatusUpdate(const std::string& params) {
  using namespace json_reader;
  // Strict parsing: text that does not parse changes nothing.
  const std::optional<Json::Value> root = parseStrict(params);
  if (!root) return;
  const Json::Value& list = member(*root, "msgStatusList");
  std::map<std::int32_t, std::int32_t> counts;
  // An object's member values are walked like an array's elements; any other kind leaves counts
  // empty.
  if (list.isArray() || list.isObject()) {
    for (const Json::Value& entry : list) {
      const auto type = readInt32(member(entry, "msgType"));
      const auto unread = readInt32(member(entry, "unreadCnt"));
      // A value of the wrong kind makes the whole update unreadable.
      if (!type || !unread) return;
      // A type reported twice keeps its last count.
      counts[*type] = *unread;
    }
  }
  MsgForm* form = g_msg_form;
  // The total is rebuilt from the reported types that have a record; e.g. records for types 1 and
  // 2 with the update {1: 3, 2: 0} leave only type 1, with total 3.
  if (form && !counts.empty() && !form->categories_.empty()) {
    form->total_unread_ = 0;
    for (const auto& [type, unread] : counts) {
      auto it = form->categories_.find(type);
      // Reported types without a record are not added.
      if (it == form->categories_.end()) continue;
      if (unread != 0) {
        it->second.unread = unread;
        form->total_unread_ += unread;
      } else {
        form->categories_.erase(it);
      }
    }
  }
  // The flash stops whenever no record is left, including after an empty update.
  if (form && form->categories_.empty()) StopTrayFlash();
}
