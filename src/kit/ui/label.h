// A control with a text: text or a language-string id, font id of the theme, text
// colours per state, alignment and padding.
#pragma once

#include "kit/ui/control.h"

namespace ui {

enum TextAlign : unsigned {
  kAlignLeft = 0,
  kAlignCenter = 1,
  kAlignRight = 2,
  kAlignTop = 0,
  kAlignVCenter = 4,
  kAlignBottom = 8,
};

class Label : public Control {
 public:
  std::wstring GetType() const override { return L"Label"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  UiSize EstimateSize(UiSize available) override;

  const std::wstring& GetText() const { return text_; }
  virtual void SetText(const std::wstring& text);
  // The text of a language-string id (gdstrings.ini).
  void SetTextId(const std::wstring& id);
  std::string GetUTF8Text() const;
  void SetUTF8Text(const std::string& text);

  const std::wstring& GetFont() const { return font_; }
  void SetFont(const std::wstring& font_id);
  // Colour for a state; an unset state colour falls back to the normal one.
  UiColor GetStateTextColor(ControlState state) const;
  void SetStateTextColor(ControlState state, const std::wstring& color);
  unsigned GetTextAlign() const { return align_; }
  const UiRect& GetTextPadding() const { return text_padding_; }
  bool IsSingleLine() const { return single_line_; }

 private:
  std::wstring text_;
  std::wstring font_;
  UiColor text_colors_[4] = {0xFF000000, 0, 0, 0xFFA0A0A0};
  unsigned align_ = kAlignLeft | kAlignVCenter;
  UiRect text_padding_;
  bool single_line_ = true;
};

}  // namespace ui
