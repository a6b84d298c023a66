#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/ai/sse_event.hpp"

namespace brivel::agent {

/// Frames server-sent-event text into blocks at blank lines and parses each block into an
/// SSEEvent. Owned by one reader of one reply body; not shared between threads.
///
/// Line ends are a line feed or a carriage return followed by one (also when the pair is split
/// between two pushes); a lone carriage return is ordinary text. The buffer holds only the text
/// after the last complete block, so each push costs the size of that remainder plus the new
/// text, never the whole body, and a block may grow only to kMaxBlockBytes.
class SSEDecoder {
 public:
  /// Twice the largest tool call arguments a reply may carry, which some services send whole
  /// in one event.
  static constexpr std::size_t kMaxBlockBytes = std::size_t{64} << 20;

  SSEDecoder() = default;

  /// Appends `text` and returns the events of the blocks it completed, in stream order. Throws
  /// the stream error of an unfinished block past kMaxBlockBytes.
  [[nodiscard]] std::vector<SSEEvent> push(std::string_view text);
  /// Returns the events still buffered, the last block needing no closing blank line, and
  /// leaves the decoder empty.
  [[nodiscard]] std::vector<SSEEvent> finish();

  /// The event of one block (without its closing blank line), or none when the block has no
  /// "data:" line. Comments, "id:", "retry:" and unknown fields are ignored; "event:" values
  /// are trimmed of blanks and every space and tab at the start of a "data:" value goes.
  [[nodiscard]] static std::optional<SSEEvent> parseEvent(std::string_view block);

 private:
  void appendNormalizingLineEnds(std::string_view text);
  void takeCompleteBlocks(std::vector<SSEEvent>& events);

  std::string buffer_;
  // Bytes at the front of buffer_ already searched without finding a blank line, so a push
  // never searches the same text twice.
  std::size_t searchedLength_ = 0;
};

}  // namespace brivel::agent
