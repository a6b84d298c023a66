#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::runtime {

/// A command of the app typed in the composer after a slash, instead of a prompt. A plain
/// value; `name` is also its identity.
struct SlashCommand {
  /// The word after the slash, without it.
  std::string name;
  /// One line shown beside the command in the suggestions.
  std::string summary;
  bool acceptsArgs = false;

  [[nodiscard]] const std::string& id() const noexcept { return name; }
  /// Every command for the empty query; otherwise whether the name begins with the query in
  /// lower case.
  [[nodiscard]] bool matches(std::string_view query) const;

  bool operator==(const SlashCommand&) const = default;

  /// The built-in commands: "compact" alone.
  [[nodiscard]] static const std::vector<SlashCommand>& builtIns();
};

/// A slash line split into the command's name and its arguments.
struct ParsedSlashCommand {
  std::string name;
  std::string args;

  bool operator==(const ParsedSlashCommand&) const = default;
};

/// Reads slash lines; pure functions, any thread.
class SlashParser final {
 public:
  SlashParser() = delete;

  /// The trimmed text "/<name>[<white space><args>]": the name as typed (letters, digits, "_",
  /// "-", ":"), the rest trimmed; none for any other text. Whether the name is a known command
  /// is the caller's to decide.
  [[nodiscard]] static std::optional<ParsedSlashCommand> parse(std::string_view text);
  /// The partial command name being typed: what follows a slash that only white space precedes,
  /// as long as no white space follows it; none otherwise.
  [[nodiscard]] static std::optional<std::string> currentQuery(std::string_view text);
};

}  // namespace brivel::runtime

/// The name, the summary and whether it takes arguments, in that order; equal commands hash
/// alike.
template <>
struct std::hash<brivel::runtime::SlashCommand> {
  [[nodiscard]] std::size_t operator()(const brivel::runtime::SlashCommand& command) const noexcept;
};
