#include "client/logic/log_redaction.h"

#include "client/logic/url_codec.h"

#include <regex>

namespace log_redaction {
namespace {

const char* const kSecretNames[] = {"_tk", "_sig", "password", "_dyn"};

bool isSecretName(const std::string& name) {
  for (const char* secret : kSecretNames) {
    if (name == secret) return true;
  }
  return false;
}

// Calls `visit(name, value_begin, value_end)` for every pair of the address's query.
template <typename Visitor>
void forEachPair(const std::string& url, Visitor visit) {
  size_t query = url.find('?');
  if (query == std::string::npos) return;
  size_t start = query + 1;
  while (start <= url.size()) {
    size_t end = url.find('&', start);
    if (end == std::string::npos) end = url.size();
    size_t equals = url.find('=', start);
    if (equals != std::string::npos && equals < end) {
      visit(url.substr(start, equals - start), equals + 1, end);
    }
    start = end + 1;
  }
}

}  // namespace

std::string redactUrl(const std::string& url) {
  std::string out;
  size_t copied = 0;
  forEachPair(url, [&](const std::string& name, size_t value_begin, size_t value_end) {
    if (!isSecretName(name)) return;
    out.append(url, copied, value_begin - copied);
    copied = value_end;
  });
  out.append(url, copied, std::string::npos);
  return out;
}

std::vector<std::string> secretsOfUrl(const std::string& url) {
  std::vector<std::string> secrets;
  forEachPair(url, [&](const std::string& name, size_t value_begin, size_t value_end) {
    if (!isSecretName(name) || value_end == value_begin) return;
    std::string raw = url.substr(value_begin, value_end - value_begin);
    secrets.push_back(url_codec::decode(raw));
    secrets.push_back(std::move(raw));
  });
  return secrets;
}

std::string redactBody(const std::string& body, const std::vector<std::string>& secrets) {
  std::string out = body;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at)) {
      out.erase(at, secret.size());
    }
  }
  static const std::regex kSecretMembers(R"re(("(?:token|imToken|password)"\s*:\s*)"(?:[^"\\]|\\.)*")re");
  return std::regex_replace(out, kSecretMembers, "$1\"\"");
}

}  // namespace log_redaction
