/*
 * Gives windows numeric ids, message posting, timers, layout, keyboard focus and fake modality on
 * top of a backend view. A process-wide Registry, locked by its mutex, maps each id to its window
 * and its loop's task queue. Posted messages and timer ticks find their window again by id, so
 * anything queued for a destroyed window is dropped. DestroyWindow takes the window out of the
 * registry. A window adopted by WindowRegistry is then deleted in a later task. Focus is kept as a
 * control pointer plus a weak flag, so a control that dies is never reported as focused.
 */
#include "kit/ui/window.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "kit/base/kit_log.h"
#include "kit/base/message_loop.h"
#include "kit/base/string_util.h"
#include "kit/base/thread_check.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/keyboard_focus.h"

namespace ui {
namespace {

// The queue is held weakly: posting to a window whose message loop has ended fails instead of
// keeping the queue alive.
struct Entry {
  Window* window = nullptr;
  std::weak_ptr<nbase::TaskQueue> queue;
};

struct Registry {
  std::mutex mutex;
  std::map<Window::Id, Entry> live;
  // Adopted windows owned by the registry. DestroyWindow takes them out and deletes them later.
  std::map<Window::Id, std::unique_ptr<Window>> owned;  // UI thread
  std::vector<std::unique_ptr<Window>> graveyard;       // destroyed with no loop to delete them
};

Registry& Reg() {
  static Registry registry;
  return registry;
}

std::atomic<Window::Id> g_next_id{1};

}  // namespace

void WindowRegistry::Adopt(std::unique_ptr<Window> window) {
  if (!window) return;
  auto& reg = Reg();
  // Buried windows are deleted after the lock is released: their destructors take it.
  std::vector<std::unique_ptr<Window>> buried;
  std::lock_guard<std::mutex> lock(reg.mutex);
  // Every pending graveyard window is freed on the next Adopt.
  buried.swap(reg.graveyard);
  const Window::Id id = window->GetId();
  reg.owned[id] = std::move(window);
}

// The id comes from an atomic counter starting at 1, so 0 can mean "no window". A window made on a
// thread without a message loop gets no queue; posts, timers and later first-paint tasks then do
// nothing for it.
Window::Window() : id_(g_next_id++) {
  if (auto* loop = nbase::MessageLoop::Current()) queue_ = loop->queue();
  auto& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.live[id_] = Entry{this, queue_};
}

Window::~Window() {
  if (!destroyed_) {
    // Destroyed without DestroyWindow (a window on the stack, or the kit at exit).
    destroyed_ = true;
    if (view_) view_->Destroy();
    view_.reset();
  }
  auto& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  // After this, FromId and PostMessage no longer find the id, even if DestroyWindow never ran.
  reg.live.erase(id_);
}

Window* Window::FromId(Id id) {
  auto& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.live.find(id);
  // A window that is destroyed but still registered counts as gone.
  return it == reg.live.end() || it->second.window->destroyed_ ? nullptr : it->second.window;
}

std::vector<Window*> Window::GetAllWindows() {
  std::vector<Window*> out;
  auto& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  for (auto& [id, entry] : reg.live) {
    if (!entry.window->destroyed_) out.push_back(entry.window);
  }
  return out;
}

Window* Window::FindWindowByClass(const std::wstring& class_name) {
  for (Window* w : GetAllWindows()) {
    // The first created window with that class name, in id order.
    if (w->IsCreated() && w->GetWindowClassName() == class_name) return w;
  }
  return nullptr;
}

Window* Window::GetOwner() const { return owner_ ? FromId(owner_) : nullptr; }

bool Window::Create(Window* owner, const std::wstring& title, const WindowStyle& style) {
  NBASE_CHECK_THREAD(thread_checker_);
  if (created_ || destroyed_) return false;
  owner_ = owner ? owner->GetId() : 0;
  title_ = title;
  if (!OnCreate()) {
    KIT_LOG_ERROR("kit: window \"{}\" could not be built", nbase::UTF16ToUTF8(GetWindowClassName()));
    DestroyWindow();
    return false;
  }
  if (!root_) AttachRoot(std::make_unique<Box>());
  view_ = GlobalManager::GetBackend().CreateView(*this);
  if (!view_ || !view_->Create(style, owner)) {
    KIT_LOG_ERROR("kit: no view for window \"{}\"", nbase::UTF16ToUTF8(GetWindowClassName()));
    view_.reset();
    DestroyWindow();
    return false;
  }
  created_ = true;
  if (drop_target_) view_->SetDropTarget(drop_target_);
  if (!GetWindowClassName().empty()) GlobalManager::NotifyWindowClass(*this, true);
  return true;
}

void Window::AttachRoot(std::unique_ptr<Box> root) {
  root_ = std::move(root);
  if (root_) static_cast<Control*>(root_.get())->SetOwner(nullptr, this);
  NeedLayout();
}

std::unique_ptr<Box> Window::TakeRoot() {
  if (root_) static_cast<Control*>(root_.get())->SetOwner(nullptr, nullptr);
  return std::move(root_);
}

Control* Window::FindControl(const std::wstring& name) const {
  NBASE_CHECK_THREAD(thread_checker_);
  return root_ && !name.empty() ? root_->FindSubControl(name) : nullptr;
}

namespace {
// Children are tried from the last to the first, so a later child drawn over an earlier one wins.
// A child that is hidden, misses the point or ignores the mouse returns null and lets the search
// go on to earlier siblings, then to the box itself.
Control* HitTest(Control* control, UiPoint point) {
  if (!control->IsVisible() || !control->GetPos().Contains(point)) return nullptr;
  if (auto* box = dynamic_cast<Box*>(control)) {
    for (size_t i = box->GetCount(); i-- > 0;) {
      if (Control* hit = HitTest(box->GetItemAt(i), point)) return hit;
    }
  }
  return control->IsMouseEnabled() ? control : nullptr;
}
}  // namespace

Control* Window::FindControlAt(UiPoint point) const {
  if (!root_) return nullptr;
  // Positions are brought up to date before the hit test, so a pending layout cannot leave stale
  // rectangles.
  const_cast<Window*>(this)->EnsureLayout();
  return HitTest(root_.get(), point);
}

void Window::NeedLayout() {
  layout_needed_ = true;
  Invalidate();
}

void Window::Invalidate() {
  if (view_) view_->Invalidate();
}

void Window::EnsureLayout() {
  // Not again from within a layout (a control that a layout disables looks for the next
  // Tab stop): the controls then stand where they stood, and the next paint lays out anew.
  if (layout_needed_ && !laying_out_) LayOut();
}

void Window::LayOut() {
  layout_needed_ = false;
  laying_out_ = true;
  // The root is given the window's size at origin 0,0, whatever the window's screen position.
  if (root_) root_->SetPos(UiRect{0, 0, rect_.Width(), rect_.Height()});
  laying_out_ = false;
}

void Window::OnControlRemoving(Control* control) {
  // Only where the keyboard put it: a page's focus that goes with its tab is given to the
  // next tab's page by the window itself.
  Control* focused = GetFocusControl();
  // Focus set by the mouse or the view is left alone here.
  if (destroyed_ || !focused || !control || !focus_by_keyboard_) return;
  auto within = [control](const Control* c) {
    for (; c; c = c->GetParent()) {
      if (c == control) return true;
    }
    return false;
  };
  if (!within(focused)) return;
  // The first stop after the leaving part; none when every stop is in it.
  Control* next = NextTabStop(*this, focused, false);
  // `first` detects that the walk has gone all the way round: meeting it again means every stop
  // lies inside the control being removed, and the focus is cleared.
  for (Control* first = next; next && within(next);) {
    next = NextTabStop(*this, next, false);
    if (next == first) next = nullptr;
  }
  SetFocusControl(next, focus_by_keyboard_);
}

void Window::ShowWindow(bool show, bool take_focus) {
  NBASE_CHECK_THREAD(thread_checker_);
  // Before the screen changes, so what the window fills in then is there when it shows.
  if (show != visible_ && !destroyed_) HandleMessage(WM_SHOWWINDOW, show ? 1 : 0, 0);
  // Laying out a long text can take a while: done before the window is mapped, so the
  // window manager meets a program that answers while it places the window.
  if (show) EnsureLayout();
  visible_ = show;
  if (view_) view_->Show(show, take_focus);
  // Showing without taking focus leaves `focused_` as it was; hiding always clears it.
  if (show && take_focus) focused_ = true;
  if (!show) focused_ = false;
}

void Window::WhenFirstPainted(std::function<void()> task) {
  if (!painted_) {
    after_first_paint_.push_back(std::move(task));
    return;
  }
  // Once the window has painted, the task is posted to the queue and runs only if the window is
  // still registered then. With no queue, the task is dropped.
  if (queue_) {
    queue_->PostTask([id = id_, task = std::move(task)] {
      if (FromId(id)) task();
    });
  }
}

void Window::OnViewPainted() {
  if (painted_) return;
  painted_ = true;
  // Taken out first: a task may ask for another one.
  std::vector<std::function<void()>> tasks;
  tasks.swap(after_first_paint_);
  // painted_ is already true, so each task is posted to the queue rather than run inline.
  for (auto& task : tasks) WhenFirstPainted(std::move(task));
}

void Window::SetTitle(const std::wstring& title) {
  NBASE_CHECK_THREAD(thread_checker_);
  title_ = title;
  if (view_) view_->SetTitle(title);
}

void Window::EnableWindow(bool enable) {
  enabled_ = enable;
  if (view_) view_->SetEnabled(enable);
}

void Window::SetFocus() {
  focused_ = true;
  if (view_) view_->Focus();
}

void Window::SetWindowPos(const UiRect& rect, bool need_scale) {
  NBASE_CHECK_THREAD(thread_checker_);
  UiRect r = rect;
  if (need_scale) {
    r = UiRect{ScaleLength(rect.left), ScaleLength(rect.top), ScaleLength(rect.right), ScaleLength(rect.bottom)};
  }
  // Only a change of size triggers layout; a pure move does not.
  const bool resized = r.Width() != rect_.Width() || r.Height() != rect_.Height();
  rect_ = r;
  // Cleared so ShowModalFake does not re-centre a window that was placed explicitly.
  centered_ = false;
  if (resized) NeedLayout();
  if (view_) view_->SetRect(rect_);
}

void Window::MoveWindow(int x, int y, bool need_scale) {
  if (need_scale) x = ScaleLength(x), y = ScaleLength(y);
  SetWindowPos(UiRect{x, y, x + rect_.Width(), y + rect_.Height()});
}

void Window::Resize(int width, int height, bool need_scale) {
  if (need_scale) width = ScaleLength(width), height = ScaleLength(height);
  SetWindowPos(UiRect{rect_.left, rect_.top, rect_.left + width, rect_.top + height});
}

void Window::CenterWindow() {
  NBASE_CHECK_THREAD(thread_checker_);
  UiRect area = GlobalManager::GetWorkArea();
  if (Window* owner = GetOwner(); owner && owner->IsWindowVisible()) area = owner->GetWindowRect();
  const int w = rect_.Width();
  const int h = rect_.Height();
  // Centres on the owner when it is visible, otherwise on the work area, then clamps to the work
  // area. With a 1920-wide work area and a 400-wide window over a visible owner spanning 1800 to
  // 2200, x starts at 1800 and is clamped to 1520.
  int x = area.left + (area.Width() - w) / 2;
  int y = area.top + (area.Height() - h) / 2;
  const UiRect work = GlobalManager::GetWorkArea();
  x = std::max(work.left, std::min(x, work.right - w));
  y = std::max(work.top, std::min(y, work.bottom - h));
  MoveWindow(x, y);
  // Set after MoveWindow, which clears it through SetWindowPos.
  centered_ = true;
}

void Window::Minimize() {
  if (view_) view_->Minimize();
}

void Window::Maximize(bool maximize) {
  if (view_) view_->Maximize(maximize);
}

void Window::ShowModalFake(Window* owner) {
  NBASE_CHECK_THREAD(thread_checker_);
  if (owner) {
    owner_ = owner->GetId();
    // The owner's focused control is remembered with its weak flag, so DestroyWindow can give it
    // back only if it still exists.
    opener_ = owner->GetFocusControl();
    opener_alive_ = opener_ ? opener_->GetWeakFlag() : std::weak_ptr<nbase::WeakFlag>();
    opener_by_keyboard_ = owner->IsFocusFromKeyboard();
    owner->EnableWindow(false);
    if (view_) view_->SetOwner(owner, true);
    // Centred before it had its owner: centred on the owner now.
    if (centered_) CenterWindow();
  }
  fake_modal_ = true;
  ShowWindow(true, true);
}

void Window::Close(UINT code) {
  NBASE_CHECK_THREAD(thread_checker_);
  PostMessage(id_, WM_CLOSE, code, 0);
}

void Window::DestroyWindow() {
  NBASE_CHECK_THREAD(thread_checker_);
  if (destroyed_) return;
  destroyed_ = true;
  visible_ = false;
  // With their entries gone, pending timer ticks stop at their next run.
  timers_.clear();
  if (view_) view_->Destroy();
  view_.reset();
  if (created_ && !GetWindowClassName().empty()) GlobalManager::NotifyWindowClass(*this, false);
  if (fake_modal_) {
    if (Window* owner = GetOwner()) {
      owner->EnableWindow(true);
      // Before the owner is activated: it hears of its focus with the control in place.
      if (!opener_alive_.expired()) owner->SetFocusControl(opener_, opener_by_keyboard_ || keyboard_last_);
      owner->SetFocus();
    }
  }
  // From here on posts to this window are dropped.
  std::unique_ptr<Window> self;
  {
    auto& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.live.erase(id_);
    auto it = reg.owned.find(id_);
    if (it != reg.owned.end()) {
      self = std::move(it->second);
      reg.owned.erase(it);
    }
  }
  // Runs while the window is still alive; an adopted window is deleted only afterwards.
  OnFinalMessage();
  if (!self) return;
  // The caller may be a method of this window: delete it in a later task.
  auto holder = std::make_shared<std::unique_ptr<Window>>(std::move(self));
  // If there is no queue or the post fails, the window waits in the graveyard until the next Adopt
  // frees it.
  if (!queue_ || !queue_->PostTask([holder] { holder->reset(); })) {
    auto& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.graveyard.push_back(std::move(*holder));
  }
}

LRESULT Window::SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  NBASE_CHECK_THREAD(thread_checker_);
  if (destroyed_) return 0;
  return HandleMessage(msg, wparam, lparam);
}

