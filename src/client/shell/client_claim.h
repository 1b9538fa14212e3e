#pragma once

#include <memory>
#include <string>

#include "platform/unique_fd.h"

// The claim to be the running client of an installation: an flock on kClientClaimName
// beside the program, taken once per start and held until the process ends, so that of
// starts that race (several at one moment, or waking together when an update lets go of
// the installation) exactly one becomes the client. The lock file names the holder's
// process id. Opened close-on-exec: web processes and the updater never hold it, and a
// start that begins again from the installed program (exec) lets it go and claims anew.
// The pid file stays as the start-up rules write it; the claim only makes its check
// atomic. Main thread, before anything of the client runs.
constexpr char kClientClaimName[] = ".kelvora-client.lock";

class ClientClaim {
 public:
  enum class Outcome {
    kClaimed,      // this start is the client
    kTaken,        // another client of the installation holds it
    kUnavailable,  // the lock file cannot be opened (an installation that cannot be written)
  };

  // Claims the installation in `directory` (ending in "/"). A start made by the client
  // that holds the claim (its "start again" after a log-out, made while it closes) waits
  // until that client has ended.
  static std::unique_ptr<ClientClaim> Take(const std::string& directory, Outcome& outcome);

  ClientClaim(const ClientClaim&) = delete;
  ClientClaim& operator=(const ClientClaim&) = delete;

 private:
  explicit ClientClaim(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  platform::UniqueFd fd_;
};
