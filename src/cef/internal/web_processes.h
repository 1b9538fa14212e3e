#pragma once
// The engine's web processes, and which view shows which. Each web process names itself to
// the UI process (a random name and its start time, cef/protocol PageProcess); this owner
// finds it once, among the program's descendants that run WebKit's web process, by the start
// it told, and keeps it while it runs. A view shows the process that last named itself for
// the view's page; a process that no view shows holds pages nobody sees (WebKit's
// back/forward cache, a page being left). The memory watch, the page probe and the views ask
// it; nobody else reads /proc for them. WebKit's network process is found here too.
// Made and used on the engine's UI thread only.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cef/internal/thread_check.h"
#include "platform/process_reader.h"

namespace cef_internal {

class WebProcesses {
 public:
  struct Process {
    pid_t pid = 0;  // 0: none
    uint64_t started_ticks = 0;
  };

  // The processes below `root` (the program itself), as `reader` tells them.
  WebProcesses(const platform::ProcessReader& reader, pid_t root);
  WebProcesses(const WebProcesses&) = delete;
  WebProcesses& operator=(const WebProcesses&) = delete;

  // Process `name` told that it started at `started_ticks`: found, unless known already;
  // its id, 0 unless exactly one process below the root runs WebKit's web process and started
  // then (two started in the same tick are not told apart).
  pid_t Find(const std::string& name, uint64_t started_ticks);
  // Process `name` told view `view` that it runs its page (`web_app`: a page of the web
  // application): found as by Find, and from now on the one process the view shows.
  pid_t Shows(int view, const std::string& name, uint64_t started_ticks, bool web_app);
  // View `view` shows no known process's page (its new page has not named its process yet,
  // its process ended, it closed).
  void ShowsNone(int view);
  // Process `name` has ended: it is forgotten, and its views show nothing.
  void Forget(const std::string& name);

  // The process named `name`; pid 0 when it is not known.
  Process Get(const std::string& name) const;
  // The names of the processes known.
  std::vector<std::string> Names() const;
  // The views that show a page of process `name`.
  std::vector<int> ViewsOf(const std::string& name) const;
  bool Shown(const std::string& name) const { return !ViewsOf(name).empty(); }
  // A view shows a page of the web application from process `name`.
  bool ShowsWebApp(const std::string& name) const;
  // The process view `view` shows; 0 when none is known.
  pid_t PidOfView(int view) const;
  // A view shows a page of the process `pid`.
  bool ShowsPagesOf(pid_t pid) const;

  // Every process below the root that runs WebKit's web process now, known or not.
  std::vector<pid_t> Running() const;
  // WebKit's network process below the root: the one found before while it runs, else
  // looked for again; pid 0 when there is none.
  Process NetworkProcess();

  const platform::ProcessReader& reader() const { return reader_; }

 private:
  struct Known {
    Process process;
    std::map<int, bool> views;  // the views that show it, and whether with a page of the web application
  };

  // The process runs still (its id was not given to another since).
  bool Runs(const Process& process) const;
  // Known processes that no view shows and that have ended are forgotten.
  void ForgetEnded();

  ThreadChecker thread_checker_;
  const platform::ProcessReader& reader_;
  const pid_t root_;
  std::map<std::string, Known> known_;  // by name
  std::map<int, std::string> shown_by_;  // view -> the process it shows
  Process network_;
};

}  // namespace cef_internal