// Static, and callable from any thread: only the registry is touched under the lock. Returns false
// for an unknown id or a loop that has ended. The message is dropped if the window is gone by the
// time the task runs.
bool Window::PostMessage(Id window, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<nbase::TaskQueue> queue;
  {
    auto& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.live.find(window);
    if (it == reg.live.end()) return false;
    queue = it->second.queue.lock();
  }
  if (!queue) return false;
  return queue->PostTask([window, msg, wparam, lparam] {
    if (Window* w = FromId(window)) w->HandleMessage(msg, wparam, lparam);
  });
}

void Window::SetTimer(UINT timer_id, int interval_ms) {
  NBASE_CHECK_THREAD(thread_checker_);
  // Each call gets a new generation. Re-setting the same id therefore ends the earlier tick chain,
  // and KillTimer ends it by removing the entry.
  const uint64_t generation = ++timer_generation_;
  timers_[timer_id] = generation;
  if (!queue_) return;
  const Id id = id_;
  // Intervals below 1 ms are raised to 1.
  const auto interval = std::chrono::milliseconds(std::max(1, interval_ms));
  // Each tick re-arms itself while the window and this generation of the timer live.
  auto tick = std::make_shared<std::function<void()>>();
  // The tick refers to itself only weakly; the posted task holds the strong reference, so no cycle
  // keeps the function alive once the chain stops.
  std::weak_ptr<std::function<void()>> weak_tick = tick;
  *tick = [id, timer_id, generation, interval, weak_tick, queue = std::weak_ptr<nbase::TaskQueue>(queue_)] {
    Window* w = FromId(id);
    if (!w) return;
    auto it = w->timers_.find(timer_id);
    if (it == w->timers_.end() || it->second != generation) return;
    auto self = weak_tick.lock();
    auto q = queue.lock();
    // The next tick is posted before the handler runs. A handler that kills or resets the timer
    // stops it at that next tick.
    if (self && q) q->PostDelayedTask([self] { (*self)(); }, interval);
    w->HandleMessage(WM_TIMER, timer_id, 0);
  };
  queue_->PostDelayedTask([tick] { (*tick)(); }, interval);
}

