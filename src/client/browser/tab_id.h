#pragma once

#include <chrono>
#include <string>

// A tab's id: milliseconds since 1 January 1601 UTC (the file-time epoch) at the moment
// the tab is asked for, in decimal. It names the tab's header item, its box and its
// entry in the tab index. Two requests within one millisecond get the same id, and the
// second tab is refused.
std::string NewTabId();
std::string TabIdAt(std::chrono::system_clock::time_point when);
