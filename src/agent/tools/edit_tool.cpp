/*
 * Replaces passages of one file and returns a line diff of the change. The arguments are checked
 * first, then the file's kind and size, then its bytes; each edit is located in the text as it was
 * read, and only when every edit has its own place is a new text assembled and written. Locations
 * are byte offsets into that unchanged original, so the order of edits in the request does not
 * affect where they land. Requests that are malformed or cannot be placed come back as result
 * messages, whereas storage problems and cancellation are thrown.
 */
#include "agent/tools/edit_tool.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "agent/env/execution_env.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/tools/edit_diff.hpp"
#include "agent/tools/tool_path.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// Lines shown on either side of the matched line, so at most 11 in all.
constexpr std::size_t kContextRadius = 5;

struct RequestedEdit {
  std::string oldText;
  std::string newText;
};

// One edit placed in the file as read: the span [start, end) it replaces.
struct ResolvedEdit {
  std::size_t position = 0;  // 1-based position in the request
  std::size_t start = 0;
  std::size_t end = 0;
  std::string newText;
};

void throwIfEditCancelled(const std::shared_ptr<platform::CancellationSignal>& signal) {
  if (signal) signal->throwIfCancelled();
}

// Serves both the size reported before reading and the size found while reading, so either check
// gives the same message.
[[noreturn]] void throwTooLargeToEdit(const std::string& path, int64_t size) {
  throw AgentError::storage(StorageFailure::readFailed(
      path, fmt::format("The file has {} bytes; the edit tool edits files of at most {} MB", size,
                        EditTool::maxEditableBytes / 1'048'576)));
}

// A pipe or device may never end and a directory holds no text, so the item is looked at
// before it is read; one that cannot be described is left to the read to report.
void refuseUneditableItem(const ExecutionEnv& env, const std::string& path) {
  std::optional<FileInfo> info;
  try {
    info = env.fileInfo(path);
    // A link is judged by its target, because the link's own kind and size say nothing about what
    // would be read.
    if (info->isSymlink) info = env.fileInfo(env.realPath(path));
  } catch (const std::exception&) {
    return;
  }
  if (!info->isFile) {
    throw AgentError::storage(StorageFailure::readFailed(path, "Not a regular file"));
  }
  if (info->size > EditTool::maxEditableBytes) throwTooLargeToEdit(path, info->size);
}

AgentToolResult message(std::string text) {
  return AgentToolResult{{ContentBlock::text(std::move(text))}, nullptr, {}};
}

// Pieces between line feeds, each with its start offset; carriage returns stay.
struct Line {
  std::string_view text;
  std::size_t start;
};
// Unlike splitEditLines, this keeps carriage returns and the empty last piece, since offsets must
// map back to the file: "ab\n" gives "ab" at 0 and "" at 3. The list is never empty. The pieces
// are views into `text`, which must outlive them.
std::vector<Line> rawLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back({text.substr(start), start});
      return lines;
    }
    lines.push_back({text.substr(start, end - start), start});
    start = end + 1;
  }
}

// A line of only blanks and tabs becomes empty, so it equals any other such line. Trailing blanks
// and carriage returns on other lines still count in the comparison.
std::string_view withoutIndent(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view{} : line.substr(first);
}

std::size_t countOccurrences(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  // Advancing by one byte, not by the needle's length, counts overlapping matches as well: "aa" is
  // found twice in "aaa", and such an edit is ambiguous.
  for (auto at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// Every window of file lines that equals the needle's lines once indentation is ignored on
// both sides; each given as the span of the window's own text in the file.
std::vector<std::pair<std::size_t, std::size_t>> findNormalized(std::string_view needle,
                                                                std::string_view haystack) {
  std::vector<std::string_view> needleLines;
  for (const auto& line : rawLines(needle)) needleLines.push_back(withoutIndent(line.text));
  const auto lines = rawLines(haystack);
  std::vector<std::pair<std::size_t, std::size_t>> matches;
  if (lines.size() < needleLines.size()) return matches;
  for (std::size_t s = 0; s + needleLines.size() <= lines.size(); ++s) {
    bool isEqual = true;
    for (std::size_t k = 0; k < needleLines.size() && isEqual; ++k) {
      isEqual = withoutIndent(lines[s + k].text) == needleLines[k];
    }
    if (!isEqual) continue;
    const auto& last = lines[s + needleLines.size() - 1];
    // The span takes in the first line's indentation and stops before the last line's line feed.
    // In "a\n  b\nc" the needle "\tb" gives [2, 5), so the replacement text has to bring its own
    // indentation.
    matches.emplace_back(lines[s].start, last.start + last.text.size());
  }
  return matches;
}

// Horizontal white space: ASCII blank and tab and the other Unicode space separators.
std::string_view trimHorizontalSpace(std::string_view text) {
  static constexpr std::array<std::string_view, 19> kSeparators = {
      " ", "\t", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
      "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000", "\u180E"};
  // Passes repeat until one removes nothing, because separators may be mixed: with a tab followed
  // by a blank, the blank is tried before the tab is gone and needs a second pass.
  bool changed = true;
  while (changed && !text.empty()) {
    changed = false;
    for (const auto separator : kSeparators) {
      if (text.starts_with(separator)) {
        text.remove_prefix(separator.size());
        changed = true;
      }
      if (text.ends_with(separator)) {
        text.remove_suffix(separator.size());
        changed = true;
      }
    }
  }
  return text;
}

// The numbered file lines around the first line holding the needle's first line.
std::string surroundingContext(std::string_view needle, std::string_view text) {
  const auto firstLine = trimHorizontalSpace(needle.substr(0, needle.find('\n')));
  // An empty search text would be found in the very first line and show an unrelated place.
  if (firstLine.empty()) return {};
  const auto lines = rawLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text.find(firstLine) == std::string_view::npos) continue;
    const std::size_t from = i > kContextRadius ? i - kContextRadius : 0;
    const std::size_t to = std::min(lines.size() - 1, i + kContextRadius);
    std::string context;
    for (std::size_t k = from; k <= to; ++k) {
      if (k > from) context += '\n';
      context += fmt::format("{}\t{}", k + 1, lines[k].text);
    }
    return context;
  }
  return {};
}

}  // namespace