void Window::KillTimer(UINT timer_id) { timers_.erase(timer_id); }

LRESULT Window::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  // Marks that the subclass passed the key on to the base class. DeliverKey reads this flag to
  // decide whether the focused widget gets the key.
  if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR) key_passed_ = true;
  if (msg == WM_CLOSE) {
    close_code_ = static_cast<UINT>(wparam);
    DestroyWindow();
  }
  return 0;
}

void Window::OnViewCloseRequest() { Close(kCloseBySystem); }

void Window::OnViewDestroyed() {
  if (destroyed_) return;
  KIT_LOG_WARN("kit: the native window of \"{}\" was destroyed from outside", nbase::UTF16ToUTF8(GetWindowClassName()));
  // OnClose still runs, so a window that ends the client when it closes does so here too.
  HandleMessage(WM_CLOSE, kCloseBySystem, 0);
  DestroyWindow();
}

void Window::OnViewResized(int width, int height) {
  if (width == rect_.Width() && height == rect_.Height()) return;
  rect_.right = rect_.left + width;
  rect_.bottom = rect_.top + height;
  NeedLayout();
  const WPARAM kind = minimized_ ? SIZE_MINIMIZED : maximized_ ? SIZE_MAXIMIZED : SIZE_RESTORED;
  // Width goes in the low 16 bits and height in the high 16: 800 by 600 gives 0x02580320.
  HandleMessage(WM_SIZE, kind, static_cast<LPARAM>((width & 0xFFFF) | ((height & 0xFFFF) << 16)));
}

