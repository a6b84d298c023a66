#include "platform/unicode_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivel::platform {
namespace {

TEST(UnicodeCase, UppercasesFullyWithoutLanguageRules) {
  const struct {
    std::string text;
    std::string upper;
  } cases[] = {
      {"openai-codex", "OPENAI-CODEX"},
      {"OpenAI_2", "OPENAI_2"},
      {"", ""},
      {"stra\xC3\x9F"
       "e",
       "STRASSE"},                                 // ß becomes two letters
      {"\xEF\xAC\x81le", "FILE"},                  // the ligature ﬁ
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // é stays one letter
      {"\xE1\xBE\x80", "\xE1\xBC\x88\xCE\x99"},    // ᾀ: capital and iota
      {"i", "I"},                                  // no Turkish dotted capital
      {"a\xFF"
       "b",
       "A\xFF"
       "B"},                             // invalid bytes kept
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},  // no case
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.text);
    EXPECT_EQ(toUppercase(testCase.text), testCase.upper);
  }
}

}  // namespace
}  // namespace brivel::platform
