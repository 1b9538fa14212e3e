/*
 * Hands pushes to MsgForm and applies read notifications to the centre's counts, stopping the tray
 * flash once nothing is left unread.
 */
#include "client/form/message_centre_sink.h"

#include "client/form/main_window_link.h"
#include "client/form/msg_form.h"
#include "client/form/tray_icon.h"

void MessageCentreSink::OnPush(const PushMessage& message) { MsgForm::OnNotifyMsg(message); }

void MessageCentreSink::OnReadNotify(const ReadTask& task) {
  MsgForm* centre = MsgForm::GetInstance();
  if (centre == nullptr) return;
  if (task.readAll) {
    centre->Categories().clear();
  } else {
    MsgCategory* record = centre->FindCategory(task.messageType);
    if (record == nullptr) return;
    // The type's count comes off the total before its record is erased; e.g. total 7 with 3 in
    // this type leaves 4, and the flashing continues.
    const std::int32_t total = centre->TotalUnread() - record->unread;
    centre->Categories().erase(task.messageType);
    centre->SetTotalUnread(total);
    if (total > 0) return;
  }
  centre->SetTotalUnread(0);
  MainWindowLink& link = GetMainWindowLink();
  // The flash stops only while a main window exists.
  if (link.mainWindow && link.mainWindow()) StopTrayFlash();
}
