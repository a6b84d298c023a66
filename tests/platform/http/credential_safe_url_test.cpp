#include "platform/http/credential_safe_url.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace brivel::platform {
namespace {

// Plain http counts as this machine only where the host reads the same to this check and to
// the resolver that connects: an address in any other spelling (octal, hexadecimal, shortened
// or a whole number) may be read by the resolver as another machine, which would then get the
// key in the clear.
TEST(CredentialSafeUrl, PlainHttpOnlyToALoopbackHostInItsCanonicalForm) {
  const struct {
    std::string_view url;
    bool isSafe;
  } cases[] = {
      {"https://api.example.com/v1", true},
      {"HTTPS://0127.0.0.1/v1", true},  // TLS checks the name, whatever address it reaches
      {"http://127.0.0.1:8080/v1", true},
      {"http://127.255.0.9/v1", true},
      {"http://localhost/v1", true},
      {"HTTP://LocalHost:1234", true},
      {"http://[::1]:8080/v1", true},
      {"http://user@127.0.0.1/v1", true},
      {"http://api.example.com/v1", false},
      {"http://0127.0.0.1/v1", false},  // octal: 87.0.0.1
      {"http://0177.0.0.1/v1", false},
      {"http://127.0.0.01/v1", false},
      {"http://127.000.0.1/v1", false},
      {"http://0x7f.0.0.1/v1", false},
      {"http://0x7f000001/v1", false},
      {"http://2130706433/v1", false},
      {"http://127.1/v1", false},
      {"http://127.0.1/v1", false},
      {"http://127.0.0.1./v1", false},
      {"http://127.0.0.-1/v1", false},
      {"http://+127.0.0.1/v1", false},
      {"http://127.0.0.0001/v1", false},
      {"http://127.0.0.256/v1", false},
      {"http://127.0.0.1@evil.example/v1", false},
      {"http://[::ffff:7f00:1]/v1", false},
      {"ftp://127.0.0.1/", false},
      {"http://", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(isCredentialSafeUrl(c.url), c.isSafe);
  }
}

}  // namespace
}  // namespace brivel::platform
