/*
 * Checks that the system prompt of a sub-agent is the parent's prompt, a separator and the trimmed
 * instructions, with the parent's prompt alone when trimming leaves nothing.
 */
#include "agent/harness/sub_agent_system_prompt.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/resources/system_prompt_context.hpp"

namespace brivel::agent {
namespace {

TEST(SubAgentSystemPrompt, InstructionsAreTrimmedOfUnicodeWhiteSpace) {
  struct Case {
    const char* name;
    std::string instructions;
    std::string expected;
  };
  const Case cases[] = {
      {"ASCII blanks", " \t do X \n", "parent\n\n---\n\ndo X"},
      {"no-break and ideographic spaces", "\u00a0\u3000do X\u2003\u2028", "parent\n\n---\n\ndo X"},
      {"white space inside stays", "\u00a0do\u00a0X\n", "parent\n\n---\n\ndo\u00a0X"},
      {"nothing but white space", "\u00a0 \u3000\n", "parent"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // The parent's provider gives a fixed text, so the whole joined prompt can be compared,
    // separator included.
    const auto provider = subAgentSystemPromptProvider(
        [](const SystemPromptContext&) { return std::string("parent"); }, testCase.instructions);
    EXPECT_EQ(provider(SystemPromptContext{}), testCase.expected);
  }
}

}  // namespace
}  // namespace brivel::agent
