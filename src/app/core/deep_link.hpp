#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel::app {

/// A URL handed to the app from outside, taken apart only as far as the app needs: its scheme,
/// its host and its path. The query and fragment stay in `url` and are never logged.
struct DeepLink {
  /// Longer links are refused: the only one the app serves is a short sign-in callback.
  static constexpr std::size_t kMaxLength = 4096;

  std::string url;
  std::optional<std::string> scheme;
  std::optional<std::string> host;
  std::string path;

  /// Parses an absolute URL; none for the empty text, text over kMaxLength, text with control
  /// characters or spaces, or a scheme that is not letters, digits, "+", "-" and ".".
  [[nodiscard]] static std::optional<DeepLink> parse(std::string_view text);

  /// "scheme://host/path" with an absent scheme or host written as the empty text.
  [[nodiscard]] std::string logDescription() const;

  bool operator==(const DeepLink&) const = default;
};

}  // namespace brivel::app
