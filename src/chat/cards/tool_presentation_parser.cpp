#include "chat/cards/tool_presentation_parser.hpp"

#include <QString>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/unicode_text.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::chat {
namespace {

constexpr std::size_t kClipLength = 80;
constexpr std::string_view kEllipsis = "...";
// A header shows a few hundred characters at most, but one character can be megabytes long (a
// letter under endless marks): a target is held to this many bytes as well.
constexpr std::size_t kMaxTargetBytes = 1024;

using Fields = std::map<std::string, std::string, std::less<>>;

enum class Tool {
  bash,
  read,
  write,
  edit,
  agent,
  monitor,
  scheduleAgent,
  scheduleProcess,
  taskStatus,
  taskStop
};

struct ToolRecord {
  std::string_view name;
  std::string_view verb;
  Tool tool;
  std::array<std::string_view, 4> keys;
};

// Matched in this order, exactly and case-sensitively.
constexpr std::array<ToolRecord, 10> kTools = {{
    {"bash", "Bash", Tool::bash, {"command"}},
    {"read", "Read", Tool::read, {"path"}},
    {"write", "Write", Tool::write, {"path"}},
    {"edit", "Edit", Tool::edit, {"path"}},
    {"Agent", "Agent", Tool::agent, {"prompt", "instructions"}},
    {"Monitor", "Monitor", Tool::monitor, {"summary", "command"}},
    {"ScheduleAgent", "Schedule Agent", Tool::scheduleAgent,
     {"prompt", "instructions", "run_at", "summary"}},
    {"ScheduleProcess", "Schedule Process", Tool::scheduleProcess,
     {"command", "run_at", "summary"}},
    {"TaskStatus", "Task Status", Tool::taskStatus, {"id"}},
    {"TaskStop", "Task Stop", Tool::taskStop, {"id"}},
}};

// The record's string fields; none when the arguments are not one JSON object or a field the
// record reads holds anything but a string or null (null leaves the field out).
std::optional<Fields> decode(const nlohmann::json& json, const ToolRecord& record) {
  if (!json.is_object()) return std::nullopt;
  Fields fields;
  for (const auto key : record.keys) {
    if (key.empty()) continue;
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) continue;
    if (!found->is_string()) return std::nullopt;
    fields.emplace(key, found->get<std::string>());
  }
  return fields;
}

std::optional<std::string> field(const Fields& fields, std::string_view key) {
  const auto found = fields.find(key);
  if (found == fields.end()) return std::nullopt;
  return found->second;
}

// The start of `text` no longer than `bytes`, never inside a scalar.
std::string_view headOf(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && platform::isUtf8ContinuationByte(text[bytes])) --bytes;
  return text.substr(0, bytes);
}

// The end of `text` no longer than `bytes`, never inside a scalar.
std::string_view tailOf(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  auto start = text.size() - bytes;
  while (start < text.size() && platform::isUtf8ContinuationByte(text[start])) ++start;
  return text.substr(start);
}

