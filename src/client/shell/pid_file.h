#pragma once

#include <string>

// The single-instance rule: "kelvora.pid" beside the program holds the running client's
// process id in decimal followed by one line feed.

// True when the pid file names a running process (other than this one) whose program
// file is the client's.
bool CheckRunningInstance();
bool CheckRunningInstance(const std::string& pid_file_path);

enum class PidFileWriteResult { kWritten, kAccessDenied, kFailed };

// Replaces the pid file with this process's id; no message.
PidFileWriteResult WritePidFileAt(const std::string& pid_file_path);

// WritePidFileAt for the pid file beside the program; on failure shows the
// "错误" box with the text for the cause. True when the file now holds our id.
bool WritePidFile();
