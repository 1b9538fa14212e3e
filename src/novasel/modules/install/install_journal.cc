#include "novasel/modules/install/install_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/durable_file.h"
#include "platform/fd_io.h"

namespace novasel {
namespace {

constexpr size_t kMaxRecordLength = 64 * 1024;

// Arguments are paths from a package: anything but plain printable text is escaped so
// a name can neither split a record nor forge one.
std::string Escape(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c <= ' ' || c == '%' || c >= 0x7f) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out.empty() ? "%" : out;  // a lone "%" stands for the empty text
}

bool Unescape(const std::string& text, std::string& out) {
  out.clear();
  if (text == "%") return true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    unsigned value = 0;
    if (std::sscanf(text.c_str() + i + 1, "%2X", &value) != 1) return false;
    out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

uint32_t Checksum(const std::string& body) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                                     static_cast<uInt>(body.size())));
}

std::string Format(const JournalRecord& record) {
  std::string body = Escape(record.word);
  for (const std::string& arg : record.args) body += " " + Escape(arg);
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08x", Checksum(body));
  return std::string(sum) + " " + body + "\n";
}

bool Parse(const std::string& line, JournalRecord& record) {
  if (line.size() < 10 || line[8] != ' ') return false;
  const std::string body = line.substr(9);
  unsigned sum = 0;
  if (std::sscanf(line.c_str(), "%8x", &sum) != 1 || sum != Checksum(body)) return false;
  std::istringstream words(body);
  std::string word;
  std::string text;
  record = {};
  bool first = true;
  while (words >> word) {
    if (!Unescape(word, text)) return false;
    if (first) {
      record.word = text;
      first = false;
    } else {
      record.args.push_back(text);
    }
  }
  return !first;
}

}  // namespace

std::string InstallJournal::TemporaryPath(const std::string& path) { return path + ".new"; }

std::unique_ptr<InstallJournal> InstallJournal::Create(const std::string& path,
                                                       const std::vector<JournalRecord>& records) {
  // Only one installer works on an installation at a time (the install lock), so the
  // temporary name is fixed; what an earlier kill left there is written over.
  const std::string temporary = TemporaryPath(path);
  platform::UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return nullptr;
  std::unique_ptr<InstallJournal> journal(new InstallJournal(std::move(fd)));
  // The descriptor stays the journal's after the rename: later records append to it.
  if (journal->Write(records) && platform::ReplaceDurably(temporary, path)) return journal;
  const int error = errno;
  ::unlink(temporary.c_str());
  errno = error;
  return nullptr;
}

std::unique_ptr<InstallJournal> InstallJournal::Open(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return nullptr;
  bool whole = false;
  uint64_t intact = 0;
  Read(path, &whole, &intact);
  if (!whole && (::ftruncate(fd.get(), static_cast<off_t>(intact)) != 0 || ::fdatasync(fd.get()) != 0)) return nullptr;
  return std::unique_ptr<InstallJournal>(new InstallJournal(std::move(fd)));
}

bool InstallJournal::Write(const std::vector<JournalRecord>& records) {
  std::string text;
  for (const JournalRecord& record : records) text += Format(record);
  return platform::WriteAll(fd_.get(), text.data(), text.size()) && ::fdatasync(fd_.get()) == 0;
}

bool InstallJournal::Append(const JournalRecord& record) { return Write({record}); }

std::vector<JournalRecord> InstallJournal::Read(const std::string& path, bool* whole, uint64_t* intactBytes) {
  std::vector<JournalRecord> records;
  if (whole) *whole = false;
  if (intactBytes) *intactBytes = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return records;
  // A record holds at most two escaped paths: a longer line is damage, and is never
  // read into memory whole.
  std::vector<char> line(kMaxRecordLength + 1);
  for (;;) {
    in.getline(line.data(), static_cast<std::streamsize>(line.size()));
    if (in.eof() && in.gcount() == 0) break;  // the end, right after a whole line
    // A line without its line feed was torn; one that fills the buffer is overlong.
    if (in.eof() || in.fail()) return records;
    JournalRecord record;
    if (!Parse(std::string(line.data(), static_cast<size_t>(in.gcount() - 1)), record)) return records;
    records.push_back(std::move(record));
    if (intactBytes) *intactBytes += static_cast<uint64_t>(in.gcount());
  }
  if (whole) *whole = true;
  return records;
}

}  // namespace novasel
