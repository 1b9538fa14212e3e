/*
 * Backs the single-instance rule with the pid file. The check reads a leading decimal id and asks
 * whether that process runs the client's program. The writer replaces the file with this process's
 * id, and WritePidFile turns each failure into a message box.
 */
#include "client/shell/pid_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "client/core/client_constants.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/unique_fd.h"

namespace {

std::string PidFilePath() { return platform::ExecutableDirectory() + kPidFileName; }

}  // namespace

bool CheckRunningInstance() { return CheckRunningInstance(PidFilePath()); }

bool CheckRunningInstance(const std::string& pid_file_path) {
  std::ifstream file(pid_file_path, std::ios::binary);
  if (!file) return false;
  long long pid = 0;
  // A file that is empty or does not start with a number counts as no record, as pid 0.
  if (!(file >> pid)) pid = 0;
  // Our own id in a stale file (ids are reused after a restart) is not another client.
  if (pid <= 0 || pid == static_cast<long long>(::getpid())) return false;
  return platform::IsProcessOfProgram(static_cast<pid_t>(pid), kClientProgram);
}

PidFileWriteResult WritePidFileAt(const std::string& pid_file_path) {
  ::unlink(pid_file_path.c_str());
  platform::UniqueFd fd(::open(pid_file_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) {
    const int error = errno;
    // Permission and read-only errors get their own result, so WritePidFile can show the box about
    // write access.
    return error == EACCES || error == EPERM || error == EROFS ? PidFileWriteResult::kAccessDenied
                                                               : PidFileWriteResult::kFailed;
  }
  const std::string text = std::to_string(::getpid()) + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = ::write(fd.get(), text.data() + done, text.size() - done);
    // An interrupted write is retried, and a short write goes on from where it stopped; zero or
    // any other error fails.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return PidFileWriteResult::kFailed;
    done += static_cast<size_t>(count);
  }
  return PidFileWriteResult::kWritten;
}

bool WritePidFile() {
  switch (WritePidFileAt(PidFilePath())) {
    case PidFileWriteResult::kWritten:
      return true;
    case PidFileWriteResult::kAccessDenied:
      platform::ShowMessageBox("错误", "没有文件写入权限，请联系系统管理员更换安装目录（比如D盘）后重试！");
      return false;
    case PidFileWriteResult::kFailed:
      break;
  }
  platform::ShowMessageBox("错误", "未知错误，请退出后重试！");
  return false;
}
