/*
 * Pins which environment variables are tried for a provider's key, and in what order. A table of
 * well-known names comes first, followed by a name formed from the upper-cased provider ID plus
 * _API_KEY. Most cases pass in a lookup function that records each name asked for, and the last
 * test reads the real process environment.
 */
#include "agent/provider/auth/resolve_credential_from_environment.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brivel::agent {
namespace {

TEST(ResolveCredentialFromEnvironment, KnowsTheWellKnownVariables) {
  const std::map<std::string, std::string> table = {{"openrouter", "OPENROUTER_API_KEY"},
                                                    {"anthropic", "ANTHROPIC_API_KEY"},
                                                    {"openai", "OPENAI_API_KEY"},
                                                    {"brivel", "BRIVEL_ACCESS_TOKEN"},
                                                    {"google", "GEMINI_API_KEY"}};
  for (const auto& [provider, variable] : table) {
    SCOPED_TRACE(provider);
    EXPECT_EQ(knownEnvironmentVariable(provider), variable);
  }
  // The table matches whole IDs in exact case. "OpenAI" still resolves in the next test, but
  // through its formed name, which happens to be OPENAI_API_KEY too.
  EXPECT_EQ(knownEnvironmentVariable("OpenAI"), std::nullopt);
  EXPECT_EQ(knownEnvironmentVariable("openai-codex"), std::nullopt);
}

TEST(ResolveCredentialFromEnvironment, TriesTheKnownVariableThenTheFormedName) {
  using Variables = std::map<std::string, std::string>;
  // An empty value counts as unset and moves on to the formed name, while blanks are returned
  // untrimmed, as for mistral. For anthropic both names are the same, so the variable is read
  // twice. Upper-casing works on Unicode text: the sharp s becomes SS, giving STRASSE_API_KEY.
  // That literal is split because the final e would otherwise be taken as part of the hex escape.
  const struct {
    std::string provider;
    Variables variables;
    std::optional<std::string> key;
    std::vector<std::string> read;
  } cases[] = {
      {"google", {{"GEMINI_API_KEY", "g"}, {"GOOGLE_API_KEY", "x"}}, "g", {"GEMINI_API_KEY"}},
      {"google",
       {{"GEMINI_API_KEY", ""}, {"GOOGLE_API_KEY", "x"}},
       "x",
       {"GEMINI_API_KEY", "GOOGLE_API_KEY"}},
      {"anthropic",
       {{"ANTHROPIC_API_KEY", ""}},
       std::nullopt,
       {"ANTHROPIC_API_KEY", "ANTHROPIC_API_KEY"}},
      {"openai-codex", {{"OPENAI-CODEX_API_KEY", "c"}}, "c", {"OPENAI-CODEX_API_KEY"}},
      {"OpenAI", {{"OPENAI_API_KEY", "o"}}, "o", {"OPENAI_API_KEY"}},
      {"brivel", {}, std::nullopt, {"BRIVEL_ACCESS_TOKEN", "BRIVEL_API_KEY"}},
      {"brivel", {{"BRIVEL_API_KEY", "b"}}, "b", {"BRIVEL_ACCESS_TOKEN", "BRIVEL_API_KEY"}},
      {"mistral", {{"MISTRAL_API_KEY", "  "}}, "  ", {"MISTRAL_API_KEY"}},
      {"stra\xC3\x9F"
       "e",
       {{"STRASSE_API_KEY", "s"}},
       "s",
       {"STRASSE_API_KEY"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.provider);
    std::vector<std::string> read;
    const auto key = resolveCredentialFromEnvironment(
        testCase.provider, [&](const std::string& name) -> std::optional<std::string> {
          read.push_back(name);
          const auto found = testCase.variables.find(name);
          if (found == testCase.variables.end()) return std::nullopt;
          return found->second;
        });
    EXPECT_EQ(key, testCase.key);
    // Comparing the names read shows that a value in the first variable stops the search, as in
    // the first google row.
    EXPECT_EQ(read, testCase.read);
  }
}

TEST(ResolveCredentialFromEnvironment, ReadsTheProcessEnvironmentAfresh) {
  // Not in the table, so only the formed name is tried, with its hyphens kept.
  const std::string provider = "brivel-environment-test";
  const std::string variable = "BRIVEL-ENVIRONMENT-TEST_API_KEY";
  EXPECT_EQ(resolveCredentialFromEnvironment(provider), std::nullopt);
  ::setenv(variable.c_str(), "from-env", 1);
  // The first call found nothing; a result remembered from it would hide the value set since.
  EXPECT_EQ(resolveCredentialFromEnvironment(provider), "from-env");
  ::unsetenv(variable.c_str());
  EXPECT_EQ(resolveCredentialFromEnvironment(provider), std::nullopt);
}

}  // namespace
}  // namespace brivel::agent