void Window::OnViewStateChanged(bool maximized, bool minimized) {
  if (maximized == maximized_ && minimized == minimized_) return;
  maximized_ = maximized;
  minimized_ = minimized;
  const WPARAM kind = minimized ? SIZE_MINIMIZED : maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
  const int width = rect_.Width();
  const int height = rect_.Height();
  HandleMessage(WM_SIZE, kind, static_cast<LPARAM>((width & 0xFFFF) | ((height & 0xFFFF) << 16)));
}

// True lets the key go on to the focused widget. False when the window is destroyed or closed by
// the handler, when the handler kept the key, when Escape closed it, or when HandleFocusKey took a
// key-down.
bool Window::DeliverKey(UINT msg, WPARAM key, LPARAM modifiers) {
  if (destroyed_) return false;
  if (msg != WM_CHAR) SetKeyboardState(modifiers, key, msg == WM_KEYDOWN);
  if (msg == WM_KEYDOWN) keyboard_last_ = true;
  key_passed_ = false;
  const auto alive = GetWeakFlag();
  HandleMessage(msg, key, modifiers);
  // A handler may have closed the window: nothing is left to take the key then.
  if (alive.expired() || destroyed_ || !key_passed_) return false;
  if (msg != WM_KEYDOWN) return true;
  if (key == VK_ESCAPE && modifiers == 0 && ClosesOnEscape()) {
    OnEscape();
    return false;
  }
  return !HandleFocusKey(*this, key, modifiers);
}

