/*
 * Turns a program name into its file names; both suffixed names build on ProgramFileName, so
 * changing it changes all three.
 */
#include "platform/program_files.h"

namespace platform {

std::string ProgramFileName(const std::string& program) { return program; }

std::string ProgramNewCopyFileName(const std::string& program) { return ProgramFileName(program) + ".new"; }

std::string ProgramUpdatingFileName(const std::string& program) { return ProgramFileName(program) + ".updating"; }

}  // namespace platform
