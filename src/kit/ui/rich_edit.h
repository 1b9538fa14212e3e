// An edit field. In the GTK view it is a real GtkEntry (typing, IME, clipboard); the
// model keeps the text, so SetText() and typed text meet here and both raise
// kEventTextChange. Enter raises kEventReturn.
#pragma once

#include "kit/ui/label.h"

namespace ui {

class RichEdit : public Label {
 public:
  RichEdit();
  std::wstring GetType() const override { return L"RichEdit"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetText(const std::wstring& text) override;

  bool IsPassword() const { return password_; }
  void SetPassword(bool password);
  bool IsReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  const std::wstring& GetPromptText() const { return prompt_; }
  void SetPromptText(const std::wstring& prompt);
  // Maximum number of characters (0: no limit); longer texts are cut.
  int GetLimitText() const { return limit_; }
  bool IsNumberOnly() const { return number_only_; }
  // A click into the field while it has no focus selects its whole text (an address box).
  bool IsSelAllOnFocus() const { return sel_all_on_focus_; }
  void SetSelAllOnFocus(bool select_all) { sel_all_on_focus_ = select_all; }

  // A view or a test types into the field: applies the edit's rules (read-only,
  // digits only, length limit) and raises kEventTextChange. False when refused.
  bool TypeText(const std::wstring& text);

  // Increments whenever a property that the view mirrors changes.
  unsigned revision() const { return revision_; }

 private:
  bool password_ = false;
  bool read_only_ = false;
  bool number_only_ = false;
  bool sel_all_on_focus_ = false;
  int limit_ = 0;
  std::wstring prompt_;
  unsigned revision_ = 0;
};

}  // namespace ui
