#pragma once
// Descriptors that stay in their process: a child process the web engine or a library
// starts from any thread gets every descriptor that is not close-on-exec, and holds the
// file, lock, pipe or socket behind it open for as long as it lives.

namespace platform {

// Marks `fd` close-on-exec, for a descriptor a library opened without it; false on error.
bool SetCloseOnExec(int fd);

// Marks every descriptor above standard error close-on-exec: those the process inherited
// are not meant for the processes it starts. Main thread, at start.
void SetCloseOnExecAboveStandardError();

}  // namespace platform
