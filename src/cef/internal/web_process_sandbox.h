#pragma once
// The web processes' sandbox: WebKitGTK confines them with bubblewrap (namespaces and a
// seccomp filter) when asked to. Many containers cannot create namespaces, and a web
// process that cannot start shows no page at all, so the sandbox is asked for only where
// a trial run of bubblewrap shows that it works. UI thread, at engine start.

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <vector>

namespace cef_internal {

struct SandboxProbe {
  bool works = false;
  std::string program;  // the bwrap that was tried; empty when none is on PATH
  std::string reason;   // why it does not work
};

// Runs `bwrap` as found on PATH once, with the namespaces the web processes' sandbox
// needs, around a program that does nothing. A run that has not ended by `limit` counts
// as not working. Blocks for that one short child process.
SandboxProbe ProbeBubblewrap(std::chrono::milliseconds limit = std::chrono::seconds(5));

// When the probe found a working bubblewrap: turns the sandbox of `context` on with each
// of `readable` (folders the web processes read from, e.g. the extension's) bound
// read-only inside it. Otherwise leaves the web processes as they are. Logs one line
// either way and answers whether the sandbox is on. Must run before the context starts
// its first web process.
bool ConfigureWebProcessSandbox(WebKitWebContext* context, const SandboxProbe& probe,
                                const std::vector<std::string>& readable);

}  // namespace cef_internal
