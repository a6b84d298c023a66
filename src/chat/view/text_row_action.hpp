#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel::chat {

/// What a text row asks of the session: open a link, or copy text of a row.
struct TextRowAction {
  enum class Kind { openURL, copyText };

  Kind kind = Kind::openURL;
  /// The URL to open.
  std::string url;
  /// The row the copied text comes from, and the text.
  std::string rowID;
  std::string text;

  static TextRowAction openURL(std::string url) { return {Kind::openURL, std::move(url), {}, {}}; }
  static TextRowAction copyText(std::string rowID, std::string text) {
    return {Kind::copyText, {}, std::move(rowID), std::move(text)};
  }
  bool operator==(const TextRowAction&) const = default;
};

/// What a click on a link in transcript text hands to the system opener, or none when the link
/// may not be opened: http and https links as they are, mailto links cut down to their
/// addresses, subject and body. Model and tool output can carry any address; anything else
/// (files, the app's own scheme, custom handlers, relative paths, a mail link whose address
/// hides a query) is shown but never opened.
[[nodiscard]] std::optional<std::string> transcriptURLToOpen(std::string_view url);

}  // namespace brivel::chat
