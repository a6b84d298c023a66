#include "chat/view/text_row_action.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace brivel::chat {
namespace {

// A mail program takes more than a message from a mail link's query: "attach" adds a local
// file, cc, bcc and headers add recipients. A link in model output hands on the address,
// subject and body only, and one whose address hides a query of its own is not opened.
TEST(TextRowAction, OpensWebLinksAsTheyAreAndMailLinksWithAddressSubjectAndBodyOnly) {
  const struct {
    std::string_view url;
    std::optional<std::string> opened;
  } cases[] = {
      {"https://a.example/p?q=1#f", "https://a.example/p?q=1#f"},
      {"HTTP://a.example", "HTTP://a.example"},
      {"mailto:me@a.example", "mailto:me@a.example"},
      {"MAILTO:me+tag@a.example,you@b.example", "mailto:me+tag@a.example,you@b.example"},
      {"mailto:me@a.example?subject=Hi%20there&body=Line%0Atwo",
       "mailto:me@a.example?subject=Hi%20there&body=Line%0Atwo"},
      {"mailto:me@a.example?attach=/home/u/.ssh/id_ed25519", "mailto:me@a.example"},
      {"mailto:me@a.example?subject=x&ATTACHMENT=%2Fetc%2Fpasswd&cc=c@evil.example&body=y",
       "mailto:me@a.example?subject=x&body=y"},
      {"mailto:me@a.example?bcc=b@evil.example&In-Reply-To=x", "mailto:me@a.example"},
      // A value cannot smuggle a field in through an escaped separator.
      {"mailto:me@a.example?subject=a%26attach%3D%2Fetc%2Fpasswd",
       "mailto:me@a.example?subject=a%26attach%3D%2Fetc%2Fpasswd"},
      {"mailto:me@a.example?subject=a&b", "mailto:me@a.example?subject=a"},
      {"mailto:me@a.example#?attach=/etc/passwd", "mailto:me@a.example"},
      {"mailto:me%40a.example", "mailto:me@a.example"},
      {"mailto:me@a.example%3Fattach=/etc/passwd", std::nullopt},
      {"mailto:me@a.example%26attach=/etc/passwd", std::nullopt},
      {"mailto:?attach=/etc/passwd", std::nullopt},
      {"mailto:", std::nullopt},
      {"mailto:me@a.example?subject=%zz", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"brivel://auth?code=1", std::nullopt},
      {"https:a.example", std::nullopt},
      {"docs/readme.md", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(transcriptURLToOpen(c.url), c.opened);
  }
}

}  // namespace
}  // namespace brivel::chat
