#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brivel::agent {

/// Reads one environment variable; nothing when it is unset.
using EnvironmentVariableReader =
    std::function<std::optional<std::string>(const std::string& name)>;

/// The environment variable a well-known provider id keeps its key in ("google" ->
/// "GEMINI_API_KEY"); nothing for any other id, exact case.
[[nodiscard]] std::optional<std::string_view> knownEnvironmentVariable(std::string_view provider);

/// The variable named first for a key of `provider`, for texts that tell a user where to put
/// one: knownEnvironmentVariable's, else the provider id upper-cased followed by "_API_KEY".
[[nodiscard]] std::string apiKeyEnvironmentVariable(const std::string& provider);

/// The key of `provider` from the process environment, read afresh on every call: first the
/// variable of knownEnvironmentVariable, then the provider id upper-cased (full Unicode, a
/// hyphen stays a hyphen) followed by "_API_KEY". A variable set to the empty string counts as
/// unset; values are returned untrimmed. Never fails; safe from any thread.
[[nodiscard]] std::optional<std::string> resolveCredentialFromEnvironment(
    const std::string& provider);
/// The same lookup over the variables that `readVariable` gives.
[[nodiscard]] std::optional<std::string> resolveCredentialFromEnvironment(
    const std::string& provider, const EnvironmentVariableReader& readVariable);

}  // namespace brivel::agent
