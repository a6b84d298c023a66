#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chat/cards/edit_diff_content.hpp"
#include "chat/model/chat_tool_activity.hpp"

namespace brivel::chat {

/// Lays out tool cards on the render engine's thread. These are the text steps of measuring a
/// card: bounding a tool's output, the live tail of a running tool, the header's status text
/// and the recognition of edit and write calls. Pure functions; any thread.
struct ToolRowLayout {
  static constexpr std::size_t kMaxOutputLines = 20'000;
  static constexpr std::size_t kMaxOutputBytes = 2'097'152;

  /// The end of `output`, at most 20,000 lines and 2 MiB of UTF-8, behind a marker line for
  /// each limit that cut ("... truncated N earlier lines", "... truncated N earlier bytes").
  /// Each count says how much of the output itself was left out. A byte cut inside a character
  /// leaves its orphaned bytes as U+FFFD. An output within both limits comes back unchanged.
  [[nodiscard]] static std::string clampToolOutput(std::string output);
  /// The last `count` lines, split at any line break and joined by "\n"; the text unchanged
  /// when it has no more lines than that; empty for a count of 0 or less. Reads only the end.
  [[nodiscard]] static std::string tailLines(std::string_view text, int count);
  /// The tool's own status text, else its progress ("3" or "3/10"), else by state: "pending",
  /// "running", "+added / -removed" for a finished call with a diff (empty without), or the
  /// failure's summary.
  [[nodiscard]] static std::string toolStatusText(const ChatToolActivity& activity,
                                                  const std::optional<EditDiffContent>& diffBody);
  /// The first non-blank line, trimmed, cut to 80 characters plus "..."; "failed" when none.
  [[nodiscard]] static std::string failureSummary(std::string_view message);
  /// The names "edit" and "write", in any letter case.
  [[nodiscard]] static bool isEditTool(const ChatToolActivity& activity);
  [[nodiscard]] static bool isWriteTool(const ChatToolActivity& activity);
  /// The "content" string of a write call's JSON arguments; nothing when absent, null, not a
  /// string, or when the arguments are not a JSON object.
  [[nodiscard]] static std::optional<std::string> writeContent(std::string_view arguments);
};

}  // namespace brivel::chat
