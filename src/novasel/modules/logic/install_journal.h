// File-system steps of the installation, each recorded with its undo, so a failed
// installation can be put back as it was. Links are moved as links, never followed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace novasel {

class InstallJournal {
 public:
  // `holdingDir` keeps entries that a step displaces; it must be on the same file
  // system as the installation (the backup folder's hidden sub-folder).
  explicit InstallJournal(std::string holdingDir);

  // Renames src to dst; an existing non-folder dst is first moved to the holding
  // folder. A folder at dst fails the step.
  bool Move(const std::string& src, const std::string& dst);
  // Copies the regular file src (not a link) to dst with its permission bits.
  bool Copy(const std::string& src, const std::string& dst);
  // Creates dst as a folder unless a real folder is there already.
  bool MakeDir(const std::string& dst);
  // Removes the now empty folder src.
  bool RemoveEmptyDir(const std::string& src);

  // Undoes every recorded step, newest first. False when some undo failed.
  bool Rollback();
  // Forgets the steps and drops the displaced entries.
  void Commit();

  const std::string& lastError() const { return lastError_; }

 private:
  bool Fail(const std::string& what, const std::string& path);
  bool Displace(const std::string& dst);

  std::string holdingDir_;
  int held_ = 0;
  std::vector<std::function<bool()>> undo_;
  std::string lastError_;
};

}  // namespace novasel
