// Byte helpers for protocol tests: bytes written as spaced hex ("08 01 A2 01 00").
#pragma once

#include <google/protobuf/message_lite.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace quorlin_test {

inline std::string bytes(const std::string& hex) {
  std::istringstream in(hex);
  std::string out;
  unsigned value = 0;
  while (in >> std::hex >> value) out.push_back(static_cast<char>(value));
  return out;
}

inline std::string hex(const std::string& data) {
  std::string out;
  char digits[4];
  for (unsigned char c : data) {
    std::snprintf(digits, sizeof digits, out.empty() ? "%02X" : " %02X", c);
    out += digits;
  }
  return out;
}

// Encodes as the library does: size first, then into a buffer of exactly that size. The
// partial form, because encoding must not depend on completeness, and Debian's runtime is
// built with the debug check that makes SerializeToArray throw on a missing required field.
inline std::string encode(const google::protobuf::MessageLite& message) {
  std::string out(message.ByteSizeLong(), '\0');
  if (!message.SerializePartialToArray(out.data(), static_cast<int>(out.size()))) {
    return "<failed>";
  }
  return out;
}

inline bool decode(google::protobuf::MessageLite* message, const std::string& data) {
  return message->ParseFromArray(data.data(), static_cast<int>(data.size()));
}

}  // namespace quorlin_test