std::string EditTool::name() const { return "edit"; }
std::string EditTool::label() const { return "Edit"; }
std::string EditTool::description() const {
  return "Edit a single file using exact text replacement. Every edits[].oldText must match a "
         "unique, non-overlapping region of the original file. If two changes affect the same "
         "block or nearby lines, merge them into one edit instead of emitting overlapping edits. "
         "Do not include large unchanged regions just to connect distant changes.";
}
std::string EditTool::promptSnippet() const {
  return "Make precise file edits with exact text replacement, including multiple disjoint edits "
         "in one call";
}
std::vector<std::string> EditTool::promptGuidelines() const {
  return {
      "Use edit for precise changes (edits[].oldText must match exactly)",
      "When changing multiple separate locations in one file, use one edit call with multiple "
      "entries in edits[] instead of multiple edit calls",
      "Each edits[].oldText is matched against the original file, not after earlier edits are "
      "applied. Do not emit overlapping or nested edits. Merge nearby changes into one edit.",
      "Keep edits[].oldText as small as possible while still being unique in the file. Do not "
      "pad with large unchanged regions.",
  };
}

// The execute method does not rely on this schema being followed; it checks the shape of the
// arguments itself.
JSONValue EditTool::parameters() const {
  return JSONValue::object({
      {"type", "object"},
      {"properties",
       JSONValue::object({
           {"path", toolParameter("string", "Path to the file to edit (relative or absolute)")},
           {"edits",
            JSONValue::object({
                {"type", "array"},
                {"description", "Array of text replacements to apply"},
                {"items",
                 JSONValue::object({
                     {"type", "object"},
                     {"properties",
                      JSONValue::object({
                          {"oldText",
                           toolParameter("string",
                                         "Exact text for one targeted replacement. It must be "
                                         "unique in the original file and must not overlap with "
                                         "any other edits[].oldText in the same call.")},
                          {"newText",
                           toolParameter("string", "Replacement text for this targeted edit.")},
                      })},
                     {"required", JSONValue::array({"oldText", "newText"})},
                 })},
            })},
       })},
      {"required", JSONValue::array({"path", "edits"})},
  });
}

