/*
 * Checks how the body of a failed server reply becomes one short line of text. serverErrorMessage
 * is tried on JSON, plain text, HTML and damaged input, then on text of few visible characters but
 * many bytes. The last test goes through AgentError, which puts the extracted line after the HTTP
 * status, so a change to the extraction can fail there too.
 */
#include "agent/errors/server_error_message.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "agent/errors/agent_error.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// A run of line breaks, tabs or control characters becomes one space: "first\r\nsecond" gives
// "first second", and the escape byte before "[31m" goes while its printable rest stays.
TEST(ServerErrorMessage, ShowsTheVendorsOwnWordsAsOneBoundedLine) {
  // One hundred characters over the cut: 200 remain and the ellipsis comes on top of them.
  const std::string longWords(300, 'w');
  const struct {
    std::string name;
    std::string body;
    std::optional<std::string> message;
  } cases[] = {
      {"Anthropic",
       R"({"type":"error","error":{"type":"invalid_request_error","message":"max_tokens: too big"}})",
       "max_tokens: too big"},
      {"OpenAI", R"({"error":{"message":"Unsupported parameter","type":"invalid_request_error"}})",
       "Unsupported parameter"},
      {"Google in an array",
       R"([{"error":{"code":400,"message":"Invalid JSON payload","status":"INVALID_ARGUMENT"}}])",
       "Invalid JSON payload"},
      {"top-level message", R"({"message":"upstream failed"})", "upstream failed"},
      {"error as a text", R"({"error":"bad gateway"})", "bad gateway"},
      {"detail", R"({"detail":"Not Found"})", "Not Found"},
      {"cut short", R"({"error":{"message":"the start of a long expl)", "the start of a long expl"},
      {"a stream's message", "Overloaded", "Overloaded"},
      {"lines, tabs and controls", "first\r\nsecond\tthird\x1b[31m\x7f!",
       "first second third [31m !"},
      {"bidirectional overrides", "safe \u202Etxt.exe\u2066 end", "safe txt.exe end"},
      {"bytes that are no UTF-8", "bad \xff byte", "bad \xEF\xBF\xBD byte"},
      {"too long", longWords, std::string(200, 'w') + "\u2026"},
      {"HTML page", "<html><body><h1>502 Bad Gateway</h1></body></html>", std::nullopt},
      {"JSON without a message", R"({"error":{"code":500}})", std::nullopt},
      {"empty", " \n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serverErrorMessage(c.body), c.message);
  }
}

// Combining marks pile onto one character without limit, so counting characters alone bounds
// nothing; the cut still ends on a whole scalar.
TEST(ServerErrorMessage, ACharacterHeavyWithMarksIsCutInBytes) {
  // The marks take two and three bytes in UTF-8, so the bodies are 10,001 and 15,001 bytes long
  // and a cut at a fixed byte offset could split a mark.
  for (const std::string_view mark : {"\u0301", "\u20D0"}) {
    std::string body = "a";
    for (int count = 0; count < 5000; ++count) body.append(mark);
    const auto message = serverErrorMessage(body);
    ASSERT_TRUE(message);
    // The limit covers the text alone; the ellipsis may add its three bytes.
    EXPECT_LE(message->size(), kMaxServerErrorMessageBytes + std::string_view("\u2026").size());
    EXPECT_TRUE(message->starts_with("a" + std::string(mark)));
    EXPECT_TRUE(message->ends_with(std::string(mark) + "\u2026"));
    EXPECT_TRUE(platform::isValidUtf8(*message));
  }
}

TEST(ServerErrorMessage, ServerErrorsShowItAfterTheirStatus) {
  const struct {
    int64_t status;
    std::optional<std::string> body;
    std::string text;
  } cases[] = {
      {400, R"({"error":{"type":"invalid_request_error","message":"temperature: out of range"}})",
       "Server error (HTTP 400): temperature: out of range"},
      {529, "Overloaded", "Server error (HTTP 529): Overloaded"},
      {503, "<html>busy</html>", "Server error (HTTP 503)"},
      {500, std::nullopt, "Server error (HTTP 500)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A body without a usable message, like the 503 page, reads the same as no body: the status
    // with no colon after it.
    EXPECT_EQ(AgentError::network(NetworkFailure::serverError(c.status, c.body)).what(), c.text);
  }
}

}  // namespace
}  // namespace brivel::agent
