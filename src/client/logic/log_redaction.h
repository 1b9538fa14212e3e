#pragma once

#include <string>
#include <vector>

// Secrets (token, password digest, SMS code, request signature) never reach a log line.
namespace log_redaction {

// The request address with the values of "_tk", "_sig", "password" and "_dyn" left out.
std::string redactUrl(const std::string& url);

// The secret values a request address carries, as sent and URL-decoded.
std::vector<std::string> secretsOfUrl(const std::string& url);

// A reply body with every given secret blanked and the values of the members "token",
// "imToken" and "password" emptied.
std::string redactBody(const std::string& body, const std::vector<std::string>& secrets);

// At most this many bytes of a reply body reach a log line.
constexpr size_t kLoggedBodyLimit = 1024;

// A reply body as a log line shows it: redacted like redactBody and, when longer than
// kLoggedBodyLimit, cut there (on a character boundary) and followed by
// "...(N bytes)" with the body's full size. A long body costs the same as a short one.
std::string bodyForLog(const std::string& body, const std::vector<std::string>& secrets);

}  // namespace log_redaction
