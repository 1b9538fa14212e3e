/*
 * All text changes go through SetText, which cuts to the length limit and raises kEventTextChange
 * only on a real change; TypeText checks read-only, enabled and digits-only before calling it.
 * Setters of mirrored properties bump revision_ so a view can tell that it must refresh.
 */
#include "kit/ui/rich_edit.h"

#include <cwctype>

#include "kit/ui/attribute_util.h"
#include "kit/ui/lang_strings.h"

namespace ui {

RichEdit::RichEdit() {
  SetAttribute(L"cursortype", L"ibeam");
  SetAttribute(L"align", L"left");
}

void RichEdit::SetText(const std::wstring& text) {
  std::wstring cut = text;
  // The limit counts wchar_t units; a cut text equal to the current one raises nothing.
  if (limit_ > 0 && cut.size() > static_cast<size_t>(limit_)) cut.resize(static_cast<size_t>(limit_));
  if (cut == GetText()) return;
  Label::SetText(cut);
  ++revision_;
  SendEvent(kEventTextChange);
}

bool RichEdit::TypeText(const std::wstring& text) {
  if (read_only_ || !IsEffectivelyEnabled()) return false;
  if (number_only_) {
    // One non-digit refuses the whole text; an empty text passes.
    for (wchar_t c : text) {
      if (!std::iswdigit(c)) return false;
    }
  }
  SetText(text);
  return true;
}

void RichEdit::SetPassword(bool password) { password_ = password, ++revision_, Invalidate(); }
void RichEdit::SetReadOnly(bool read_only) { read_only_ = read_only, ++revision_, Invalidate(); }
void RichEdit::SetPromptText(const std::wstring& prompt) { prompt_ = prompt, ++revision_, Invalidate(); }

void RichEdit::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"password") {
    SetPassword(ParseBool(value));
  } else if (name == L"readonly") {
    SetReadOnly(ParseBool(value));
  } else if (name == L"prompttext") {
    SetPromptText(value);
  } else if (name == L"prompttextid") {
    SetPromptText(LangStrings::Get(value));
  } else if (name == L"limittext") {
    // The limit applies from the next SetText on; the current text is not cut here.
    limit_ = ParseInt(value);
  } else if (name == L"number") {
    number_only_ = ParseBool(value);
  } else if (name == L"promptmode" || name == L"promptcolor" || name == L"wantreturn" || name == L"wanttab" ||
             name == L"autohscroll" || name == L"autovscroll") {
    // The entry widget decides these.
  } else {
    Label::SetAttribute(name, value);
  }
}

}  // namespace ui
