#include "app_runtime/sessions/slash_command.hpp"

#include <algorithm>

namespace brivel::runtime {
namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-' || c == ':';
}

bool isValidName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), isNameCharacter);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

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
  const auto line = trimmed(text);
  if (!line.starts_with('/')) return std::nullopt;
  const auto body = line.substr(1);
  const auto end = std::find_if(body.begin(), body.end(), isWhiteSpace);
  const auto name = body.substr(0, static_cast<std::size_t>(end - body.begin()));
  if (!isValidName(name)) return std::nullopt;
  if (end == body.end()) return ParsedSlashCommand{std::string(name), {}};
  return ParsedSlashCommand{std::string(name), std::string(trimmed(body.substr(name.size() + 1)))};
}

std::optional<std::string> SlashParser::currentQuery(std::string_view text) {
  while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
  if (!text.starts_with('/')) return std::nullopt;
  const auto candidate = text.substr(1);
  if (std::any_of(candidate.begin(), candidate.end(), isWhiteSpace)) return std::nullopt;
  return std::string(candidate);
}

}  // namespace brivel::runtime
