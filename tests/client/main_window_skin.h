#pragma once
// Where the main window's controls are, from its skin (multi_browser.xml, tab_item.xml) at a
// display scale of 1: the window keeps its skin size (1200 x 760) on the tests' screens.
// For the tests that click it through real X input, relative to the window's top-left corner.

namespace client_test::main_window_skin {

constexpr int kWidth = 1200;
constexpr int kContentTop = 40 + 38 + 1;  // the caption, the navigation bar and a line
constexpr int kCaptionMiddle = 23;        // a header's vertical middle (6 px margin, 34 px high)
// The caption's buttons from the right: the window buttons 44 + 44 + 40, a gap of 8, "☰" 40,
// "账户" 64, "帮助" 52.
constexpr int kHelpX = kWidth - 1 - 44 - 44 - 40 - 8 - 40 - 64 - 26;  // the middle of "帮助"
constexpr int kStripLeft = 1 + 96;                                     // the window border, the "Kelvora" label
constexpr int kHomeHeaderX = kStripLeft + 21;
constexpr int kHomeOuter = 42 + 2;  // the home header and its right margin
constexpr int kTabOuter = 190 + 2;  // a header at its full width, and its margin
// The navigation bar under the caption: 32 px buttons 4 px apart after a padding of 10.
constexpr int kNavigationMiddle = 40 + 4 + 15;
constexpr int kBackX = 10 + 16;
constexpr int kForwardX = kBackX + 36;
constexpr int kReloadX = kForwardX + 36;

}  // namespace client_test::main_window_skin
