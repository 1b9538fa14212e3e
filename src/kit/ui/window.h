// A top-level window: a control tree, a title, a rectangle, an owner, window messages and
// timers, shown by the backend's view. Everything here runs on the UI thread except
// PostMessage(), which any thread may call.
//
// Windows are owned by the kit: make them with ui::MakeWindow<T>(...); the kit destroys
// the object after the window has been destroyed (Close() that OnClose does not stop,
// or DestroyWindow()).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/base/callback.h"
#include "kit/base/task_queue.h"
#include "kit/base/thread_check.h"
#include "kit/ui/box.h"
#include "kit/ui/ui_types.h"
#include "kit/ui/window_view.h"

namespace ui {

class Window : public nbase::SupportWeakCallback {
 public:
  using Id = uint64_t;

  Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() override;

  // Builds the content (OnCreate) and the view. `owner` may be null. False when the
  // content cannot be built; the window is then destroyed.
  bool Create(Window* owner, const std::wstring& title, const WindowStyle& style = {});
  // Also the X11 WM_CLASS of the window and the name other processes address it by.
  virtual std::wstring GetWindowClassName() const { return L""; }

  Id GetId() const { return id_; }
  // The window's thread: the one that made it. Its UI-only entry points (and those of its
  // controls) check it in checked builds.
  const nbase::ThreadChecker& thread_checker() const { return thread_checker_; }
  Window* GetOwner() const;
  bool IsCreated() const { return created_; }

  // --- content ---
  Box* GetRoot() const { return root_.get(); }
  // Replaces the content; the window's size comes from `client_size` (already scaled).
  void AttachRoot(std::unique_ptr<Box> root);
  // Takes the content out (to wrap it); the window is left without a root.
  std::unique_ptr<Box> TakeRoot();
  Control* FindControl(const std::wstring& name) const;
  // The deepest visible control under a point of the window that takes the mouse.
  Control* FindControlAt(UiPoint point) const;
  // Lays the tree out when something changed; views call it before drawing.
  void EnsureLayout();
  void NeedLayout();
  void Invalidate();
  // Hooks for the controls: every event before its handlers run, and the events that
  // bubbled up to the window unstopped.
  virtual void OnBeforeControlEvent(const EventArgs& args) {}
  virtual void OnControlEvent(const EventArgs& args) {}
  // A control is about to leave the tree with its descendants: a focus the keyboard put
  // within it goes on to the next Tab stop after it (a tab's close button closing its tab).
  void OnControlRemoving(Control* control);

  // --- the window ---
  // A change of visibility sends WM_SHOWWINDOW to HandleMessage first.
  void ShowWindow(bool show = true, bool take_focus = true);
  bool IsWindowVisible() const { return visible_; }
  void SetTitle(const std::wstring& title);
  const std::wstring& GetTitle() const { return title_; }
  void EnableWindow(bool enable);
  bool IsWindowEnabled() const { return enabled_; }
  void SetFocus();
  // Screen rectangle.
  const UiRect& GetWindowRect() const { return rect_; }
  // Moves and sizes; `need_scale` multiplies by the display scale.
  void SetWindowPos(const UiRect& rect, bool need_scale = false);
  void MoveWindow(int x, int y, bool need_scale = false);
  void Resize(int width, int height, bool need_scale = false);
  // Centres on the owner when it is visible, else on the work area.
  void CenterWindow();
  void Minimize();
  void Maximize(bool maximize);
  // Runs `task` on the UI thread once the window's content has first been drawn on the
  // screen, after the drawing was handed to the display; in a later task when that has
  // happened already. Work that would hold the UI thread up waits for it, so the user
  // never looks at an empty window meanwhile. Dropped when the window goes first.
  void WhenFirstPainted(std::function<void()> task);
  // As the window manager last reported it.
  bool IsMaximized() const { return maximized_; }
  bool IsMinimized() const { return minimized_; }

  // --- keyboard focus within the window ---
  // The control that has the kit focus (null: none). SetFocusControl sends the old one
  // kEventKillFocus and the new one kEventSetFocus; a control that owns a native view
  // passes the focus on to it. `by_keyboard`: the user moved it with the keyboard (Tab),
  // or the window opens with the keyboard on a default button, so the view marks the
  // control (IsFocusFromKeyboard).
  Control* GetFocusControl() const;
  void SetFocusControl(Control* control, bool by_keyboard = false);
  bool IsFocusFromKeyboard() const { return focus_by_keyboard_; }
  // The focus control can no longer take the keyboard (it was disabled): the focus goes
  // on to the next Tab stop, marked as it was, instead of staying where nothing shows it.
  void PassFocusOn(Control* from);

  // Esc that no handler kept closes dialogs (modal by hand) and menus: OnEscape, which
  // closes with IDCANCEL unless a window answers otherwise.
  virtual bool ClosesOnEscape() const { return fake_modal_; }
  virtual void OnEscape() { Close(IDCANCEL); }

  // Modal by hand: disables `owner`, shows this window with the focus; when this window
  // is destroyed the owner is enabled again and gets the focus, with the keyboard back on
  // the control that had it when this window opened (the button that opened it, or the
  // button of the menu it was chosen from), marked when the keyboard had put it there or
  // the user last used the keyboard in this window (Esc).
  void ShowModalFake(Window* owner);
  bool IsFakeModal() const { return fake_modal_; }

