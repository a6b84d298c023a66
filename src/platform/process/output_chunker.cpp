#include "platform/process/output_chunker.hpp"

#include <algorithm>

#include "platform/utf8_sequence.hpp"

namespace brivel::platform {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr char kLineFeed = '\n';

bool isAscii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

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
    const auto sequence = scanUtf8Sequence(rest);
    if (sequence.isTruncated) {
      incomplete_.assign(rest);
      return;
    }
    appendCharacter(sequence.isWellFormed ? rest.substr(0, sequence.length) : kReplacementCharacter,
                    emit);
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
