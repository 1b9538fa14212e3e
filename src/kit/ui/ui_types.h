// Plain types of the UI kit: window-message numbers and parameters (the numbers the
// programs exchange, e.g. WM_USER + 100 from a download thread), geometry and colours.
#pragma once

#include <cstdint>

namespace ui {

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Window messages the kit itself sends to HandleMessage.
constexpr UINT WM_SIZE = 0x0005;       // wParam: SIZE_*; lParam: width | height << 16
constexpr UINT WM_SETFOCUS = 0x0007;   // the window got the keyboard focus
constexpr UINT WM_KILLFOCUS = 0x0008;  // ... lost it
constexpr UINT WM_CLOSE = 0x0010;   // wParam: the close code given to Close()
constexpr UINT WM_SHOWWINDOW = 0x0018;  // wParam 1: about to show, 0: to hide (on a change only)
constexpr UINT WM_TIMER = 0x0113;   // wParam: the timer id given to SetTimer()
constexpr UINT WM_USER = 0x0400;    // first number free for the programs

// Keyboard messages: wParam is the virtual key (kit/ui/keyboard.h), for WM_CHAR the
// character; lParam holds the modifier keys held (kKeyState* flags). A handler that does
// not pass a key on to the base HandleMessage keeps it from the focused widget.
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;

// wParam of WM_SIZE.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// Mouse messages; a tray icon posts them in lParam of its callback message.
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_MOUSELEAVE = 0x02A3;

// Close codes.
constexpr UINT kCloseBySystem = 0;  // the window manager's close (title bar, Alt+F4)
constexpr UINT IDOK = 1;
constexpr UINT IDCANCEL = 2;

// ARGB, 0xAARRGGBB; 0 means "not set".
using UiColor = uint32_t;

struct UiPoint {
  int x = 0;
  int y = 0;
};

struct UiSize {
  int cx = 0;
  int cy = 0;
};

struct UiRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(UiPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const UiRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

}  // namespace ui
