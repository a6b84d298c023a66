#include "platform/process/output_chunker.hpp"

#include <algorithm>

namespace brivel::platform {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr char kLineFeed = '\n';

enum class SequenceStatus { complete, incomplete, invalid };

struct Sequence {
  SequenceStatus status;
  // complete: the character's length; incomplete: the bytes present, all a valid prefix;
  // invalid: the length of the maximal ill-formed subpart to replace (at least 1).
  std::size_t length;
};

bool isAscii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

// Classifies the UTF-8 sequence at the start of `bytes` (not empty) by the well-formed byte
// ranges of Unicode, which also rule out overlong forms, surrogates and values past U+10FFFF.
Sequence classifySequence(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {SequenceStatus::complete, 1};
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    secondLow = 0xA0;
  } else if (lead == 0xED) {
    length = 3;
    secondHigh = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4;
    secondLow = 0x90;
  } else if (lead == 0xF4) {
    length = 4;
    secondHigh = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else {
    return {SequenceStatus::invalid, 1};
  }
  for (std::size_t index = 1; index < length; ++index) {
    if (index >= bytes.size()) return {SequenceStatus::incomplete, index};
    const auto byte = static_cast<unsigned char>(bytes[index]);
    const unsigned char low = index == 1 ? secondLow : 0x80;
    const unsigned char high = index == 1 ? secondHigh : 0xBF;
    if (byte < low || byte > high) return {SequenceStatus::invalid, index};
  }
  return {SequenceStatus::complete, length};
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
    const auto sequence = classifySequence(joined);
    if (sequence.status == SequenceStatus::incomplete) {
      incomplete_ = std::move(joined);
      return;
    }
    incomplete_.clear();
    // The held bytes are a valid prefix, so even an invalid sequence ends at or after them.
    position = sequence.length - heldCount;
    appendCharacter(sequence.status == SequenceStatus::complete
                        ? std::string_view(joined).substr(0, sequence.length)
                        : kReplacementCharacter,
                    emit);
  }
  while (position < bytes.size()) {
    // Plain ASCII other than a line feed is copied in runs; it is nearly all output.
    std::size_t runEnd = position;
    while (runEnd < bytes.size() && isAscii(bytes[runEnd]) && bytes[runEnd] != kLineFeed) ++runEnd;
    while (position < runEnd) {
      const std::size_t count = std::min(maxChunkBytes_ - pending_.size(), runEnd - position);
      pending_.append(bytes.substr(position, count));
      position += count;
      if (pending_.size() >= maxChunkBytes_) emitPending(emit);
    }
    if (position == bytes.size()) break;

    const auto rest = bytes.substr(position);
    const auto sequence = classifySequence(rest);
    switch (sequence.status) {
      case SequenceStatus::complete:
        appendCharacter(rest.substr(0, sequence.length), emit);
        break;
      case SequenceStatus::incomplete:
        incomplete_.assign(rest);
        return;
      case SequenceStatus::invalid:
        appendCharacter(kReplacementCharacter, emit);
        break;
    }
    position += sequence.length;
  }
}

void OutputChunker::finish(const Emit& emit) {
  if (!incomplete_.empty()) {
    // The stream ended inside a character: its bytes are one ill-formed subpart.
    incomplete_.clear();
    appendCharacter(kReplacementCharacter, emit);
  }
  emitPending(emit);
}

void OutputChunker::appendCharacter(std::string_view character, const Emit& emit) {
  if (pending_.size() + character.size() > maxChunkBytes_) emitPending(emit);
  pending_.append(character);
  if (character.front() == kLineFeed || pending_.size() >= maxChunkBytes_) emitPending(emit);
}

void OutputChunker::emitPending(const Emit& emit) {
  if (pending_.empty()) return;
  emit(pending_);
  pending_.clear();
}

}  // namespace brivel::platform
