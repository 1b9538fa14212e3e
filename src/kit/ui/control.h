// The base of every element of a window's control tree. Every method runs on the UI
// thread. Sizes given in pixels by a program or a skin are multiplied by the display
// scale when they are set (pass need_scale=false for sizes already scaled).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kit/base/callback.h"
#include "kit/ui/event.h"
#include "kit/ui/ui_types.h"

namespace ui {

class Box;
class Window;

enum class ControlState { kNormal, kHot, kPushed, kDisabled };
enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kCenter, kBottom };

constexpr int DUI_LENGTH_STRETCH = -1;  // fill what the parent leaves
constexpr int DUI_LENGTH_AUTO = -2;     // fit the content

class Control : public nbase::SupportWeakCallback {
 public:
  Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  ~Control() override;

  // The skin tag of the type: "Control", "Label", "Button", ...
  virtual std::wstring GetType() const { return L"Control"; }

  // --- tree ---
  Box* GetParent() const { return parent_; }
  Window* GetWindow() const { return window_; }
  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name);
  // Depth-first search of this control and its descendants.
  virtual Control* FindSubControl(const std::wstring& name);

  // --- attributes (skin names) ---
  // Unknown names are logged and ignored.
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  void ApplyAttributeList(const std::wstring& list);
  // Applies the attribute list of a class of the theme's global.xml.
  void SetClass(const std::wstring& class_name);

  // --- state ---
  bool IsVisible() const { return visible_; }
  // Visible itself and all its ancestors.
  bool IsEffectivelyVisible() const;
  virtual void SetVisible(bool visible);
  bool IsEnabled() const { return enabled_; }
  bool IsEffectivelyEnabled() const;
  virtual void SetEnabled(bool enabled);
  bool IsMouseEnabled() const { return mouse_enabled_; }
  void SetMouseEnabled(bool enabled) { mouse_enabled_ = enabled; }
  // False for a control the keyboard passes by (skin: keyboard="false"): a check box's
  // clickable label, so the setting is one Tab stop, not two.
  bool IsKeyboardEnabled() const { return keyboard_enabled_; }
  void SetKeyboardEnabled(bool enabled) { keyboard_enabled_ = enabled; }
  ControlState GetState() const { return state_; }
  void SetState(ControlState state);
  // Opacity (0-255) of the hot look's colour and image; the "hot" state with 255 is what
  // a skin's state="hot" shows.
  int GetHotAlpha() const { return hot_alpha_; }
  void SetHotAlpha(int alpha);
  // True for controls that take clicks (buttons, options, list elements).
  virtual bool IsClickable() const { return false; }

  // --- geometry ---
  int GetFixedWidth() const { return width_; }
  int GetFixedHeight() const { return height_; }
  void SetFixedWidth(int width, bool need_scale = true);
  void SetFixedHeight(int height, bool need_scale = true);
  int GetMinWidth() const { return min_width_; }
  int GetMaxWidth() const { return max_width_; }
  int GetMinHeight() const { return min_height_; }
  int GetMaxHeight() const { return max_height_; }
  void SetMinWidth(int v, bool need_scale = true);
  void SetMaxWidth(int v, bool need_scale = true);
  void SetMinHeight(int v, bool need_scale = true);
  void SetMaxHeight(int v, bool need_scale = true);
  const UiRect& GetMargin() const { return margin_; }
  void SetMargin(const UiRect& margin, bool need_scale = true);
  HAlign GetHorAlign() const { return halign_; }
  VAlign GetVerAlign() const { return valign_; }
  // Window coordinates, set by the layout.
  const UiRect& GetPos() const { return pos_; }
  virtual void SetPos(const UiRect& pos) { pos_ = pos; }
  // The size the control wants within `available` (fixed sizes, else its content).
  virtual UiSize EstimateSize(UiSize available);

  // --- look ---
  UiColor GetBkColor() const { return bk_color_; }
  void SetBkColor(const std::wstring& color);
  UiColor GetStateColor(ControlState state) const;
  void SetStateColor(ControlState state, const std::wstring& color);
  const std::wstring& GetBkImage() const { return bk_image_; }
  void SetBkImage(const std::wstring& image);
  std::wstring GetStateImage(ControlState state) const;
  void SetStateImage(ControlState state, const std::wstring& image);
  UiColor GetBorderColor() const { return border_color_; }
  int GetBorderSize() const { return border_size_; }
  int GetBorderRound() const { return border_round_; }
  const std::wstring& GetToolTipText() const { return tooltip_; }
  void SetToolTipText(const std::wstring& text);
  // "arrow", "hand" or "ibeam".
  const std::wstring& GetCursorType() const { return cursor_; }
  // The folder of the skin file this control came from (for relative image names).
  const std::string& GetSkinFolder() const { return skin_folder_; }
  void SetSkinFolder(const std::string& folder) { skin_folder_ = folder; }
  const std::wstring& GetDataID() const { return data_id_; }
  void SetDataID(const std::wstring& id) { data_id_ = id; }

  // --- events ---
  void AttachEvent(EventType type, EventCallback callback);
  // Handlers for events of descendants that bubble up through this control.
  void AttachBubbledEvent(EventType type, EventCallback callback);
  void AttachClick(EventCallback cb) { AttachEvent(kEventClick, std::move(cb)); }
  void AttachSelect(EventCallback cb) { AttachEvent(kEventSelect, std::move(cb)); }
  void AttachUnSelect(EventCallback cb) { AttachEvent(kEventUnSelect, std::move(cb)); }
  void AttachTextChange(EventCallback cb) { AttachEvent(kEventTextChange, std::move(cb)); }
  void AttachButtonDown(EventCallback cb) { AttachEvent(kEventButtonDown, std::move(cb)); }
  void AttachMenu(EventCallback cb) { AttachEvent(kEventMouseMenu, std::move(cb)); }
  void AttachAllEvents(EventCallback cb) { AttachEvent(kEventAll, std::move(cb)); }
  // Runs the control's own handlers, then the bubbled handlers of each ancestor, then the
  // window's notification. Returns false when a handler stopped the event. The control
  // may be destroyed by a handler; the walk stops safely then.
  bool SendEvent(EventType type, WPARAM wparam = 0, LPARAM lparam = 0, UiPoint mouse = {});

  // Gives this control the kit focus within its window (Window::SetFocusControl).
  void SetFocus();
  bool IsFocused() const;

  // A user's click (mouse or driver): only on a visible, enabled, clickable control.
  // Returns whether the click was taken.
  virtual bool Activate(UiPoint mouse = {});

  // Asks the window to redraw / lay out again.
  void Invalidate();
  void Arrange();

 protected:
  friend class Box;
  friend class Window;
  virtual void SetOwner(Box* parent, Window* window);
  // OnVisibilityChanged for this control and, in a box, for every descendant.
  virtual void NotifyVisibilityChanged();
  // Called when the effective visibility of this control may have changed: its own
  // SetVisible, an ancestor's, or a move to another parent. Boxes pass it to every
  // descendant, so a control that shows a native view hides it with its container.
  virtual void OnVisibilityChanged() {}
  // The control's own reaction to an event sent to it, before any attached handler runs
  // (a browser control passes the kit focus to its web view here).
  virtual void HandleEvent(const EventArgs& args) {}

 private:
  Box* parent_ = nullptr;
  Window* window_ = nullptr;
  std::wstring name_;
  bool visible_ = true;
  bool enabled_ = true;
  bool mouse_enabled_ = true;
  bool keyboard_enabled_ = true;
  ControlState state_ = ControlState::kNormal;
  int hot_alpha_ = 255;
  int width_ = DUI_LENGTH_STRETCH;
  int height_ = DUI_LENGTH_STRETCH;
  int min_width_ = 0, max_width_ = 9999999, min_height_ = 0, max_height_ = 9999999;
  UiRect margin_;
  HAlign halign_ = HAlign::kLeft;
  VAlign valign_ = VAlign::kTop;
  UiRect pos_;
  UiColor bk_color_ = 0;
  std::map<ControlState, UiColor> state_colors_;
  std::map<ControlState, std::wstring> state_images_;
  std::wstring bk_image_;
  UiColor border_color_ = 0;
  int border_size_ = 0;
  int border_round_ = 0;
  std::wstring tooltip_;
  std::wstring cursor_ = L"arrow";
  std::string skin_folder_;
  std::wstring data_id_;
  std::multimap<EventType, EventCallback> events_;
  std::multimap<EventType, EventCallback> bubbled_events_;
};

// A scaled length: `value` times the display scale, rounded.
int ScaleLength(int value);

}  // namespace ui
