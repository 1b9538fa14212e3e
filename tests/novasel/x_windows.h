// What the X server and its window manager say about windows, for the program tests.
#pragma once

#include <vector>

namespace novasel_test {

// The windows the window manager lists, bottom to top (_NET_CLIENT_LIST_STACKING).
std::vector<unsigned long> ManagedWindows();

}  // namespace novasel_test
