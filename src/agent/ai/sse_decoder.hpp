#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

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

  /// Receives each event as its block is parsed. The event is the decoder's own, reused for
  /// the next one, so it is valid only during the call: a reply streams an event per delta,
  /// and parsing into the same strings spares each of them its allocations.
  using EventSink = std::function<void(const SSEEvent& event)>;

  SSEDecoder() = default;

  /// Appends `text` and hands `onEvent` the events of the blocks it completed, in stream
  /// order. When `onEvent` throws, the exception propagates and the events of `text` it had
  /// not received yet are dropped. Throws the stream error of an unfinished block past
  /// kMaxBlockBytes.
  void push(std::string_view text, const EventSink& onEvent);
  /// Hands `onEvent` the events still buffered, the last block needing no closing blank line,
  /// and leaves the decoder empty.
  void finish(const EventSink& onEvent);

  /// Reads one block (without its closing blank line) into `event`, reusing its strings; false,
  /// `event` then holding nothing of use, when the block has no "data:" line. Comments, "id:",
  /// "retry:" and unknown fields are ignored; "event:" values are trimmed of blanks and every
  /// space and tab at the start of a "data:" value goes.
  [[nodiscard]] static bool parseEvent(std::string_view block, SSEEvent& event);

 private:
  void appendNormalizingLineEnds(std::string_view text);
  void deliverCompleteBlocks(const EventSink& onEvent);
  // Where the complete blocks of buffer_ from `start` end, searching from `searchFrom`.
  [[nodiscard]] std::size_t endOfCompleteBlocks(std::size_t start, std::size_t searchFrom) const;

  std::string buffer_;
  // Bytes at the front of buffer_ already searched without finding a blank line, so a push
  // never searches the same text twice.
  std::size_t searchedLength_ = 0;
  SSEEvent event_;
};

}  // namespace brivel::agent
