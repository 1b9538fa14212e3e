// The installation's journal on disk: one record per line, each written and synced
// before the step it announces, so whoever starts next (the updater or the client) can
// tell how far an interrupted installation got. A record is "<crc32> <word> <args...>"
// with escaped arguments; a torn or damaged line and everything after it is ignored.
// The journal appears under its name only whole: its first records are written to a
// temporary file beside it, synced, and renamed into place with the folder synced, so a
// kill or a power cut during its creation leaves no journal rather than a torn one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace novasel {

struct JournalRecord {
  std::string word;
  std::vector<std::string> args;
  bool operator==(const JournalRecord& other) const { return word == other.word && args == other.args; }
};

class InstallJournal {
 public:
  // Creates the journal afresh with `records`: written and synced under TemporaryPath,
  // then renamed over `path` with its folder synced. nullptr (errno set) when it cannot
  // be written; the temporary file is then removed.
  static std::unique_ptr<InstallJournal> Create(const std::string& path,
                                                const std::vector<JournalRecord>& records);
  // Continues an existing journal (a repair appends to it); nullptr when missing. A torn
  // or damaged tail is cut off first, so what is appended is read back.
  static std::unique_ptr<InstallJournal> Open(const std::string& path);
  // Every intact record up to the first damaged one, in order; empty when the file is
  // missing. `whole` (when given) tells whether every byte of the file belongs to an
  // intact record: nothing torn, damaged or overlong; `intactBytes` how many bytes the
  // intact records take.
  static std::vector<JournalRecord> Read(const std::string& path, bool* whole = nullptr,
                                         uint64_t* intactBytes = nullptr);

  // Where Create writes the journal before it renames it into place: a file of its own
  // that whoever clears the download removes too.
  static std::string TemporaryPath(const std::string& path);

  // Appends and syncs; false (errno set) when the record is not durably on disk.
  bool Append(const JournalRecord& record);

 private:
  explicit InstallJournal(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  bool Write(const std::vector<JournalRecord>& records);

  platform::UniqueFd fd_;
};

}  // namespace novasel
