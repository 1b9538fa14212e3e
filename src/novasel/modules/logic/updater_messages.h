// Messages the updater's worker code posts to its window, and the poster it posts
// them through.
#pragma once

#include <cstdint>
#include <functional>

namespace novasel {

constexpr unsigned kWindowMessageUser = 0x400;
// wParam: bytes received so far; lParam: Content-Length (0 when absent).
constexpr unsigned WM_DOWNLOAD_PROGRESS = kWindowMessageUser + 100;
// wParam: result code in the low 16 bits, the download's kind in the high 16 bits;
// lParam: the CInetFile (identity only; read its fields after this message).
constexpr unsigned WM_DOWNLOAD_END = kWindowMessageUser + 101;
// wParam: index of the entry just extracted, or the entry count in the final call;
// lParam: the entry count.
constexpr unsigned WM_UNZIP_PROGRESS = kWindowMessageUser + 201;

// Posts one message to the window (it must not wait for the window). Called on the
// thread of the sender: the download thread for the download messages.
using MessagePoster = std::function<void(unsigned message, uint64_t wParam, int64_t lParam)>;

constexpr uint64_t MakeEndParam(int result, int kind) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(kind)) << 16) |
         static_cast<uint16_t>(result);
}

}  // namespace novasel
