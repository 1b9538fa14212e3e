/*
 * Decides whether a file is a complete x86-64 ELF program or shared library of this system before
 * it may replace one of the installation's. CheckWholeElfFile does the work for both public
 * checks, which differ only in the ElfKind they pass. It opens the file without following a
 * symbolic link, checks its type and mode, and reads the ELF header through ReadAt. It then checks
 * that the program and section header tables and every segment lie inside the file, and that a
 * named interpreter exists. Each refusal goes through Refuse, which sets `why` and returns false,
 * so a check ends in one statement.
 */
#include "novasel/modules/install/program_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/unique_fd.h"

namespace novasel {
namespace {

bool Refuse(std::string& why, const std::string& text) {
  why = text;
  return false;
}

// Reads exactly `size` bytes at `offset`, looping over short reads and retrying on EINTR. A read
// that returns 0 before all bytes arrive (end of file) fails the whole read.
bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// Whether [offset, offset + size) lies inside a file of `fileSize` bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
  // Written as a subtraction rather than offset + size, so huge header values cannot wrap around:
  // offset 2^64 - 8 with size 16 would sum to 8, but here it fails the first test.
  return offset <= fileSize && size <= fileSize - offset;
}

enum class ElfKind { kProgram, kLibrary };

bool CheckWholeElfFile(const std::string& path, ElfKind kind, std::string& why) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0) return Refuse(why, std::string("cannot open it: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Refuse(why, "not a regular file");
  // 0100 is the owner's execute bit; a library needs none.
  if (kind == ElfKind::kProgram && (info.st_mode & 0100) == 0) return Refuse(why, "not executable");
  const auto fileSize = static_cast<uint64_t>(info.st_size);

  Elf64_Ehdr header {};
  if (fileSize < sizeof header || !ReadAt(fd.get(), &header, sizeof header, 0)) return Refuse(why, "shorter than an ELF header");
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return Refuse(why, "not an ELF file");
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_ident[EI_VERSION] != EV_CURRENT || header.e_machine != EM_X86_64) {
    return Refuse(why, "an ELF file for another kind of machine");
  }
  if (kind == ElfKind::kProgram && header.e_type != ET_EXEC && header.e_type != ET_DYN) {
    return Refuse(why, "an ELF file that is no program");
  }
  if (kind == ElfKind::kLibrary && header.e_type != ET_DYN) return Refuse(why, "an ELF file that is no shared library");
  // The table holds at most 65535 entries of 56 bytes, so the 64-bit product cannot overflow.
  if (header.e_phnum == 0 || header.e_phentsize != sizeof(Elf64_Phdr) ||
      !Inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), fileSize)) {
    return Refuse(why, "its program headers are missing or cut off");
  }
  // Section headers come last in a linked program: a copy cut short loses them first.
  if (header.e_shnum != 0 && (header.e_shentsize != sizeof(Elf64_Shdr) ||
                              !Inside(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), fileSize))) {
    return Refuse(why, "its section headers are cut off");
  }

  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!ReadAt(fd.get(), segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff)) {
    return Refuse(why, "its program headers cannot be read");
  }
  bool loadable = false;
  for (const Elf64_Phdr& segment : segments) {
    if (!Inside(segment.p_offset, segment.p_filesz, fileSize)) return Refuse(why, "a segment lies past its end");
    if (segment.p_type == PT_LOAD) loadable = true;
    if (segment.p_type != PT_INTERP) continue;
    // The name must hold at least one character and its terminating NUL, and its last byte must be
    // NUL. It is cut at its first NUL, so an all-NUL name ends up empty and is refused. stat
    // follows links, so a link to a regular file passes.
    if (segment.p_filesz < 2 || segment.p_filesz > PATH_MAX) return Refuse(why, "its interpreter name is malformed");
    std::string interpreter(segment.p_filesz, '\0');
    if (!ReadAt(fd.get(), interpreter.data(), interpreter.size(), segment.p_offset) || interpreter.back() != '\0') {
      return Refuse(why, "its interpreter name is malformed");
    }
    interpreter.resize(std::strlen(interpreter.c_str()));
    struct stat interpreterInfo {};
    if (interpreter.empty() || ::stat(interpreter.c_str(), &interpreterInfo) != 0 || !S_ISREG(interpreterInfo.st_mode)) {
      return Refuse(why, "its interpreter " + interpreter + " is not on this system");
    }
  }
  if (!loadable) return Refuse(why, "it has nothing to load");
  return true;
}

}  // namespace

bool CheckRunnableProgram(const std::string& path, std::string& why) {
  return CheckWholeElfFile(path, ElfKind::kProgram, why);
}

bool CheckLoadableLibrary(const std::string& path, std::string& why) {
  return CheckWholeElfFile(path, ElfKind::kLibrary, why);
}

}  // namespace novasel
