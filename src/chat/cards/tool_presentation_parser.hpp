#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "chat/cards/tool_presentation.hpp"

namespace brivel::chat {

/// Names a tool call for its card's header from the tool's name and its JSON arguments: the
/// built-in file and task tools get their verb and a target derived from their arguments (a
/// folded and clipped command or prompt, a shortened path, a trimmed summary, an id); any other
/// tool gets a verb made from its name. A target holds no character that draws nothing and at
/// most about 1 KiB (a longer path or summary keeps its two ends around "..."). Pure; reads the
/// process's HOME on every call; any thread.
class ToolPresentationParser {
 public:
  ToolPresentationParser() = delete;

  /// Never fails: arguments that are not (yet) a JSON object of the tool's string fields give
  /// the verb alone.
  [[nodiscard]] static ToolPresentation presentation(std::string_view name,
                                                     std::string_view arguments);
  /// The same from arguments already parsed (a discarded value for a text that is not JSON).
  [[nodiscard]] static ToolPresentation presentation(std::string_view name,
                                                     const nlohmann::json& arguments);

  /// Trimmed and folded to one line, without the characters that draw nothing, then cut to 80
  /// user-perceived characters and 1 KiB plus "..."; absent for an absent or blank text. Reads
  /// no more than the first 64 KiB.
  [[nodiscard]] static std::optional<std::string> clipPrompt(const std::optional<std::string>& text);
  /// Drops one leading "./" and shows the home directory as "~" (whole path components only);
  /// an empty or "." path becomes "./".
  [[nodiscard]] static std::string shortenPath(std::string_view path);
  /// "web_search" gives "Web search": the name as one line (as clipPrompt folds it, to 1 KiB),
  /// words split at "_" and "-", the first letter upper-cased;
  /// an empty name gives "Tool".
  [[nodiscard]] static std::string displayName(std::string_view name);
};

}  // namespace brivel::chat