  // --- messages ---
  // Posts WM_CLOSE with `code`; HandleMessage/OnClose may stop it.
  void Close(UINT code = IDOK);
  // The code of the WM_CLOSE that destroyed the window (kCloseBySystem until then).
  UINT GetCloseCode() const { return close_code_; }
  // Destroys the window now (the object goes in a later task).
  void DestroyWindow();
  // Synchronous: HandleMessage on the calling (UI) thread.
  LRESULT SendMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);
  // Any thread: queues the message for the window's thread. Returns false, and the message
  // is dropped, once the window is gone (also when it goes before the message is handled).
  static bool PostMessage(Id window, UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);
  bool PostMessageToSelf(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) { return PostMessage(id_, msg, wparam, lparam); }
  // WM_TIMER with wParam `timer_id` every `interval_ms` until KillTimer; a new SetTimer of
  // the same id replaces it.
  void SetTimer(UINT timer_id, int interval_ms);
  void KillTimer(UINT timer_id);
  // The messages' handler. The default closes on WM_CLOSE; subclasses handle theirs and
  // call the base for the rest.
  virtual LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  // --- drag and drop ---
  // Drags from any program over the window go to `target` until RevokeDragDrop or the
  // window's end (also when registered before the view exists, from InitWindow); false
  // when the window's view takes no drags (headless).
  bool RegisterDragDrop(DropTarget* target);
  void RevokeDragDrop();

  // --- for views ---
  WindowView* view() const { return view_.get(); }
  void OnViewCloseRequest();              // the window manager's close: WM_CLOSE with code 0
  // The native window was destroyed from outside: the window runs its close road, which
  // nothing can stop, and is destroyed. The view must not be touched after this call.
  void OnViewDestroyed();
  void OnViewResized(int width, int height);
  void OnViewMoved(int x, int y);
  // Focus gained or lost: WM_SETFOCUS / WM_KILLFOCUS.
  void OnViewFocusChanged(bool focused);
  // The view's own focus moved to the widget of `control` (a click into an edit's
  // entry), or to the window itself with a click (`control`: what was clicked, or null):
  // the kit focus follows without the view being asked to move it again.
  void OnViewFocusedControl(Control* control);
  bool HasFocus() const { return focused_; }
  // The content has been drawn and handed to the display (views call it once).
  void OnViewPainted();
  // The window manager maximised, minimised or restored the window: WM_SIZE.
  void OnViewStateChanged(bool maximized, bool minimized);
  // A key (WM_KEYDOWN, WM_KEYUP with a virtual key) or a character (WM_CHAR) for the
  // window's handlers; `modifiers` are kKeyState* flags (kit/ui/keyboard.h). Keys the
  // handlers pass on work the window's controls next (Tab, Space, Enter, Esc:
  // kit/ui/keyboard_focus.h, ClosesOnEscape). True when the key is left to the focused
  // widget, false when a handler or the kit kept it. Views and test drivers call it.
  bool DeliverKey(UINT msg, WPARAM key, LPARAM modifiers);

  // --- lookup (UI thread) ---
  static Window* FromId(Id id);
  static std::vector<Window*> GetAllWindows();
  // The first live window of a class, or null.
  static Window* FindWindowByClass(const std::wstring& class_name);

 protected:
  // Builds the content; called by Create before the view.
  virtual bool OnCreate() { return true; }
  // The window is being destroyed (the view is gone already).
  virtual void OnFinalMessage() {}
  // Focus left the window (menus close on it).
  virtual void OnKillFocus() {}

 private:
  friend class WindowRegistry;
  void LayOut();

  nbase::ThreadChecker thread_checker_;
  Id id_;
  Id owner_ = 0;
  bool created_ = false;
  bool destroyed_ = false;
  bool visible_ = false;
  bool enabled_ = true;
  bool focused_ = false;
  bool fake_modal_ = false;
  bool centered_ = false;
  bool maximized_ = false;
  bool minimized_ = false;
  bool key_passed_ = false;
  bool focus_by_keyboard_ = false;
  bool layout_needed_ = true;
  bool laying_out_ = false;
  bool painted_ = false;
  std::vector<std::function<void()>> after_first_paint_;
  Control* focus_control_ = nullptr;
  std::weak_ptr<nbase::WeakFlag> focus_control_alive_;
  // The owner's focus control when this window opened modal, and whether the keyboard
  // had put it there.
  Control* opener_ = nullptr;
  std::weak_ptr<nbase::WeakFlag> opener_alive_;
  bool opener_by_keyboard_ = false;
  // Whether the user's last input to this window was a key rather than a click.
  bool keyboard_last_ = false;
  DropTarget* drop_target_ = nullptr;
  UINT close_code_ = kCloseBySystem;
  std::wstring title_;
  UiRect rect_;
  std::unique_ptr<Box> root_;
  std::unique_ptr<WindowView> view_;
  std::shared_ptr<nbase::TaskQueue> queue_;
  std::map<UINT, uint64_t> timers_;  // id -> generation
  uint64_t timer_generation_ = 0;
};

// Kit-owned window construction; see Window.
class WindowRegistry {
 public:
  static void Adopt(std::unique_ptr<Window> window);
};

template <typename T, typename... Args>
T* MakeWindow(Args&&... args) {
  auto window = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = window.get();
  WindowRegistry::Adopt(std::move(window));
  return raw;
}

}  // namespace ui