Control* Window::GetFocusControl() const { return focus_control_alive_.expired() ? nullptr : focus_control_; }

void Window::SetFocusControl(Control* control, bool by_keyboard) {
  focus_by_keyboard_ = by_keyboard;
  Invalidate();
  Control* old = GetFocusControl();
  // Setting the focused control again re-focuses it in the view and resends kEventSetFocus,
  // without a kill-focus.
  if (old == control) {
    if (control && view_) view_->FocusControl(control);
    if (control) control->SendEvent(kEventSetFocus);
    return;
  }
  focus_control_ = control;
  focus_control_alive_ = control ? control->GetWeakFlag() : std::weak_ptr<nbase::WeakFlag>();
  if (old) old->SendEvent(kEventKillFocus);
  // Checked again because the old control's kill-focus handler may have moved the focus, or the
  // new control may have died.
  if (control && GetFocusControl() == control) {
    if (view_) view_->FocusControl(control);
    control->SendEvent(kEventSetFocus);
  }
}

void Window::PassFocusOn(Control* from) {
  if (!from || GetFocusControl() != from) return;
  Control* next = NextTabStop(*this, from, false);
  // When the only tab stop is `from` itself, the focus is cleared instead of staying put.
  SetFocusControl(next != from ? next : nullptr, focus_by_keyboard_);
}

