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

}  // namespace log_redaction
