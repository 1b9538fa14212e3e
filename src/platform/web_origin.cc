#include "platform/web_origin.h"

#include <arpa/inet.h>

#include <vector>

namespace platform {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string text) {
  for (char& c : text) c = ToLower(c);
  return text;
}

// The engine drops tabs and line breaks wherever they are, trims spaces and controls at
// the ends, and takes a backslash for a slash up to the query: the same text would name
// another place for it than for a parser that keeps them.
bool HasAmbiguousCharacters(const std::string& address) {
  const size_t query_or_fragment = address.find_first_of("?#");
  for (size_t i = 0; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    if (c <= 0x20 || c == 0x7f) return true;
    if (c == '\\' && i < query_or_fragment) return true;
  }
  return false;
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return ToLower(c) - 'a' + 10;
}

// "%6c" → "l"; nothing for a "%" that starts no escape.
std::optional<std::string> DecodePercentEscapes(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) return std::nullopt;
    decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
    i += 2;
  }
  return decoded;
}

std::vector<std::string> Labels(const std::string& host) {
  std::vector<std::string> labels(1);
  for (char c : host) {
    if (c == '.') {
      labels.emplace_back();
    } else {
      labels.back() += c;
    }
  }
  return labels;
}

// A host whose last label reads as a number is an IPv4 address to the engine, in any of
// the old forms ("127.1", "0x7f.0.0.1", "2130706433", a trailing dot).
bool EndsInANumber(const std::string& host) {
  std::vector<std::string> labels = Labels(host);
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  const std::string& last = labels.back();
  if (last.empty()) return false;
  size_t digits_from = 0;
  bool hex = false;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    digits_from = 2;
    hex = true;
  }
  for (size_t i = digits_from; i < last.size(); ++i) {
    if (!(hex ? IsHexDigit(last[i]) : IsDigit(last[i]))) return false;
  }
  return true;
}

// Four decimal parts of 0-255 without leading zeros: the only IPv4 form read here.
bool IsPlainIPv4(const std::string& host) {
  const std::vector<std::string> labels = Labels(host);
  if (labels.size() != 4) return false;
  for (const std::string& label : labels) {
    if (label.empty() || label.size() > 3 || (label.size() > 1 && label[0] == '0')) return false;
    for (char c : label) {
      if (!IsDigit(c)) return false;
    }
    if (std::stoi(label) > 255) return false;
  }
  return true;
}

std::optional<std::string> IPv6Host(const std::string& literal) {
  in6_addr address{};
  if (inet_pton(AF_INET6, literal.c_str(), &address) != 1) return std::nullopt;
  char text[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, &address, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

// The host as the engine names it; nothing for a host that it would read otherwise or
// that needs international-name rules to read.
std::optional<std::string> DomainOrIPv4Host(const std::string& raw) {
  const std::optional<std::string> decoded = DecodePercentEscapes(raw);
  if (!decoded) return std::nullopt;
  const std::string host = Lowered(*decoded);
  bool has_letter_or_digit = false;
  for (char c : host) {
    const bool letter_or_digit = IsDigit(c) || (c >= 'a' && c <= 'z');
    if (!letter_or_digit && c != '.' && c != '-' && c != '_') return std::nullopt;
    has_letter_or_digit = has_letter_or_digit || letter_or_digit;
  }
  if (!has_letter_or_digit) return std::nullopt;
  if (EndsInANumber(host) && !IsPlainIPv4(host)) return std::nullopt;
  return host;
}

// Digits only; no digits at all is the scheme's default.
std::optional<int> PortOf(const std::string& text, int default_port) {
  if (text.empty()) return default_port;
  size_t first = 0;
  while (first + 1 < text.size() && text[first] == '0') ++first;
  if (text.size() - first > 5) return std::nullopt;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
  }
  const int port = std::stoi(text.substr(first));
  if (port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<WebOrigin> WebOriginOf(const std::string& address) {
  if (address.empty() || HasAmbiguousCharacters(address)) return std::nullopt;
  const size_t colon = address.find(':');
  if (colon == std::string::npos) return std::nullopt;
  WebOrigin origin;
  origin.scheme = Lowered(address.substr(0, colon));
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  const int default_port = origin.scheme == "https" ? 443 : 80;
  // "http:host" and "http:///host" still name a host to the engine; they are not read.
  if (address.compare(colon + 1, 2, "//") != 0) return std::nullopt;
  const size_t authority_start = colon + 3;
  const size_t authority_end = address.find_first_of("/?#", authority_start);
  const std::string authority = address.substr(authority_start, authority_end == std::string::npos
                                                                    ? std::string::npos
                                                                    : authority_end - authority_start);
  // User information is where "trusted.host@other.host" hides the real host.
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;

  std::optional<std::string> host;
  std::string port_text;
  if (authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = IPv6Host(authority.substr(1, close - 1));
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return std::nullopt;
    if (!rest.empty()) port_text = rest.substr(1);
  } else {
    const size_t port_colon = authority.find(':');
    host = DomainOrIPv4Host(authority.substr(0, port_colon));
    if (port_colon != std::string::npos) port_text = authority.substr(port_colon + 1);
  }
  if (!host) return std::nullopt;
  const std::optional<int> port = PortOf(port_text, default_port);
  if (!port) return std::nullopt;
  origin.host = *host;
  origin.port = *port;
  return origin;
}

bool IsHttpsAddress(const std::string& address) {
  const std::optional<WebOrigin> origin = WebOriginOf(address);
  return origin && origin->scheme == "https";
}

}  // namespace platform
