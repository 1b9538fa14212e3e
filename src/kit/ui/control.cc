/*
 * Holds the behaviour every control shares: owner links, visibility and enabled state that depend
 * on the parents, lengths scaled to the display, state colours and images, skin attribute dispatch
 * and events. Setters that change geometry call Arrange, and those that change looks call
 * Invalidate. Both only notify the window and do nothing while the control has none. SendEvent
 * carries one event through the window, the control and its ancestors, and stops once a handler
 * declines or the control is destroyed.
 */
#include "kit/ui/control.h"

#include <cmath>

#include "kit/base/kit_log.h"
#include "kit/base/string_util.h"
#include "kit/ui/attribute_util.h"
#include "kit/ui/box.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/lang_strings.h"
#include "kit/ui/window.h"

namespace ui {

// Rounds half away from zero: 3 at scale 1.5 gives 5, and 10 at 1.25 gives 13.
int ScaleLength(int value) {
  if (value < 0) return value;  // stretch / auto markers
  return static_cast<int>(std::lround(value * GlobalManager::GetDisplayScale()));
}

Control::~Control() = default;

void Control::SetName(const std::wstring& name) { name_ = name; }

Control* Control::FindSubControl(const std::wstring& name) { return name_ == name ? this : nullptr; }

void Control::SetOwner(Box* parent, Window* window) {
  parent_ = parent;
  window_ = window;
}

bool Control::IsEffectivelyVisible() const {
  // A control counts as visible only when it and every ancestor are.
  for (const Control* c = this; c; c = c->parent_) {
    if (!c->visible_) return false;
  }
  return true;
}

bool Control::IsEffectivelyEnabled() const {
  for (const Control* c = this; c; c = c->parent_) {
    if (!c->enabled_) return false;
  }
  return true;
}

void Control::SetVisible(bool visible) {
  // The thread is checked only once the control belongs to a window.
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (visible_ == visible) return;
  visible_ = visible;
  // Descendants are notified first, then a layout is requested, since line layouts skip hidden
  // children.
  NotifyVisibilityChanged();
  Arrange();
}

void Control::NotifyVisibilityChanged() { OnVisibilityChanged(); }

void Control::SetFocus() {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (window_) window_->SetFocusControl(this);
}

bool Control::IsFocused() const { return window_ && window_->GetFocusControl() == this; }

void Control::SetEnabled(bool enabled) {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Enabling always returns the control to normal, and disabling forces the disabled state,
  // whatever hot or pushed state came before.
  state_ = enabled ? ControlState::kNormal : ControlState::kDisabled;
  Invalidate();
  // The window is asked to move focus off the control.
  if (!enabled && window_) window_->PassFocusOn(this);
}

void Control::SetState(ControlState state) {
  if (state_ == state) return;
  state_ = state;
  Invalidate();
}

void Control::SetHotAlpha(int alpha) {
  // Clamped to 0..255, so 300 gives 255 and -5 gives 0.
  hot_alpha_ = std::max(0, std::min(255, alpha));
  Invalidate();
}

void Control::SetFixedWidth(int width, bool need_scale) {
  // ScaleLength leaves the negative stretch and auto markers unchanged.
  width_ = need_scale ? ScaleLength(width) : width;
  Arrange();
}

void Control::SetFixedHeight(int height, bool need_scale) {
  height_ = need_scale ? ScaleLength(height) : height;
  Arrange();
}

void Control::SetMinWidth(int v, bool need_scale) { min_width_ = need_scale ? ScaleLength(v) : v; Arrange(); }
void Control::SetMaxWidth(int v, bool need_scale) { max_width_ = need_scale ? ScaleLength(v) : v; Arrange(); }
void Control::SetMinHeight(int v, bool need_scale) { min_height_ = need_scale ? ScaleLength(v) : v; Arrange(); }
void Control::SetMaxHeight(int v, bool need_scale) { max_height_ = need_scale ? ScaleLength(v) : v; Arrange(); }

void Control::SetMargin(const UiRect& margin, bool need_scale) {
  margin_ = need_scale ? UiRect{ScaleLength(margin.left), ScaleLength(margin.top), ScaleLength(margin.right),
                                ScaleLength(margin.bottom)}
                       : margin;
  Arrange();
}

UiSize Control::EstimateSize(UiSize /*available*/) {
  // Only fixed lengths count here; stretch and auto give 0.
  return UiSize{width_ >= 0 ? width_ : 0, height_ >= 0 ? height_ : 0};
}

void Control::SetBkColor(const std::wstring& color) {
  bk_color_ = ParseColor(color);
  Invalidate();
}

UiColor Control::GetStateColor(ControlState state) const {
  auto it = state_colors_.find(state);
  // A state with no colour gives 0, the same value ParseColor returns for an unknown colour.
  return it == state_colors_.end() ? 0 : it->second;
}

void Control::SetStateColor(ControlState state, const std::wstring& color) {
  state_colors_[state] = ParseColor(color);
  Invalidate();
}

void Control::SetBkImage(const std::wstring& image) {
  bk_image_ = ParseImageFile(image);
  Invalidate();
}

std::wstring Control::GetStateImage(ControlState state) const {
  auto it = state_images_.find(state);
  return it == state_images_.end() ? std::wstring() : it->second;
}

void Control::SetStateImage(ControlState state, const std::wstring& image) {
  state_images_[state] = ParseImageFile(image);
  Invalidate();
}

void Control::SetToolTipText(const std::wstring& text) { tooltip_ = text; }

void Control::SetClass(const std::wstring& class_name) {
  // Several classes may be given, separated by blanks.
  size_t start = 0;
  while (start < class_name.size()) {
    size_t end = class_name.find(L' ', start);
    if (end == std::wstring::npos) end = class_name.size();
    const std::wstring one = class_name.substr(start, end - start);
    // Double spaces produce empty names, which are skipped.
    if (!one.empty()) {
      const std::wstring list = GlobalManager::GetClassAttributes(one);
      // An unknown class is logged, and its empty list then applies nothing.
      if (list.empty()) {
        KIT_LOG_WARN("kit: unknown class \"{}\" on control \"{}\"", nbase::UTF16ToUTF8(one), nbase::UTF16ToUTF8(name_));
      }
      // Classes apply in the given order, so a later class overrides attributes that an earlier
      // one set.
      ApplyAttributeList(list);
    }
    start = end + 1;
  }
}

void Control::ApplyAttributeList(const std::wstring& list) {
  // Goes through the virtual SetAttribute, so a subclass's own attributes also work in a class
  // list.
  for (const auto& [name, value] : ParseAttributeList(list)) SetAttribute(name, value);
}

namespace {
int ParseLength(const std::wstring& value) {
  // Markers are returned unscaled, and numbers are scaled later by SetFixedWidth or
  // SetFixedHeight.
  if (value == L"stretch") return DUI_LENGTH_STRETCH;
  if (value == L"auto") return DUI_LENGTH_AUTO;
  return ParseInt(value);
}
}  // namespace

void Control::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"name") {
    SetName(value);
  } else if (name == L"class") {
    SetClass(value);
  } else if (name == L"width") {
    SetFixedWidth(ParseLength(value));
  } else if (name == L"height") {
    SetFixedHeight(ParseLength(value));
  } else if (name == L"minwidth") {
    // Limits have no markers, so "stretch" parses as 0.
    SetMinWidth(ParseInt(value));
  } else if (name == L"maxwidth") {
    SetMaxWidth(ParseInt(value));
  } else if (name == L"minheight") {
    SetMinHeight(ParseInt(value));
  } else if (name == L"maxheight") {
    SetMaxHeight(ParseInt(value));
  } else if (name == L"margin") {
    SetMargin(ParseRect(value));
  } else if (name == L"halign") {
    // Unknown values mean left, and top for valign; alignment requests no layout itself and shows
    // at the next one.
    halign_ = value == L"center" ? HAlign::kCenter : value == L"right" ? HAlign::kRight : HAlign::kLeft;
  } else if (name == L"valign") {
    valign_ = value == L"center" ? VAlign::kCenter : value == L"bottom" ? VAlign::kBottom : VAlign::kTop;
  } else if (name == L"visible") {
    SetVisible(ParseBool(value));
  } else if (name == L"enabled") {
    SetEnabled(ParseBool(value));
  } else if (name == L"mouse") {
    SetMouseEnabled(ParseBool(value));
  } else if (name == L"keyboard") {
    SetKeyboardEnabled(ParseBool(value));
  } else if (name == L"bkcolor") {
    SetBkColor(value);
  } else if (name == L"normalcolor") {
    SetStateColor(ControlState::kNormal, value);
  } else if (name == L"hotcolor") {
    SetStateColor(ControlState::kHot, value);
  } else if (name == L"pushedcolor") {
    SetStateColor(ControlState::kPushed, value);
  } else if (name == L"disabledcolor") {
    SetStateColor(ControlState::kDisabled, value);
  } else if (name == L"bkimage") {
    SetBkImage(value);
  } else if (name == L"normalimage") {
    SetStateImage(ControlState::kNormal, value);
  } else if (name == L"hotimage") {
    SetStateImage(ControlState::kHot, value);
  } else if (name == L"pushedimage") {
    SetStateImage(ControlState::kPushed, value);
  } else if (name == L"disabledimage") {
    SetStateImage(ControlState::kDisabled, value);
  } else if (name == L"bordercolor") {
    border_color_ = ParseColor(value);
  } else if (name == L"bordersize") {
    border_size_ = ScaleLength(ParseInt(value));
  } else if (name == L"borderround") {
    // Only the first number of "cx,cy" is used.
    border_round_ = ScaleLength(ParseSize(value).cx);
  } else if (name == L"tooltiptext") {
    SetToolTipText(value);
  } else if (name == L"tooltiptextid") {
    SetToolTipText(LangStrings::Get(value));
  } else if (name == L"cursortype") {
    cursor_ = value;
  } else if (name == L"state") {
    // Any unknown state name means normal.
    SetState(value == L"hot" ? ControlState::kHot
             : value == L"pushed" ? ControlState::kPushed
             : value == L"disabled" ? ControlState::kDisabled
                                    : ControlState::kNormal);
  } else if (name == L"hotalpha") {
    // Unparsable text gives 255.
    SetHotAlpha(ParseInt(value, 255));
  } else if (name == L"dataid") {
    SetDataID(value);
  } else if (name == L"float" || name == L"alpha" || name == L"fadehot") {
    // Accepted for skin compatibility; no effect here.
  } else {
    // Unknown names are logged and otherwise ignored.
    KIT_LOG_WARN("kit: control \"{}\" ({}) has no attribute \"{}\"", nbase::UTF16ToUTF8(name_),
                 nbase::UTF16ToUTF8(GetType()), nbase::UTF16ToUTF8(name));
  }
}

