#pragma once

#include <chrono>

#include "browser/browser_threads.h"

// Names and numbers the client's start-up shares with its windows and worker threads.

// Kit thread ids of the UI thread (the process's main thread); both name it. Defined by
// the browser component, which posts to them; the client registers them.
using ui_comp::kThreadUI;
using ui_comp::kThreadUIAlias;

// Window message a second client sends to bring the running client's window forward
// (WM_USER + 1003; both parameters 0).
constexpr unsigned kActivateMessage = 2027;

// Program names (see platform/program_files.h for their file names).
constexpr char kClientProgram[] = "kelvora";
constexpr char kUpdaterProgram[] = "Novasel";

constexpr char kPidFileName[] = "kelvora.pid";

// Window classes a second client addresses, in the order it tries them.
constexpr char kLoginFormClass[] = "LoginForm";
constexpr char kMainFormClass[] = "MultiBrowserForm";

// How long a second client waits for the running client's window to take the message.
constexpr std::chrono::milliseconds kActivateTimeout{3000};
