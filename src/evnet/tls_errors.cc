/*
 * Turns OpenSSL's queued errors into one log string.
 */
#include "evnet/tls_errors.h"

#include <openssl/err.h>

namespace evnet {
namespace internal {

std::string DrainTlsErrors() {
  std::string text;
  unsigned long code;
  while ((code = ERR_get_error()) != 0) {
    char buf[256];
    // Each message is cut to fit the 256-byte buffer.
    ERR_error_string_n(code, buf, sizeof(buf));
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

}  // namespace internal
}  // namespace evnet
