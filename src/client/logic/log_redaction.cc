#include "client/logic/log_redaction.h"

#include "client/logic/url_codec.h"

#include <algorithm>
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

namespace {

// The longest prefix of text no longer than limit that does not end inside a UTF-8
// character.
size_t utf8Cut(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Drops a trailing part of text that could be the start of a secret cut in two.
void dropSecretStart(std::string& text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    for (size_t n = std::min(secret.size() - (secret.empty() ? 0 : 1), text.size()); n > 0; --n) {
      if (text.compare(text.size() - n, n, secret, 0, n) == 0) {
        text.resize(text.size() - n);
        break;
      }
    }
  }
}

}  // namespace

std::string bodyForLog(const std::string& body, const std::vector<std::string>& secrets) {
  if (body.size() <= kLoggedBodyLimit) return redactBody(body, secrets);
  // Redact a window a little longer than what is shown, so that redaction (which only
  // shortens) still leaves enough text, then cut. A secret member whose value runs past
  // the window end has no closing quote: its value is emptied here too.
  constexpr size_t kWindow = kLoggedBodyLimit + 4096;
  std::string shown = body.substr(0, kWindow);
  dropSecretStart(shown, secrets);
  shown = redactBody(shown, secrets);
  static const std::regex kOpenSecretMember(R"re(("(?:token|imToken|password)"\s*:\s*)"(?:[^"\\]|\\.)*$)re");
  shown = std::regex_replace(shown, kOpenSecretMember, "$1\"");
  shown.resize(utf8Cut(shown, kLoggedBodyLimit));
  dropSecretStart(shown, secrets);
  shown = std::regex_replace(shown, kOpenSecretMember, "$1\"");
  return shown + "...(" + std::to_string(body.size()) + " bytes)";
}

}  // namespace log_redaction
