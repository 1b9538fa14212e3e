#pragma once

#include <string>

namespace platform {

// The one place that turns a program name into the names of its files, so no
// platform suffix is scattered through the code: "Novasel" -> "Novasel",
// "Novasel.new" (a new copy waiting to be put in place), "Novasel.updating"
// (a copy left by an interrupted hand-off).
std::string ProgramFileName(const std::string& program);
std::string ProgramNewCopyFileName(const std::string& program);
std::string ProgramUpdatingFileName(const std::string& program);

}  // namespace platform
