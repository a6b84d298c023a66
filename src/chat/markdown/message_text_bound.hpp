#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivel::chat {

/// How much of a large message its row shows: the bounds the composer shows a pasted text
/// within, so that a row costs at most a few pages of layout however large the message (a
/// prompt of megabytes took seconds to lay out before the transcript showed anything). A prompt
/// is held to them always, as the composer held it; a reply only past the size up to which it
/// is rendered as markdown. What lies past them is named by a note; the message itself stays
/// whole for Copy and for the model.
struct MessageTextBound {
  /// UTF-16 units shown, as the composer counts them.
  static constexpr std::size_t kMaxShownUnits = 16 * 1024;
  /// Line breaks shown: a CR LF counts once.
  static constexpr std::size_t kMaxShownLines = 200;
  /// A longer character (a letter under endless marks) is counted in pieces of this many bytes.
  static constexpr std::size_t kMaxBytesPerCharacter = 96;

  /// The byte length of the start of `text` that shows: all of it within the bounds, else a
  /// start that ends at a character's end (or at a piece's, inside a character that is itself
  /// too long). Reads no further than the bounds reach.
  [[nodiscard]] static std::size_t shownBytes(std::string_view text);
  /// Whether a message (a prompt when `isPrompt`, else a reply) whose text is `bytes` long is
  /// held to the bounds.
  [[nodiscard]] static bool applies(bool isPrompt, std::size_t bytes);
  /// The note that stands for `rest`, the part left out of a prompt: "[… 69,999 more lines,
  /// 4.0 MB, sent in full]", or "[… 4.0 MB more, sent in full]" for a rest without a line
  /// break; of a reply "… in Copy Message" instead of "sent in full".
  [[nodiscard]] static std::string note(std::string_view rest, bool isPrompt);
};

}  // namespace brivel::chat
