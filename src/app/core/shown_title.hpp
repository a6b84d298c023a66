#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivel::app {

/// What the sidebar and its dialogs lay out of a session title: the first `maxCharacters`
/// user-perceived characters, followed by an ellipsis when there are more. A title can be a whole
/// pasted page, or a letter under a hundred thousand combining marks, and laying that out on every
/// repaint would stall the window; a row shows a few dozen characters. A character of more than
/// `kMaxScalarsPerCharacter` code points draws nothing more legible than its first ones and ends
/// the text there, so the cost is bounded whatever the title holds. Characters that draw nothing
/// (zero-width characters, direction marks, controls) are left out and not counted. Invalid
/// UTF-8 bytes count one character each.
struct ShownTitle {
  static constexpr std::size_t kMaxCharacters = 256;
  /// A search reads further into a title than a row shows.
  static constexpr std::size_t kMaxSearchedCharacters = 1024;
  static constexpr std::size_t kMaxScalarsPerCharacter = 16;

  [[nodiscard]] static std::string of(std::string_view title,
                                      std::size_t maxCharacters = kMaxCharacters);
  /// What `of` shows, without the ellipsis that says there is more.
  [[nodiscard]] static std::string startOf(std::string_view title, std::size_t maxCharacters);
  /// How many bytes at the start of `title` an editor shows, within the same bounds as `of` but
  /// with every character kept and counted: all of them when it shows the whole.
  [[nodiscard]] static std::size_t shownLength(std::string_view title,
                                               std::size_t maxCharacters = kMaxCharacters);
};

}  // namespace brivel::app
