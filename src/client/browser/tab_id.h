#pragma once

#include <chrono>
#include <string>

// A tab's id: milliseconds since 1 January 1601 UTC (the file-time epoch) at the moment
// the tab is asked for, in decimal (a tab asked for in the same millisecond as the one
// before takes the next millisecond, so every request gets an id of its own). It names
// the tab's header item, its box and its entry in the tab index. The tab's code keys on
// this text only; the header item and the
// box also carry it as their kit name (TabControlName), the kit's names being wide text.
using TabId = std::string;

TabId NewTabId();
TabId TabIdAt(std::chrono::system_clock::time_point when);
// The kit name of the tab's header item and box.
std::wstring TabControlName(const TabId& id);
