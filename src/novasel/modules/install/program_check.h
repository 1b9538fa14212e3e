// Whether a file can stand in for one of the installation's programs (or libraries): a
// whole x86-64 ELF executable (or shared library) of this system. A truncated download, a copy cut short by a crash or
// a program of another machine is refused before it replaces a program that works.
#pragma once

#include <string>

namespace novasel {

// True when `path` is a regular, executable file whose ELF header is for this system
// (64-bit, little-endian, x86-64, an executable or position-independent executable),
// whose program headers, segments and section headers all lie inside the file, and
// whose interpreter, when it names one, exists. Otherwise false with `why`.
bool CheckRunnableProgram(const std::string& path, std::string& why);

// The same for a shared library of this system (ET_DYN; no executable bit needed): the
// dynamic loader maps its segments as the headers say, and one that is cut off kills
// the process that loads it (SIGBUS) instead of failing the load.
bool CheckLoadableLibrary(const std::string& path, std::string& why);

}  // namespace novasel
