#pragma once
// Lock files that name their holder: an flock, released however the holder ends, on a file
// whose text is the holding process's id, so that one who finds it taken can tell who holds
// it (its own parent, say, which it must not wait for as for a stranger).

#include <sys/types.h>

namespace platform {

// flock(2) on `fd`, again when a signal cuts it short.
bool LockFile(int fd, int operation);

// The process id the file names; 0 when it names none.
pid_t ReadLockHolder(int fd);

// Names this process in the file, in place of what it said; false when that fails.
bool NameLockHolder(int fd);

}  // namespace platform
