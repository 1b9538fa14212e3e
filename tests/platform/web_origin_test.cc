// The one reading of an address: each row is text a page, a push or a user can hand the
// client, with the origin the web engine would load it at, or nothing where the reading
// is refused because two parsers could disagree on it.

#include "platform/web_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::WebOrigin;
using platform::WebOriginOf;

struct Row {
  const char* why;
  std::string address;
  std::optional<WebOrigin> origin;
};

WebOrigin Origin(const char* scheme, const char* host, int port) { return WebOrigin{scheme, host, port}; }

TEST(WebOriginTest, ReadsAnAddressAsTheEngineLoadsItOrNotAtAll) {
  const Row rows[] = {
      {"plain", "https://erp.example.com/app?x#y", Origin("https", "erp.example.com", 443)},
      {"upper-case scheme and host", "HTTPS://ERP.Example.COM/", Origin("https", "erp.example.com", 443)},
      {"explicit default port", "http://erp.example.com:80/", Origin("http", "erp.example.com", 80)},
      {"leading zeros in the port", "https://localhost:08443/", Origin("https", "localhost", 8443)},
      {"empty port", "https://localhost:/x", Origin("https", "localhost", 443)},
      {"no path", "http://127.0.0.1:8080", Origin("http", "127.0.0.1", 8080)},
      // GLib reads the host after the "@" (localhost); the engine takes the backslash for
      // a slash and loads 127.0.0.1.
      {"backslash before @", "https://127.0.0.1:1\\@localhost:2/x", std::nullopt},
      {"backslash as the path", "https://erp.example.com\\evil.test/", std::nullopt},
      {"backslash in the query is the page's", "https://erp.example.com/a?q=\\x", Origin("https", "erp.example.com", 443)},
      {"user info", "https://erp.example.com@evil.test/", std::nullopt},
      {"user and password", "https://user:pass@erp.example.com/", std::nullopt},
      // The engine drops tabs and line breaks: "ht<tab>tps" is https to it.
      {"tab inside the scheme", "ht\ttps://erp.example.com/", std::nullopt},
      {"newline inside the host", "https://erp.exa\nmple.com/", std::nullopt},
      {"newline in the query", "https://erp.example.com/?a=\nb", std::nullopt},
      {"space in front", " https://erp.example.com/", std::nullopt},
      {"NUL inside", std::string("https://erp.example.com\0.evil.test/", 35), std::nullopt},
      {"percent-encoded host", "https://%6C%6Fcalhost:8443/", Origin("https", "localhost", 8443)},
      {"percent-encoded dot", "https://erp%2eexample.com/", Origin("https", "erp.example.com", 443)},
      {"percent-encoded slash in the host", "https://erp.example.com%2fevil.test/", std::nullopt},
      {"percent-encoded at in the host", "https://erp.example.com%40evil.test/", std::nullopt},
      {"broken escape", "https://erp%zzexample.com/", std::nullopt},
      {"non-ASCII host", "https://例子.测试/", std::nullopt},
      {"IPv6", "https://[::1]:8443/", Origin("https", "::1", 8443)},
      {"IPv6 written long and upper-case", "http://[0:0:0:0:0:0:0:1]/", Origin("http", "::1", 80)},
      {"IPv6 with a zone", "http://[fe80::1%25eth0]/", std::nullopt},
      {"IPv6 without its bracket", "http://[::1/", std::nullopt},
      {"trailing dot names another host", "https://localhost./", Origin("https", "localhost.", 443)},
      {"IPv4 with a trailing dot", "https://127.0.0.1./", std::nullopt},
      {"short IPv4", "https://127.1/", std::nullopt},
      {"hexadecimal IPv4", "https://0x7f.0.0.1/", std::nullopt},
      {"IPv4 as one number", "https://2130706433/", std::nullopt},
      {"octal IPv4", "https://0177.0.0.1/", std::nullopt},
      {"IPv4 part over 255", "https://127.0.0.256/", std::nullopt},
      {"digits inside a name", "https://123abc.example.com/", Origin("https", "123abc.example.com", 443)},
      {"port over 65535", "https://erp.example.com:65536/", std::nullopt},
      {"port with a letter", "https://erp.example.com:80a/", std::nullopt},
      {"no slashes", "https:erp.example.com/", std::nullopt},
      {"three slashes", "https:///erp.example.com/", std::nullopt},
      {"no host", "https://", std::nullopt},
      {"other scheme", "ftp://erp.example.com/", std::nullopt},
      {"local file with https in it", "file:///etc/passwd#https://erp.example.com/", std::nullopt},
      {"script", "javascript:location='https://erp.example.com/'", std::nullopt},
      {"relative", "/index.html", std::nullopt},
  };
  for (const Row& row : rows) {
    const std::optional<WebOrigin> origin = WebOriginOf(row.address);
    ASSERT_EQ(origin.has_value(), row.origin.has_value()) << row.why << ": " << row.address;
    if (!origin) continue;
    EXPECT_EQ(origin->scheme, row.origin->scheme) << row.why;
    EXPECT_EQ(origin->host, row.origin->host) << row.why;
    EXPECT_EQ(origin->port, row.origin->port) << row.why;
  }
}

TEST(WebOriginTest, HttpsAddressesAreTheOnesWhoseSchemeIsHttps) {
  EXPECT_TRUE(platform::IsHttpsAddress("HTTPS://erp.example.com/detail"));
  EXPECT_FALSE(platform::IsHttpsAddress("http://erp.example.com/https"));
  EXPECT_FALSE(platform::IsHttpsAddress("https://127.0.0.1:1\\@localhost:2/x"));
}

}  // namespace
