// Process-wide state of the UI kit: the view backend, resource folders, the theme's
// global colours, fonts and classes (themes/<theme>/global.xml), the language strings and
// the display scale. Startup and Shutdown run on the UI thread, before and after its loop.
#pragma once

#include <functional>
#include <string>

#include "kit/ui/ui_types.h"
#include "kit/ui/window_view.h"

namespace ui {

class Window;

class GlobalManager {
 public:
  enum class ViewKind { kHeadless, kGtk };

  // `resource_path`: the "resources/" folder (see GetDefaultResourcePath). Loads
  // "<theme>/global.xml" and the language file (both relative to resource_path) and
  // makes the UI thread's loop the backend's. With kGtk this starts GTK on X11
  // (GDK_BACKEND=x11 unless set); false when no display can be opened or a file
  // is missing (each failure is logged).
  static bool Startup(const std::string& resource_path, ViewKind kind, const std::string& theme = "themes/default",
                      const std::string& language_file = "lang/zh_CN/gdstrings.ini");
  static void Shutdown();
  static bool IsStarted();
  static ViewKind GetViewKind();

  // "<executable directory>/resources/".
  static std::string GetDefaultResourcePath();
  // Both end with '/'.
  static std::string GetResourcePath();
  static std::string GetThemePath();
  // A file name of a skin or image: absolute names stay; others are looked up below
  // `folder` (when given) and then below the theme folder.
  static std::string ResolvePath(const std::string& name, const std::string& folder = "");

  static UiColor GetTextColor(const std::wstring& name);
  static void AddTextColor(const std::wstring& name, UiColor color);
  static std::wstring GetClassAttributes(const std::wstring& name);
  static void AddClass(const std::wstring& name, const std::wstring& attribute_list);
  static FontInfo GetFont(const std::wstring& id);
  static void AddFont(const std::wstring& id, const FontInfo& font, bool is_default);

  // 1.0 = 100 %. Sizes written by skins and programs are multiplied by it.
  static double GetDisplayScale();
  static void SetDisplayScale(double scale);
  static UiRect GetWorkArea();
  // The mouse pointer's screen position; SetCursorPos moves it (tests, drivers).
  static UiPoint GetCursorPos();
  static void SetCursorPos(UiPoint point);
  static UiSize MeasureText(const std::wstring& text, const std::wstring& font_id, int max_width);
  static ViewBackend& GetBackend();

  // Called for each window that has a class name once it is created, and with
  // `created` false when it is destroyed. This is where the cross-process window message
  // listener of a window class is started (the OS layer's listener, wired by the program).
  using WindowClassHook = std::function<void(Window& window, bool created)>;
  static void SetWindowClassHook(WindowClassHook hook);
  static void NotifyWindowClass(Window& window, bool created);
};

}  // namespace ui
