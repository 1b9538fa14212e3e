/*
 * Builds one message-centre row from its skin and fills it from a category record. SetCategory
 * looks up the row's sub-controls on every call, and UpdateUnreadBadge sizes and paints the badge
 * to fit the count.
 */
#include "client/form/msg_form_item.h"

#include "kit/base/string_util.h"
#include "kit/ui/label.h"
#include "kit/ui/skin_builder.h"

std::unique_ptr<MsgForm::Item> MsgForm::Item::Create() {
  // The builder makes an Item wherever the skin names a ListContainerElement, so the row carries
  // this class's members.
  ui::SkinBuilder builder([](const std::wstring& tag) -> std::unique_ptr<ui::Control> {
    if (tag == L"ListContainerElement") return std::make_unique<Item>();
    return nullptr;
  });
  std::unique_ptr<ui::Box> holder = builder.Build("form/msg_item.xml");
  if (!holder) return nullptr;
  // The skin's top element is the row itself.
  auto* row = dynamic_cast<Item*>(holder.get());
  // The row is either the skin's root or its only child; any other shape gives null.
  if (!row && holder->GetCount() == 1) row = dynamic_cast<Item*>(holder->GetItemAt(0));
  if (!row) return nullptr;
  if (row == holder.get()) return std::unique_ptr<Item>(static_cast<Item*>(holder.release()));
  // Detach takes the row out of the holder, and the rest of the holder is freed on return.
  return std::unique_ptr<Item>(static_cast<Item*>(holder->Detach(row).release()));
}

void MsgForm::Item::SetCategory(const MsgCategory& record) {
  avatar_ = FindSubControl(L"control_img");
  type_name_ = dynamic_cast<ui::Label*>(FindSubControl(L"msgTypeName"));
  latest_msg_ = dynamic_cast<ui::Label*>(FindSubControl(L"latestMsg"));
  unread_ = dynamic_cast<ui::Label*>(FindSubControl(L"unreadCnt"));
  if (avatar_ && !record.avatar.empty()) avatar_->SetBkImage(nbase::UTF8ToUTF16(record.avatar));
  if (type_name_) type_name_->SetText(record.typeName);
  if (latest_msg_) latest_msg_->SetText(record.latestMessage);
  // E.g. 7 shows "7" and 100 shows "99+".
  const std::wstring badge = record.unread < 100 ? std::to_wstring(record.unread) : L"99+";
  UpdateUnreadBadge(record.unread);
  if (unread_) unread_->SetText(badge);
}

void MsgForm::Item::UpdateUnreadBadge(int count) {
  if (!unread_) return;
  int width = 16;
  const wchar_t* image = L"file='icons/bk_unread_1.png'";
  // The count picks the badge: up to 9 width 16, 10 to 98 width 23, 99 and above width 30, each
  // with its own background picture.
  if (count >= 99) {
    width = 30;
    image = L"file='icons/bk_unread_3.png'";
  } else if (count >= 10) {
    width = 23;
    image = L"file='icons/bk_unread_2.png'";
  }
  unread_->SetFixedHeight(16);
  unread_->SetFixedWidth(width);
  unread_->SetBkImage(image);
}
