#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chat/cards/edit_diff_content.hpp"
#include "chat/cards/tool_content.hpp"
#include "chat/markdown/chat_row_flags.hpp"
#include "chat/model/chat_tool_activity.hpp"
#include "chat/text/font_request.hpp"

namespace brivel::chat {

class TextLayoutCache;
struct ToolCallArguments;
struct ToolPresentation;

/// Lays out tool cards on the render engine's thread: a tool activity becomes the measured
/// content of its card (header, body, links, artifact, height), with the text steps that takes:
/// bounding a tool's output, the live tail of a running tool, the header's status text and the
/// recognition of edit and write calls. Pure functions but for the layout cache they fill; the
/// cache's thread.
struct ToolRowLayout {
  static constexpr std::size_t kMaxOutputLines = 20'000;
  static constexpr std::size_t kMaxOutputBytes = 2'097'152;

  struct Measure {
    ToolContent content;
    /// The card's height.
    double height = 0;
    /// Always empty: a card is not an anchor, not sticky and not streaming.
    ChatRowFlags flags;
  };

  /// The card of `activity` at `width`, expanded or not, from `arguments` as read from the
  /// activity's. A body taller than the preview is laid out only a line past the preview,
  /// however long the output: the rest is never shown, and the artifact keeps all of it.
  [[nodiscard]] static Measure measure(const ChatToolActivity& activity,
                                       const ToolCallArguments& arguments, bool isExpanded,
                                       double width, TextLayoutCache& textCache);
  /// The same, reading the activity's arguments anew.
  [[nodiscard]] static Measure measure(const ChatToolActivity& activity, bool isExpanded,
                                       double width, TextLayoutCache& textCache);
  /// The text a text body shows: nothing when collapsed or blank; the live tail of a running
  /// call; else the clamped result (or output).
  [[nodiscard]] static std::optional<std::string> toolBodyText(const ChatToolActivity& activity,
                                                               bool isExpanded);
  /// What the side sheet opens for a card with `body`: the whole output as text, or the change
  /// as a diff (a write's content as text); nothing without a body or for blank content. Its
  /// text shares the bytes of the output or content it shows.
  [[nodiscard]] static std::shared_ptr<const ChatArtifact> toolArtifact(
      const ChatToolActivity& activity, const std::optional<ToolBody>& body,
      const ToolCallArguments& arguments);
  /// "3 lines, 2.0 KB": line feeds plus one, and the UTF-8 size in B, KB or MB.
  [[nodiscard]] static std::string artifactSubtitle(std::string_view content);
  /// The same from the counts: "`lines` lines, " and the size of `bytes`.
  [[nodiscard]] static std::string artifactSubtitle(std::size_t lines, std::size_t bytes);
  /// Trimmed, every inner run of whitespace and line breaks as one space.
  [[nodiscard]] static std::string normalizeToolHeaderFragment(std::string_view text);
  /// The first ⌈n/2⌉ and last ⌊n/2⌋ of `keeping` user-perceived characters around `ellipsis`;
  /// the ellipsis alone for 0 or fewer, the text for all of them.
  [[nodiscard]] static std::string middleEllipsis(std::string_view text, int keeping,
                                                  std::string_view ellipsis);
  /// The longest middle-shortened form of `text` no wider than `maxWidth` in `font`; the text
  /// when it fits; empty when not even "..." fits.
  [[nodiscard]] static std::string clippedMiddle(std::string_view text, double maxWidth,
                                                 const FontRequest& font);
  /// The single-line width of `text` in `font`, rounded up to a whole point; 0 when empty.
  [[nodiscard]] static double measuredWidth(std::string_view text, const FontRequest& font);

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
  /// Lines end at every line break (LF, CR, CR LF, VT, FF, NEL, U+2028, U+2029); blanks are
  /// tabs and the Unicode space separators.
  [[nodiscard]] static std::string failureSummary(std::string_view message);
  /// The names "edit" and "write", in any letter case.
  [[nodiscard]] static bool isEditTool(const ChatToolActivity& activity);
  [[nodiscard]] static bool isWriteTool(const ChatToolActivity& activity);

 private:
  /// The artifact of a running call's text body: its kept output, newlines trimmed.
  [[nodiscard]] static std::shared_ptr<const ChatArtifact> liveArtifact(
      const ChatToolActivity& activity, const ToolPresentation& presentation);
};

}  // namespace brivel::chat