void Window::OnViewFocusedControl(Control* control) {
  // Focus from the view counts as mouse focus: the keyboard flag is cleared and the focus mark is
  // repainted.
  keyboard_last_ = false;
  if (focus_by_keyboard_) {
    focus_by_keyboard_ = false;
    Invalidate();
  }
  Control* old = GetFocusControl();
  if (old == control) return;
  focus_control_ = control;
  focus_control_alive_ = control ? control->GetWeakFlag() : std::weak_ptr<nbase::WeakFlag>();
  if (old) old->SendEvent(kEventKillFocus);
  if (control && GetFocusControl() == control) control->SendEvent(kEventSetFocus);
}

void Window::OnViewMoved(int x, int y) {
  const int w = rect_.Width();
  const int h = rect_.Height();
  // Keeps the current size; only the position changes.
  rect_ = UiRect{x, y, x + w, y + h};
}

void Window::OnViewFocusChanged(bool focused) {
  focused_ = focused;
  Invalidate();  // the focus mark
  if (focused && !enabled_) {
    // A window disabled by its modal dialog hands the focus on to it, so a click on the
    // owner brings the dialog back instead of a window that takes no input.
    for (Window* w : GetAllWindows()) {
      if (w->fake_modal_ && w->owner_ == id_ && w->visible_ && w != this) {
        w->SetFocus();
        break;
      }
    }
  }
  // The WM_SETFOCUS or WM_KILLFOCUS handler may destroy the window, so OnKillFocus runs only if it
  // survived.
  const auto alive = GetWeakFlag();
  HandleMessage(focused ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
  if (!focused && !alive.expired() && !destroyed_) OnKillFocus();
}

bool Window::RegisterDragDrop(DropTarget* target) {
  drop_target_ = target;
  // The target is stored so Create can apply it later. True when there is no view yet or the
  // target is null; otherwise the view's answer is returned.
  return !view_ || !target || view_->SetDropTarget(target);
}

void Window::RevokeDragDrop() {
  drop_target_ = nullptr;
  if (view_) view_->SetDropTarget(nullptr);
}

}  // namespace ui
