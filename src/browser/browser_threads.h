#pragma once
// The kit thread identifiers of the program (kelvora): the browser component posts to
// them and the client registers its main thread under both; they name the same thread.
// The client's code names them through client_constants.h.

namespace ui_comp {

inline constexpr int kThreadUI = 0;
inline constexpr int kThreadUIAlias = 1;

}  // namespace ui_comp
