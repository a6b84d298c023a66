#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <type_traits>
#include <utility>

#include "chat/model/shared_text.hpp"

namespace brivel::chat {

/// What a running tool streamed, as the transcript keeps it: an immutable value whose bytes its
/// copies share (a SharedText), so a fragment costs about its own length whatever came before,
/// and bounded: once more than twice `keptBytes` are held, only about the newest `keptBytes`
/// stay, opened by a line "... truncated N earlier bytes" that counts everything dropped so far.
/// A `find /` or a verbose build streams without end, and the card shows only its last lines.
/// Any thread may read and copy it.
class ChatToolOutput {
 public:
  static constexpr std::size_t keptBytes = std::size_t{2} * 1024 * 1024;

  ChatToolOutput() = default;
  // Implicit from any text, so that an activity is written as with a plain string; a text
  // longer than the bound keeps its newest part as appending it would.
  template <class Text>
    requires std::is_convertible_v<const Text&, std::string_view>
  ChatToolOutput(const Text& text)  // NOLINT(google-explicit-constructor)
      : ChatToolOutput(ChatToolOutput().appending(std::string_view(text))) {}

  /// This output followed by `piece`, dropping the oldest part when it grows past the bound.
  [[nodiscard]] ChatToolOutput appending(std::string_view piece) const;

  /// The text kept: the marker of what was dropped, if anything was, then the newest output.
  [[nodiscard]] const SharedText& text() const noexcept { return text_; }
  [[nodiscard]] std::string_view view() const noexcept { return text_.view(); }
  [[nodiscard]] bool empty() const noexcept { return text_.empty(); }
  /// The bytes of output no longer kept.
  [[nodiscard]] uint64_t droppedBytes() const noexcept { return droppedBytes_; }
  /// The line feeds in text(), counted as it grows.
  [[nodiscard]] std::size_t lineFeedCount() const noexcept { return lineFeeds_; }

  /// By the text kept and the bytes dropped.
  friend bool operator==(const ChatToolOutput& left, const ChatToolOutput& right) noexcept {
    return left.droppedBytes_ == right.droppedBytes_ && left.text_ == right.text_;
  }
  friend std::ostream& operator<<(std::ostream& stream, const ChatToolOutput& output);

 private:
  ChatToolOutput(SharedText text, uint64_t droppedBytes, std::size_t markerBytes,
                 std::size_t lineFeeds)
      : text_(std::move(text)),
        droppedBytes_(droppedBytes),
        markerBytes_(markerBytes),
        lineFeeds_(lineFeeds) {}

  SharedText text_;
  uint64_t droppedBytes_ = 0;
  // The length of the marker line that opens text_ once something was dropped.
  std::size_t markerBytes_ = 0;
  std::size_t lineFeeds_ = 0;
};

}  // namespace brivel::chat
