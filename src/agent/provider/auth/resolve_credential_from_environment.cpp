/*
 * Looks up a provider's key in environment variables. An id in the fixed table is tried under its
 * listed variable first and then under a name built from the id; other ids go straight to the
 * built name. Both lookups use the same helpers, and the caller may supply the reader in place of
 * the process environment.
 */
#include "agent/provider/auth/resolve_credential_from_environment.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include "platform/unicode_case.hpp"

namespace brivel::agent {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kKnownEnvironmentVariables =
    {{{"openrouter", "OPENROUTER_API_KEY"},
      {"anthropic", "ANTHROPIC_API_KEY"},
      {"openai", "OPENAI_API_KEY"},
      {"brivel", "BRIVEL_ACCESS_TOKEN"},
      {"google", "GEMINI_API_KEY"}}};

std::optional<std::string> readProcessVariable(const std::string& name) {
  // getenv is safe against concurrent getenv; nothing in the engine changes its environment.
  const auto* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A variable set to the empty string counts as unset; one holding only spaces is kept.
std::optional<std::string> nonEmpty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::string genericEnvironmentVariable(const std::string& provider) {
  return platform::toUppercase(provider) + "_API_KEY";
}

}  // namespace

std::optional<std::string_view> knownEnvironmentVariable(std::string_view provider) {
  for (const auto& [id, variable] : kKnownEnvironmentVariables) {
    // The comparison is exact, so "OpenAI" misses the table and gets its name from
    // genericEnvironmentVariable.
    if (id == provider) return variable;
  }
  return std::nullopt;
}

std::string apiKeyEnvironmentVariable(const std::string& provider) {
  if (const auto known = knownEnvironmentVariable(provider)) return std::string(*known);
  return genericEnvironmentVariable(provider);
}

std::optional<std::string> resolveCredentialFromEnvironment(const std::string& provider) {
  return resolveCredentialFromEnvironment(provider, readProcessVariable);
}

std::optional<std::string> resolveCredentialFromEnvironment(
    const std::string& provider, const EnvironmentVariableReader& readVariable) {
  if (const auto known = knownEnvironmentVariable(provider)) {
    if (auto value = nonEmpty(readVariable(std::string(*known)))) return value;
  }
  // With GEMINI_API_KEY empty, "google" still finds a key in GOOGLE_API_KEY.
  return nonEmpty(readVariable(genericEnvironmentVariable(provider)));
}

}  // namespace brivel::agent
