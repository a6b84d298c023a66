#include "agent/ai/redact_secret.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivel::agent {
namespace {

TEST(RedactSecret, ReplacesTheKeyAndKeepsTheRest) {
  const std::string key = "sk-ant-api03-SECRET";
  const struct {
    std::string text;
    std::string redacted;
  } cases[] = {
      {"invalid x-api-key: sk-ant-api03-SECRET", "invalid x-api-key: [REDACTED]"},
      {"sk-ant-api03-SECRET and again sk-ant-api03-SECRET.", "[REDACTED] and again [REDACTED]."},
      {"no key here", "no key here"},
      // A reply cut inside the key keeps none of it.
      {"key sk-ant-api0", "key [REDACTED]"},
      // Too short a tail to tell from ordinary text.
      {"a task: sk-", "a task: sk-"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redactSecret(c.text, key), c.redacted);
  }
  EXPECT_EQ(redactSecret("anything", ""), "anything");
}

}  // namespace
}  // namespace brivel::agent
