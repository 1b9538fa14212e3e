#pragma once
// Kit thread identifiers the browser component posts to. The client registers its main
// thread under both; they name the same thread.

namespace ui_comp {

inline constexpr int kThreadUI = 0;
inline constexpr int kThreadUIAlias = 1;

}  // namespace ui_comp
