#include "platform/process/output_chunker.hpp"

#include <algorithm>
#include <optional>

#include "platform/utf8_sequence.hpp"

namespace brivel::platform {

namespace {

constexpr char kLineFeed = '\n';

bool isAsciiByte(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

// The first position in [from, to) that holds a line feed or a byte that is not ASCII, or
// `to`. Blocks are tested whole first: a loop without an early exit compiles to vector
// instructions, so long lines cost little per byte.
std::size_t endOfPlainAscii(std::string_view bytes, std::size_t from, std::size_t to) {
  constexpr std::size_t kBlockBytes = 32;
  const char* const data = bytes.data();
  while (to - from >= kBlockBytes) {
    unsigned flags = 0;
    for (std::size_t index = 0; index < kBlockBytes; ++index) {
      const auto byte = static_cast<unsigned char>(data[from + index]);
      flags |= static_cast<unsigned>(byte >> 7) | (byte == kLineFeed ? 1U : 0U);
    }
    if (flags != 0) break;
    from += kBlockBytes;
  }
  while (from < to && isAsciiByte(data[from]) && data[from] != kLineFeed) ++from;
  return from;
}

}  // namespace

OutputChunker::OutputChunker(std::size_t maxChunkBytes)
    : maxChunkBytes_(std::max(maxChunkBytes, kMinChunkBytes)) {}

void OutputChunker::append(std::string_view bytes, const Emit& emit) {
  std::size_t position = 0;
  if (!incomplete_.empty()) {
    // A character has at most four bytes, so the held ones and a few new ones decide it.
    const std::size_t heldCount = incomplete_.size();
    std::string joined = incomplete_;
    joined.append(bytes.substr(0, 4 - heldCount));
    const auto sequence = scanUtf8Sequence(joined);
    if (sequence.isTruncated) {
      incomplete_ = std::move(joined);
      return;
    }
    incomplete_.clear();
    // The held bytes are a valid prefix, so even an invalid sequence ends at or after them.
    position = sequence.length - heldCount;
    appendCharacter(sequence.isWellFormed ? std::string_view(joined).substr(0, sequence.length)
                                          : kUtf8ReplacementCharacter,
                    emit);
  }
  while (position < bytes.size()) {
    // The longest stretch from here that passes through unchanged (ASCII and well-formed
    // characters) and still belongs to the chunk being gathered: it ends after a line feed or
    // where the chunk is full. A stretch that completes a chunk on its own is handed over
    // where it lies, without a copy.
    const std::size_t room = maxChunkBytes_ - pending_.size();
    const std::size_t limit = std::min(bytes.size(), position + room);
    std::size_t end = position;
    bool isChunkComplete = false;
    std::optional<Utf8Sequence> stop;
    while (true) {
      end = endOfPlainAscii(bytes, end, limit);
      if (end == limit) {
        isChunkComplete = end - position == room;
        break;
      }
      if (bytes[end] == kLineFeed) {
        ++end;
        isChunkComplete = true;
        break;
      }
      const auto sequence = scanUtf8Sequence(bytes.substr(end));
      if (!sequence.isWellFormed || end + sequence.length > limit) {
        stop = sequence;
        break;
      }
      end += sequence.length;
    }
    const auto stretch = bytes.substr(position, end - position);
    position = end;
    if (isChunkComplete) {
      emitWith(stretch, emit);
      continue;
    }
    pending_.append(stretch);
    if (!stop) break;
    if (stop->isWellFormed) {
      // A whole character that does not fit the chunk starts the next one.
      emitPending(emit);
    } else if (stop->isTruncated) {
      incomplete_.assign(bytes.substr(position));
      return;
    } else {
      appendCharacter(kUtf8ReplacementCharacter, emit);
      position += stop->length;
    }
  }
}

void OutputChunker::finish(const Emit& emit) {
  if (!incomplete_.empty()) {
    // The stream ended inside a character: its bytes are one ill-formed subpart.
    incomplete_.clear();
    appendCharacter(kUtf8ReplacementCharacter, emit);
  }
  emitPending(emit);
}

void OutputChunker::appendCharacter(std::string_view character, const Emit& emit) {
  if (pending_.size() + character.size() > maxChunkBytes_) emitPending(emit);
  pending_.append(character);
  if (character.front() == kLineFeed || pending_.size() >= maxChunkBytes_) emitPending(emit);
}

void OutputChunker::emitWith(std::string_view stretch, const Emit& emit) {
  if (pending_.empty()) {
    if (!stretch.empty()) emit(stretch);
    return;
  }
  pending_.append(stretch);
  emitPending(emit);
}

void OutputChunker::emitPending(const Emit& emit) {
  if (pending_.empty()) return;
  emit(pending_);
  pending_.clear();
}

}  // namespace brivel::platform
