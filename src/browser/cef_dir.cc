/*
 * Checks at start-up for the folder "cef" beside the executable. When it is absent, it shows a
 * message box and exits; otherwise it puts that folder in front of PATH.
 */
#include "browser/cef_dir.h"

#include <cstdlib>

#include "platform/message_box.h"
#include "platform/paths.h"

namespace ui_comp {

std::string FindCefDir(const std::string& program_dir) {
  // program_dir is joined without a separator, so it must end with one.
  const std::string cef_dir = program_dir + "cef";
  return platform::DirectoryExists(cef_dir) ? cef_dir : std::string();
}

std::string PathWithCefDir(const std::string& cef_dir, const char* old_path) {
  // A null or empty PATH yields the folder alone, with no trailing ':'.
  if (!old_path || !*old_path) return cef_dir;
  return cef_dir + ":" + old_path;
}

void AddCefDirToPath() {
  const std::string cef_dir = FindCefDir(platform::ExecutableDirectory());
  if (cef_dir.empty()) {
    platform::ShowMessageBox("提示", "请解压Cef.rar压缩包");
    std::exit(0);
  }
  setenv("PATH", PathWithCefDir(cef_dir, std::getenv("PATH")).c_str(), 1);
}

}  // namespace ui_comp
