// The headless view: no display. Windows keep their whole state in the model, so tests
// drive them by control name (FindControl, Activate, RichEdit::TypeText) and read state
// back; the UI loop is the kit's own.
#include <unistd.h>

#include <memory>
#include <string>

#include "kit/ui/window.h"
#include "kit/ui/window_view.h"

namespace ui {
namespace {

class HeadlessView : public WindowView {
 public:
  explicit HeadlessView(Window& window) : window_(window) {}
  bool Create(const WindowStyle&, Window*) override { return true; }
  // Nothing to draw: a shown window counts as painted.
  void Show(bool show, bool) override {
    if (show) window_.OnViewPainted();
  }
  void SetTitle(const std::wstring&) override {}
  void SetEnabled(bool) override {}
  void SetRect(const UiRect&) override {}
  void Minimize() override {}
  void Maximize(bool) override {}
  void Focus() override {}
  void Invalidate() override {}
  void Destroy() override {}

 private:
  Window& window_;
};

// A virtual tray host: every icon is embedded in a panel below the work area, at the
// right, so hover and placement logic can be driven without a display.
class HeadlessStatusIconView : public StatusIconView {
 public:
  bool Create() override { return true; }
  bool SetImage(const std::string& path) override { return path.empty() || access(path.c_str(), R_OK) == 0; }
  void SetBlank(bool) override {}
  void SetTooltip(const std::wstring&) override {}
  void SetVisible(bool visible) override { visible_ = visible; }
  bool IsEmbedded() override { return visible_; }
  UiRect GetGeometry() override { return visible_ ? UiRect{1880, 1048, 1904, 1072} : UiRect{}; }

 private:
  bool visible_ = false;
};

class HeadlessBackend : public ViewBackend {
 public:
  std::unique_ptr<StatusIconView> CreateStatusIconView(StatusIcon&) override {
    return std::make_unique<HeadlessStatusIconView>();
  }
  UiPoint GetCursorPos() override { return cursor_; }
  void SetCursorPos(UiPoint point) override { cursor_ = point; }
  std::unique_ptr<WindowView> CreateView(Window& window) override { return std::make_unique<HeadlessView>(window); }
  UiRect GetWorkArea() override { return UiRect{0, 0, 1920, 1040}; }
  double GetDisplayScale() override { return 1.0; }
  // A fixed-pitch estimate: CJK characters are square, others half as wide.
  UiSize MeasureText(const std::wstring& text, const FontInfo& font, int max_width) override {
    int width = 0;
    for (wchar_t c : text) width += c >= 0x2E80 ? font.size : font.size / 2;
    int lines = 1;
    if (max_width > 0 && width > max_width) {
      lines = (width + max_width - 1) / max_width;
      width = max_width;
    }
    return UiSize{width, lines * (font.size * 4 / 3)};
  }
  std::unique_ptr<nbase::LoopRunner> CreateLoopRunner() override { return nullptr; }

 private:
  UiPoint cursor_;
};

}  // namespace

std::unique_ptr<ViewBackend> CreateHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace ui
