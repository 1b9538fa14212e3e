#pragma once

#include <string>

#include "client/form/msg_form.h"
#include "client/logic/msg_category.h"
#include "kit/ui/list_box.h"

namespace ui {
class Control;
class Label;
}  // namespace ui

// One row of the message centre's list, built from "form/msg_item.xml": the type's
// picture, its name, the latest message and the unread badge. Its selection is the list's.
class MsgForm::Item : public ui::ListContainerElement {
 public:
  // Builds a row from the skin; null when the skin cannot be built.
  static std::unique_ptr<Item> Create();

  void SetCategory(const MsgCategory& record);
  // Width and picture of the badge follow the count (one, two or three places).
  void UpdateUnreadBadge(int count);

 private:
  ui::Control* avatar_ = nullptr;
  ui::Label* type_name_ = nullptr;
  ui::Label* latest_msg_ = nullptr;
  ui::Label* unread_ = nullptr;
};
