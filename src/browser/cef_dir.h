#pragma once
// The engine folder check of the start-up (target browser_cef_dir). The program runs it
// before anything of the engine is loaded, so it needs no engine: the engine and the
// browser side come later, from a module loaded on first need.

#include <string>

namespace ui_comp {

// Ends the process (code 0) with the message "请解压Cef.rar压缩包" when the engine
// folder "cef/" beside the program is missing; otherwise puts it in front of PATH.
// Runs before the first engine call.
void AddCefDirToPath();
// The engine folder below `program_dir` (ending in "/"), when it is a folder; empty
// otherwise.
std::string FindCefDir(const std::string& program_dir);
// "<cef_dir>:<old PATH>" (just the folder when there was no PATH).
std::string PathWithCefDir(const std::string& cef_dir, const char* old_path);

}  // namespace ui_comp
