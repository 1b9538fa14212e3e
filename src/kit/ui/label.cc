/*
 * Label's model: changes of text or font re-arrange the control, and colour changes only
 * invalidate it. EstimateSize measures the text through GlobalManager and adds the padding. Skin
 * attributes arrive through SetAttribute, which maps each known name to a setter and hands the
 * rest to Control.
 */
#include "kit/ui/label.h"

#include "kit/base/string_util.h"
#include "kit/ui/attribute_util.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/lang_strings.h"
#include "kit/ui/window.h"

namespace ui {

void Label::SetText(const std::wstring& text) {
  // The thread check applies only once the label belongs to a window; an unchanged text returns
  // before any re-arrange.
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (text_ == text) return;
  text_ = text;
  Arrange();
}

void Label::SetTextId(const std::wstring& id) { SetText(LangStrings::Get(id)); }

std::string Label::GetUTF8Text() const { return nbase::UTF16ToUTF8(text_); }

void Label::SetUTF8Text(const std::string& text) { SetText(nbase::UTF8ToUTF16(text)); }

void Label::SetFont(const std::wstring& font_id) {
  font_ = font_id;
  Arrange();
}

UiColor Label::GetStateTextColor(ControlState state) const {
  const UiColor c = text_colors_[static_cast<int>(state)];
  // A state colour of 0 counts as unset, so a hot colour that was never set draws with the normal
  // colour at index 0.
  return c ? c : text_colors_[0];
}

void Label::SetStateTextColor(ControlState state, const std::wstring& color) {
  text_colors_[static_cast<int>(state)] = ParseColor(color);
  Invalidate();
}

UiSize Label::EstimateSize(UiSize available) {
  UiSize fixed = Control::EstimateSize(available);
  // With both sizes fixed the text is not measured. A fixed width bounds the wrapping; a
  // single-line label passes -1 so it never wraps. The padding is added to each measured axis.
  if (GetFixedWidth() >= 0 && GetFixedHeight() >= 0) return fixed;
  const int max_width = GetFixedWidth() >= 0 ? GetFixedWidth() : available.cx;
  UiSize text = GlobalManager::MeasureText(text_, font_, single_line_ ? -1 : max_width);
  text.cx += text_padding_.left + text_padding_.right;
  text.cy += text_padding_.top + text_padding_.bottom;
  return UiSize{GetFixedWidth() >= 0 ? fixed.cx : text.cx, GetFixedHeight() >= 0 ? fixed.cy : text.cy};
}

void Label::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"text") {
    SetText(value);
  } else if (name == L"textid") {
    SetTextId(value);
  } else if (name == L"font") {
    SetFont(value);
  } else if (name == L"normaltextcolor") {
    SetStateTextColor(ControlState::kNormal, value);
  } else if (name == L"hottextcolor") {
    SetStateTextColor(ControlState::kHot, value);
  } else if (name == L"pushedtextcolor") {
    SetStateTextColor(ControlState::kPushed, value);
  } else if (name == L"disabledtextcolor") {
    SetStateTextColor(ControlState::kDisabled, value);
  } else if (name == L"align" || name == L"text_align") {
    unsigned a = 0;
    // "center" counts only when "vcenter" is absent. For example, "right bottom" gives kAlignRight
    // | kAlignBottom = 10, and a value with neither top nor bottom gets vertical centring (4)
    // added.
    if (value.find(L"center") != std::wstring::npos && value.find(L"vcenter") == std::wstring::npos) a |= kAlignCenter;
    if (value.find(L"hcenter") != std::wstring::npos) a |= kAlignCenter;
    if (value.find(L"right") != std::wstring::npos) a |= kAlignRight;
    if (value.find(L"top") != std::wstring::npos) {
      a |= kAlignTop;
    } else if (value.find(L"bottom") != std::wstring::npos) {
      a |= kAlignBottom;
    } else {
      a |= kAlignVCenter;
    }
    align_ = a;
  } else if (name == L"textpadding") {
    const UiRect r = ParseRect(value);
    // Padding from the skin is scaled side by side with ScaleLength.
    text_padding_ = UiRect{ScaleLength(r.left), ScaleLength(r.top), ScaleLength(r.right), ScaleLength(r.bottom)};
  } else if (name == L"singleline") {
    single_line_ = ParseBool(value);
  } else if (name == L"multiline") {
    single_line_ = !ParseBool(value);
  } else if (name == L"endellipsis") {
    // Texts are always cut with an ellipsis when they do not fit.
  } else {
    Control::SetAttribute(name, value);
  }
}

}  // namespace ui
