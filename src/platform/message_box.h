#pragma once

#include <string>

namespace platform {

// A modal message with one OK button, for use before the UI kit runs: a GTK dialog
// when a display can be opened, else "caption: text" on standard error. Returns
// when the user has closed it.
void ShowMessageBox(const std::string& caption, const std::string& text);

}  // namespace platform
