/*
 * Builds short status labels from a tool's name and its JSON arguments. Shell commands are reduced
 * to their first non-empty line, trimmed and shortened; file tools show the last part of their
 * path; other tools get a fixed phrase or their own name. The text helpers work on UTF-8 bytes and
 * step over whole sequences, so separators of several bytes are recognised and characters are not
 * split.
 */
#include "agent/tasks/sub_agent_action_label.hpp"

#include <string_view>

#include "agent/tasks/task_texts.hpp"
#include "platform/unicode_text.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::agent {
namespace {

// Counted in graphemes; the ellipsis of a shortened label comes on top of it.
constexpr std::size_t kBashLabelCharacters = 60;

// The length of the newline at the start of `text` (LF, CR, CR LF, VT, FF, NEL, LS, PS), or 0.
std::size_t newlineLengthAt(std::string_view text) {
  if (text.empty()) return 0;
  switch (text[0]) {
    case '\r': return text.size() > 1 && text[1] == '\n' ? 2 : 1;
    case '\n': case '\v': case '\f': return 1;
    default: break;
  }
  // substr shortens itself near the end of the text, so a truncated sequence compares unequal
  // instead of being read past the end.
  if (text.substr(0, 2) == "\xC2\x85") return 2;
  if (text.substr(0, 3) == "\xE2\x80\xA8" || text.substr(0, 3) == "\xE2\x80\xA9") return 3;
  return 0;
}

// The length of the space separator or tab at the start of `text`, or 0.
std::size_t blankLengthAt(std::string_view text) {
  if (text.empty()) return 0;
  if (text[0] == ' ' || text[0] == '\t') return 1;
  static constexpr std::string_view kWideSpaces[] = {
      "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  for (const auto space : kWideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Returns a view into `text`, so the caller's string must outlive it. Blanks between words stay: "
// a b  " gives "a b".
std::string_view trimUnicodeBlanks(std::string_view text) {
  while (const auto length = blankLengthAt(text)) text.remove_prefix(length);
  // Blanks at the end are found by scanning forward, as UTF-8 cannot be read backwards here.
  std::size_t end = 0;
  // `end` moves only past non-blank sequences, so it stops after the last one. For "a b  " it goes
  // 1, 3 and stays at 3 while offset runs on to 5. Text made of blanks alone leaves it at 0.
  std::size_t offset = 0;
  while (offset < text.size()) {
    if (const auto blank = blankLengthAt(text.substr(offset))) {
      offset += blank;
      continue;
    }
    offset += platform::scanUtf8Sequence(text.substr(offset)).length;
    end = offset;
  }
  return text.substr(0, end);
}

// Finds the first line with at least one byte in it: "\n\nls -la\npwd" gives "ls -la". A command
// that is empty or holds nothing but newlines has no such line and is used as it stands.
std::string bashCommandLine(std::string_view command) {
  std::string_view line;
  bool found = false;
  std::size_t offset = 0;
  std::size_t start = 0;
  while (offset <= command.size()) {
    // The end of the command counts as a newline of length 1. This closes a last line that has no
    // newline, and it pushes offset past the size so that the loop ends.
    const auto newline = offset < command.size() ? newlineLengthAt(command.substr(offset)) : 1;
    if (newline == 0) {
      offset += platform::scanUtf8Sequence(command.substr(offset)).length;
      continue;
    }
    if (offset > start) {
      line = command.substr(start, offset - start);
      found = true;
      break;
    }
    offset += newline;
    start = offset;
  }
  std::string_view text = found ? trimUnicodeBlanks(line) : command;
  const auto kept = platform::prefixGraphemes(text, kBashLabelCharacters);
  // Equal sizes mean nothing was cut, so the ellipsis is added only to a shortened text.
  if (kept.size() == text.size()) return std::string(text);
  return std::string(kept) + "\xE2\x80\xA6";
}

}  // namespace

std::string pathBasenameFromArgs(const JSONValue& args) {
  const auto path = stringArgument(args, "path");
  if (!path || path->empty()) return "...";
  std::string_view text = *path;
  // Without this step "src/tasks/" would give an empty name; with it the result is "tasks".
  if (text.ends_with('/')) text.remove_suffix(1);
  const auto slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// Names are compared exactly, including letter case, so they must match what the tools return from
// name(). A name without a branch here, such as "ScheduleProcess", ends up as "Using
// ScheduleProcess".
std::string subAgentActionLabel(const std::string& toolName, const JSONValue& args) {
  if (toolName == "bash") {
    const auto command = stringArgument(args, "command");
    return command ? "$ " + bashCommandLine(*command) : "Running bash";
  }
  if (toolName == "read") return "Reading " + pathBasenameFromArgs(args);
  if (toolName == "write") return "Writing " + pathBasenameFromArgs(args);
  if (toolName == "edit") return "Editing " + pathBasenameFromArgs(args);
  if (toolName == "Monitor") return "Starting Monitor";
  if (toolName == "Agent") return "Spawning Agent";
  if (toolName == "ScheduleAgent") return "Scheduling";
  if (toolName == "TaskStatus") return "Checking task";
  if (toolName == "TaskStop") return "Stopping task";
  return "Using " + toolName;
}

}  // namespace brivel::agent
