/*
 * Turns composer text into slash commands in two ways. While a name is being typed, currentQuery
 * yields the partial name, which matches tests against a command such as those of builtIns. For a
 * finished line, parse splits name from arguments and checks only the name's characters, not
 * whether the command exists.
 */
#include "app_runtime/sessions/slash_command.hpp"

#include <algorithm>

#include "platform/unicode_text.hpp"

namespace brivel::runtime {
namespace {

// Explicit ASCII ranges ignore the locale, and bytes of multi-byte UTF-8 characters fail.
bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-' || c == ':';
}

bool isValidName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), isNameCharacter);
}

}  // namespace

// Only the query is lowered, so a name holding capitals matches no query that reaches them.
bool SlashCommand::matches(std::string_view query) const {
  std::string lowered(query);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::string_view(name).starts_with(lowered);
}

const std::vector<SlashCommand>& SlashCommand::builtIns() {
  static const std::vector<SlashCommand> commands{
      {"compact", "Summarize older history to free context", false}};
  return commands;
}

std::optional<ParsedSlashCommand> SlashParser::parse(std::string_view text) {
  const auto line = platform::trimWhitespace(text);
  if (!line.starts_with('/')) return std::nullopt;
  const auto body = line.substr(1);
  const auto end = platform::findWhitespace(body);
  const auto name = body.substr(0, end);
  // Turns away a lone "/" and paths: "/usr/bin" gives the name "usr/bin", whose slash is not
  // allowed.
  if (!isValidName(name)) return std::nullopt;
  if (end == std::string_view::npos) return ParsedSlashCommand{std::string(name), {}};
  // Trimming the rest also drops the white space character that ended the name.
  return ParsedSlashCommand{std::string(name),
                            std::string(platform::trimWhitespace(body.substr(end)))};
}

std::optional<std::string> SlashParser::currentQuery(std::string_view text) {
  // Only the start is skipped: white space after the name ends the query.
  const auto trimmed = platform::trimWhitespace(text);
  if (trimmed.empty()) return std::nullopt;
  // The trimmed view points into text, so the difference counts the leading white space: 2 for "
  // /co", leaving "/co".
  text.remove_prefix(static_cast<std::size_t>(trimmed.data() - text.data()));
  if (!text.starts_with('/')) return std::nullopt;
  const auto candidate = text.substr(1);
  if (platform::findWhitespace(candidate) != std::string_view::npos) return std::nullopt;
  return std::string(candidate);
}

}  // namespace brivel::runtime

std::size_t std::hash<brivel::runtime::SlashCommand>::operator()(
    const brivel::runtime::SlashCommand& command) const noexcept {
  std::size_t seed = 0;
  const auto mix = [&seed](std::size_t value) {
    // The shifts of the running seed make the result depend on the order of the fields.
    seed ^= value + static_cast<std::size_t>(0x9e3779b97f4a7c15ULL) + (seed << 6) + (seed >> 2);
  };
  mix(std::hash<std::string>{}(command.name));
  mix(std::hash<std::string>{}(command.summary));
  mix(std::hash<bool>{}(command.acceptsArgs));
  return seed;
}
