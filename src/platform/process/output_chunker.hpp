#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace brivel::platform {

/// Turns the raw bytes of one output stream, as they arrive in reads of any size, into text
/// chunks: a chunk ends after each line feed, or earlier when it would grow past the size
/// limit. Chunks are always valid UTF-8 and are cut only between characters: a character whose
/// bytes arrive in two reads is held back until its last byte comes, so no read size can
/// corrupt it. Bytes that are not UTF-8 become U+FFFD, one per maximal ill-formed subpart, so
/// the joined chunks equal the lenient decoding of the whole stream. One instance per stream;
/// not thread-safe.
class OutputChunker {
 public:
  using Emit = std::function<void(std::string_view chunk)>;

  static constexpr std::size_t kDefaultMaxChunkBytes = 4096;
  /// The longest UTF-8 character; a smaller limit is raised to it.
  static constexpr std::size_t kMinChunkBytes = 4;

  explicit OutputChunker(std::size_t maxChunkBytes = kDefaultMaxChunkBytes);

  /// Decodes `bytes` and calls `emit` for every chunk completed by them, in order. The limit
  /// counts the bytes of the decoded chunk, so a chunk never exceeds it. The view handed to
  /// `emit` is valid only during the call. If `emit` throws,
  /// the chunker is left in an unspecified state and must not be used further.
  void append(std::string_view bytes, const Emit& emit);

  /// Ends the stream: an unfinished character becomes U+FFFD and whatever is gathered is
  /// emitted. Afterwards the chunker is empty and may start a new stream.
  void finish(const Emit& emit);

 private:
  // Adds one decoded character (or U+FFFD), emitting first when it would not fit.
  void appendCharacter(std::string_view character, const Emit& emit);
  // Emits the gathered text followed by `stretch`, which completes the chunk.
  void emitWith(std::string_view stretch, const Emit& emit);
  void emitPending(const Emit& emit);

  std::size_t maxChunkBytes_;
  // The decoded text of the chunk being gathered when it spans reads or holds a replaced
  // byte; its capacity is kept between chunks.
  std::string pending_;
  // The leading bytes of a character whose remaining bytes have not arrived yet (at most 3);
  // they are a valid prefix, so they are kept rather than replaced.
  std::string incomplete_;
};

}  // namespace brivel::platform
