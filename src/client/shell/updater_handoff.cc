#include "client/shell/updater_handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/core/client_constants.h"
#include "novasel/modules/install/install_journal.h"
#include "novasel/modules/install/install_transaction.h"
#include "novasel/modules/install/program_check.h"
#include "platform/fd_io.h"
#include "platform/message_box.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "platform/program_files.h"
#include "platform/unique_fd.h"
#include "publib/common/utility/client_logger.h"

namespace {

// Copies `source` into the open `target`, with the source's permission bits.
bool CopyInto(int source, int target) {
  struct stat info {};
  if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    const ssize_t count = ::read(source, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) break;
    if (!platform::WriteAll(target, chunk.data(), static_cast<size_t>(count))) return false;
  }
  return ::fchmod(target, info.st_mode & 07777) == 0 && ::fsync(target) == 0;
}

}  // namespace

UpdaterHandoff HandOffNewUpdater(const std::string& directory) {
  const std::string waiting = directory + platform::ProgramNewCopyFileName(kUpdaterProgram);
  const std::string program = directory + platform::ProgramFileName(kUpdaterProgram);
  novasel::RemoveHandoffLeftovers(novasel::InstallLayout(directory));
  if (!platform::FileExists(waiting)) return UpdaterHandoff::kNothingWaiting;
  // A copy cut short (a crash while it was written, a full disk) would take the place of
  // an updater that works, and nothing could update the installation any more.
  std::string why;
  if (!novasel::CheckRunnableProgram(waiting, why)) {
    KLOG_ERROR("the new updater copy {} is refused ({}); the current updater stays", waiting, why);
    ::unlink(waiting.c_str());
    return UpdaterHandoff::kRefused;
  }

  platform::UniqueFd source(::open(waiting.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source) return UpdaterHandoff::kFailed;
  std::string temporary = directory + novasel::HandoffTemporaryPrefix() + "XXXXXX";
  platform::UniqueFd target(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!target) return UpdaterHandoff::kFailed;
  const bool copied = CopyInto(source.get(), target.get());
  target.reset();
  if (!copied || ::rename(temporary.c_str(), program.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return UpdaterHandoff::kFailed;
  }
  novasel::SyncParentFolder(program);
  ::unlink(waiting.c_str());
  return UpdaterHandoff::kReplaced;
}

void FinishInterruptedUpdate(const std::string& directory) {
  const novasel::InstallLayout layout(directory);
  // While an updater runs, its download folder is its work in progress; otherwise
  // anything left there is an earlier run's and goes. Holding the updater's name keeps
  // one from starting while this clears.
  auto noUpdater = platform::NamedMutex::TryAcquire(novasel::kUpdaterMutexName);
  const novasel::RepairResult repaired = novasel::RepairInstallation(layout, noUpdater != nullptr, 0);
  noUpdater.reset();
  if (repaired.outcome == novasel::RepairResult::Outcome::kBusy) {
    KLOG_WARN("the updater is installing; the client starts without waiting for it");
    return;
  }
  if (repaired.outcome == novasel::RepairResult::Outcome::kKept) {
    platform::ShowMessageBox("提示", novasel::kRepairKeptText);
    return;
  }
  if (!repaired.clientReplaced) return;
  const std::string program = layout.clientProgram();
  KLOG_INFO("the completed update brought a new client program; starting it");
  char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  ::execv(program.c_str(), arguments);
  KLOG_ERROR("cannot start the new client program: {}", std::strerror(errno));
}