void Control::AttachEvent(EventType type, EventCallback callback) {
  // Empty callbacks are ignored; handlers of one type keep their attach order.
  if (callback) events_.emplace(type, std::move(callback));
}

void Control::AttachBubbledEvent(EventType type, EventCallback callback) {
  if (callback) bubbled_events_.emplace(type, std::move(callback));
}

namespace {
// Runs the handlers of `type` and of kEventAll in attach order; false when one stopped.
bool RunHandlers(std::multimap<EventType, EventCallback> handlers, const EventArgs& args,
                 const std::weak_ptr<nbase::WeakFlag>& sender_alive) {
  for (const auto& [type, handler] : handlers) {
    // Entries of other types are skipped; a handler returning false stops the rest and the
    // bubbling.
    if (type != args.Type && type != kEventAll) continue;
    if (!handler(args)) return false;
    // Stops when the handler just run destroyed the sender.
    if (sender_alive.expired()) return false;
  }
  return true;
}
}  // namespace

// Runs in this order: the window's OnBeforeControlEvent, the control's HandleEvent, its own
// handlers, the bubbled handlers of each ancestor from the nearest up, then the window's
// OnControlEvent. Returns false when a handler stopped the event or the control was destroyed on
// the way.
bool Control::SendEvent(EventType type, WPARAM wparam, LPARAM lparam, UiPoint mouse) {
  EventArgs args;
  args.Type = type;
  args.pSender = this;
  args.wParam = wparam;
  args.lParam = lparam;
  args.ptMouse = mouse;
  const auto alive = GetWeakFlag();
  Window* window = window_;
  if (window) window->OnBeforeControlEvent(args);
  // Any step may destroy the control, so each one is followed by a check before members are
  // touched again.
  if (alive.expired()) return false;
  HandleEvent(args);
  if (alive.expired()) return false;
  // Handler lists are copied: a handler may attach more handlers or destroy the control.
  if (!RunHandlers(events_, args, alive)) return false;
  for (Control* c = parent_; c; c = c->parent_) {
    // A false result ends the walk before parent_ is read from a control that may be gone.
    if (!RunHandlers(c->bubbled_events_, args, alive)) return false;
  }
  if (window && !alive.expired()) window->OnControlEvent(args);
  return true;
}

bool Control::Activate(UiPoint mouse) {
  // The control must be clickable, and visible and enabled up the whole parent chain; the result
  // is true even when a handler stops the click.
  if (!IsClickable() || !IsEffectivelyVisible() || !IsEffectivelyEnabled()) return false;
  SendEvent(kEventClick, 0, 0, mouse);
  return true;
}

void Control::Invalidate() {
  if (window_) window_->Invalidate();
}

void Control::Arrange() {
  if (window_) window_->NeedLayout();
}

}  // namespace ui