// `text` without the characters that draw nothing, and its middle cut to "..." when it is
// longer than a header keeps: a path's file name is at its end.
std::string presentable(std::string_view text) {
  // What draws nothing at either end goes before the cut, which would otherwise keep only it.
  while (!text.empty()) {
    const auto length = platform::firstGraphemeLength(text, kMaxTargetBytes);
    if (!platform::drawsNothing(text.substr(0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    auto start = text.size() - 1;
    while (start > 0 && platform::isUtf8ContinuationByte(text[start])) --start;
    if (!platform::drawsNothing(text.substr(start))) break;
    text.remove_suffix(text.size() - start);
  }
  std::string bounded;
  if (text.size() > kMaxTargetBytes) {
    bounded = std::string(headOf(text, kMaxTargetBytes / 2)) + std::string(kEllipsis) +
              std::string(tailOf(text, kMaxTargetBytes / 2));
    text = bounded;
  }
  std::string shown;
  while (!text.empty()) {
    const auto length = platform::firstGraphemeLength(text, kMaxTargetBytes);
    const auto character = text.substr(0, length);
    if (!platform::drawsNothing(character)) shown += character;
    text.remove_prefix(length);
  }
  return shown;
}

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto result = presentable(platform::trimWhitespace(*text));
  if (platform::trimWhitespace(result).empty()) return std::nullopt;
  return result;
}

std::string target(Tool tool, const Fields& fields) {
  const auto clipped = [&](std::string_view key) {
    return ToolPresentationParser::clipPrompt(field(fields, key));
  };
  std::optional<std::string> result;
  switch (tool) {
    case Tool::bash:
      result = clipped("command");
      break;
    case Tool::read:
    case Tool::write:
    case Tool::edit:
      return presentable(
          ToolPresentationParser::shortenPath(field(fields, "path").value_or(std::string(kEllipsis))));
    case Tool::agent:
      result = clipped("instructions");
      if (!result) result = clipped("prompt");
      break;
    case Tool::monitor:
      result = trimmed(field(fields, "summary"));
      if (!result) result = clipped("command");
      break;
    case Tool::scheduleAgent:
      result = trimmed(field(fields, "run_at"));
      if (!result) result = trimmed(field(fields, "summary"));
      if (!result) result = clipped("instructions");
      if (!result) result = clipped("prompt");
      break;
    case Tool::scheduleProcess:
      result = trimmed(field(fields, "run_at"));
      if (!result) result = trimmed(field(fields, "summary"));
      if (!result) result = clipped("command");
      break;
    case Tool::taskStatus:
    case Tool::taskStop:
      if (const auto id = field(fields, "id")) result = presentable(*id);
      break;
  }
  return result.value_or(std::string(kEllipsis));
}

}  // namespace

ToolPresentation ToolPresentationParser::presentation(std::string_view name,
                                                      std::string_view arguments) {
  return presentation(name, nlohmann::json::parse(arguments, nullptr, false));
}

ToolPresentation ToolPresentationParser::presentation(std::string_view name,
                                                      const nlohmann::json& arguments) {
  for (const auto& record : kTools) {
    if (record.name != name) continue;
    const auto fields = decode(arguments, record);
    if (!fields) return {std::string(record.verb), std::nullopt};
    return {std::string(record.verb), target(record.tool, *fields)};
  }
  return {displayName(name), std::nullopt};
}

std::optional<std::string> ToolPresentationParser::clipPrompt(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto clipped = platform::clippedLine(*text, kClipLength, kMaxTargetBytes, kEllipsis);
  if (clipped.empty()) return std::nullopt;
  return clipped;
}

std::string ToolPresentationParser::shortenPath(std::string_view path) {
  std::string result(path.starts_with("./") ? path.substr(2) : path);
  // Only a whole component matches: the home "/home/ann" must not turn "/home/annie" into
  // "~ie".
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    std::string_view prefix(home);
    while (prefix.size() > 1 && prefix.ends_with('/')) prefix.remove_suffix(1);
    if (result.starts_with(prefix) &&
        (result.size() == prefix.size() || result[prefix.size()] == '/')) {
      result = "~" + result.substr(prefix.size());
    }
  }
  if (result.empty() || result == ".") return "./";
  return result;
}

std::string ToolPresentationParser::displayName(std::string_view tool) {
  // A name is a word or two, but it comes from the model: one line, bounded.
  const auto line = platform::clippedLine(tool, kMaxTargetBytes, kMaxTargetBytes, kEllipsis);
  const std::string_view name = line;
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t index = 0; index <= name.size(); ++index) {
    if (index < name.size() && name[index] != '_' && name[index] != '-') continue;
    if (index > start) words.push_back(name.substr(start, index - start));
    start = index + 1;
  }
  std::string joined;
  if (words.empty()) {
    joined = name;
  } else {
    for (const auto word : words) {
      if (!joined.empty()) joined += ' ';
      joined += word;
    }
  }
  if (joined.empty()) return "Tool";
  // The first character's full upper-case mapping; the rest stays as written.
  const auto first = platform::prefixGraphemes(joined, 1);
  const auto upper =
      QString::fromUtf8(first.data(), static_cast<qsizetype>(first.size())).toUpper().toStdString();
  return upper + joined.substr(first.size());
}

}  // namespace brivel::chat
