/*
 * Feeds raw header lines, line ends included, to HttpResponseHeadParser and checks the head it
 * returns. parse() passes them to addLine one at a time and expects at most one completed head,
 * however many blank lines the input holds.
 */
#include "platform/http/http_response_head_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace brivel::platform {
namespace {

// Feeds the lines in order and gives what the line that completed the head returned.
std::optional<HttpResponseHead> parse(const std::vector<std::string_view>& lines) {
  HttpResponseHeadParser parser;
  std::optional<HttpResponseHead> completed;
  for (const auto line : lines) {
    auto head = parser.addLine(line);
    if (head) {
      // Not fatal: a second head is reported, then replaces the first.
      EXPECT_FALSE(completed) << "the head completed twice";
      completed = std::move(head);
    }
  }
  return completed;
}

TEST(HttpResponseHeadParser, BuildsTheFinalHeadInOrder) {
  // Spaces around "30" must be trimmed, while "x-trace:abc" has none after its colon.
  const auto head = parse({"HTTP/1.1 429 Too Many Requests\r\n", "Retry-After:  30 \r\n",
                           "x-trace:abc\r\n", "Set-Cookie: a=1\r\n", "Set-Cookie: b=2\r\n",
                           "\r\n"});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 429);
  const std::vector<HttpHeader> expected = {
      {"Retry-After", "30"}, {"x-trace", "abc"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}};
  EXPECT_EQ(head->headers, expected);
  EXPECT_EQ(head->headerValue("RETRY-AFTER"), "30");
  // Lookup ignores case and gives the first of the repeated fields, though the list keeps both.
  EXPECT_EQ(head->headerValue("set-cookie"), "a=1");
  EXPECT_EQ(head->headerValue("Missing"), std::nullopt);
}

TEST(HttpResponseHeadParser, SkipsInterimHeadsAndIgnoresTrailers) {
  // Three blank lines, one head: those ending the 100 response and the trailers must return
  // nothing.
  const auto head = parse({"HTTP/1.1 100 Continue\r\n", "X-Interim: 1\r\n", "\r\n",
                           "HTTP/2 200\r\n", "content-type: text/event-stream\r\n", "\r\n",
                           "X-Trailer: late\r\n", "\r\n"});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  const std::vector<HttpHeader> expected = {{"content-type", "text/event-stream"}};
  EXPECT_EQ(head->headers, expected);
}

TEST(HttpResponseHeadParser, JoinsFoldedLinesAndSkipsLinesWithoutColon) {
  // The line starting with a tab continues the value before it, its leading whitespace becoming
  // one space: "first second".
  const auto head = parse({"HTTP/1.1 200 OK\n", "X-Long: first\n", "\t second\n",
                           "not a field\n", "\n"});
  ASSERT_TRUE(head);
  const std::vector<HttpHeader> expected = {{"X-Long", "first second"}};
  EXPECT_EQ(head->headers, expected);
}

TEST(HttpResponseHeadParser, UnreadableStatusIsZero) {
  // The head still completes, so callers get status 0 rather than no head.
  const auto head = parse({"HTTP/1.1 abc\r\n", "\r\n"});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 0);
}

}  // namespace
}  // namespace brivel::platform