AgentToolResult EditTool::execute(
    const std::string& /*toolCallId*/, const JSONValue& args,
    const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& /*onUpdate*/,
    const std::shared_ptr<platform::CancellationSignal>& signal) const {
  const auto* object = args.getIf<JSONValue::Object>();
  const std::string* path = nullptr;
  const JSONValue::Array* editsArray = nullptr;
  if (object != nullptr) {
    // A value of the wrong type leaves the pointer null just as a missing key does, so both end in
    // the same message.
    if (auto it = object->find("path"); it != object->end()) path = it->second.getIf<std::string>();
    if (auto it = object->find("edits"); it != object->end()) {
      editsArray = it->second.getIf<JSONValue::Array>();
    }
  }
  if (path == nullptr || editsArray == nullptr) {
    return message("missing required parameters: path and edits");
  }
  std::vector<RequestedEdit> edits;
  // One malformed element refuses the whole request before the file is looked at, so a request is
  // never partly applied.
  for (const auto& element : *editsArray) {
    const auto* edit = element.getIf<JSONValue::Object>();
    const std::string* oldText = nullptr;
    const std::string* newText = nullptr;
    if (edit != nullptr) {
      if (auto it = edit->find("oldText"); it != edit->end()) {
        oldText = it->second.getIf<std::string>();
      }
      if (auto it = edit->find("newText"); it != edit->end()) {
        newText = it->second.getIf<std::string>();
      }
    }
    if (oldText == nullptr || newText == nullptr) {
      return message("each edit must have oldText and newText");
    }
    edits.push_back({*oldText, *newText});
  }
  if (edits.empty()) return message("edits array is empty");
  // An empty oldText matches everywhere, so it could only ever edit an arbitrary place.
  for (std::size_t k = 0; k < edits.size(); ++k) {
    if (edits[k].oldText.empty()) return message(fmt::format("edit {}: oldText is empty", k + 1));
  }

  const auto resolved = resolveToolPath(*path, env->cwd());
  // Cancellation is checked before the file is looked at, after it is read and once more before
  // the write.
  throwIfEditCancelled(signal);
  refuseUneditableItem(*env, resolved);
  // Raw bytes, not the leniently decoded text: a file that is not UTF-8 would otherwise be
  // written back with every ill-formed byte replaced. The look above gives the plain answers;
  // what is read is checked again on the open file, since a command may have put a pipe or a
  // huge file in its place since.
  auto contents = env->readRegularFile(resolved, maxEditableBytes, signal);
  // Absent bytes are taken to mean that the file is over the limit, and `size` supplies the figure
  // for the message.
  if (!contents.bytes) throwTooLargeToEdit(resolved, contents.size);
  // This text stays unchanged from here on: the offsets in `placed` index into it, and both the
  // diff and the final comparison need it.
  const auto original = std::move(*contents.bytes);
  throwIfEditCancelled(signal);
  if (!platform::isValidUtf8(original)) {
    return message(fmt::format("{} is not valid UTF-8 text; it was left unchanged", resolved));
  }

  std::vector<ResolvedEdit> placed;
  for (std::size_t k = 0; k < edits.size(); ++k) {
    const auto& edit = edits[k];
    const auto position = k + 1;
    // An exact match is preferred, and matching without indentation is tried only when there is
    // none. Several exact matches are refused at once, since choosing the first could change the
    // wrong place.
    if (const auto at = original.find(edit.oldText); at != std::string::npos) {
      if (const auto count = countOccurrences(original, edit.oldText); count > 1) {
        return message(fmt::format(
            "edit {}: oldText matches {} places in {}; include more surrounding text so that it "
            "matches exactly one",
            position, count, resolved));
      }
      placed.push_back({position, at, at + edit.oldText.size(), edit.newText});
      continue;
    }
    const auto matches = findNormalized(edit.oldText, original);
    if (matches.size() > 1) {
      return message(fmt::format(
          "edit {}: oldText matches {} places in {} when indentation is ignored; include more "
          "surrounding text so that it matches exactly one",
          position, matches.size(), resolved));
    }
    if (matches.size() == 1) {
      placed.push_back({position, matches[0].first, matches[0].second, edit.newText});
      continue;
    }
    auto text = fmt::format("edit {}: old_string not found in {}", position, resolved);
    // The excerpt is left out when the first line of oldText is blank or occurs nowhere in the
    // file.
    if (const auto context = surroundingContext(edit.oldText, original); !context.empty()) {
      text += "\n\nFile context around expected location:\n" + context;
    }
    return message(std::move(text));
  }

  // The new text is assembled from front to back, so the edits must be in order of position; the
  // request may list them in any order.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& left, const auto& right) { return left.start < right.start; });
  for (std::size_t i = 1; i < placed.size(); ++i) {
    // In start order, an overlap between any two edits also shows up between neighbours, so
    // comparing each with the one before is enough. Spans that merely touch, such as [0, 3) and
    // [3, 5), are allowed.
    if (placed[i].start < placed[i - 1].end) {
      // Sorting may have put a later request entry first; minmax names the two in ascending
      // request order.
      const auto [first, second] = std::minmax(placed[i - 1].position, placed[i].position);
      return message(fmt::format(
          "edits {} and {} overlap in {}; merge them into one edit", first, second, resolved));
    }
  }

  std::string updated;
  updated.reserve(original.size());
  // Marks how far the original has been dealt with. For "abcdef" with [1, 2) replaced by "X" and
  // [4, 5) by "YZ", the pieces are "a", "X", "cd", "YZ" and finally "f". Overlaps were refused
  // above, so the length passed to append cannot wrap below zero.
  std::size_t copiedUpTo = 0;
  for (const auto& edit : placed) {
    updated.append(original, copiedUpTo, edit.start - copiedUpTo);
    updated += edit.newText;
    copiedUpTo = edit.end;
  }
  // Copies the rest of the file after the last edit; this adds nothing when that edit reached the
  // end.
  updated.append(original, copiedUpTo);

  // The diff drops a carriage return at each line end, so an edit that changes only those yields
  // an empty diff but is still written, because the test below compares the full texts.
  auto diff = generateEditDiff(original, updated);
  throwIfEditCancelled(signal);
  // An edit whose newText equals the span it replaces changes nothing, so the file is not
  // rewritten for it, though editsApplied still counts it.
  if (updated != original) env->writeFile(resolved, updated);
  return AgentToolResult{{ContentBlock::text(std::move(diff))},
                         JSONValue::object({{"path", resolved},
                                            {"editsApplied", static_cast<int64_t>(placed.size())}}),
                         {}};
}

}  // namespace brivel::agent
