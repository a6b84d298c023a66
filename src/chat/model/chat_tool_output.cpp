#include "chat/model/chat_tool_output.hpp"

#include <algorithm>
#include <ostream>
#include <string>

#include "platform/utf8_sequence.hpp"

namespace brivel::chat {
namespace {

// How far past the cut a line may start for the kept part to open with it; past that (a very
// long line) the cut stays where it is, moved only off the middle of a character.
constexpr std::size_t kLineStartSearch = 64 * 1024;

std::string droppedMarker(uint64_t droppedBytes) {
  return "... truncated " + std::to_string(droppedBytes) + " earlier bytes\n";
}

}  // namespace

ChatToolOutput ChatToolOutput::appending(std::string_view piece) const {
  if (piece.empty()) return *this;
  const auto size = text_.size() + piece.size();
  if (size <= 2 * keptBytes) {
    return {text_.appending(piece), droppedBytes_, markerBytes_,
            lineFeeds_ + static_cast<std::size_t>(std::ranges::count(piece, '\n'))};
  }
  // Copying the newest keptBytes once every keptBytes or more appended keeps the cost per byte
  // bounded, however long the tool runs.
  const auto held = text_.view();
  const auto at = [&](std::size_t index) {
    return index < held.size() ? held[index] : piece[index - held.size()];
  };
  auto cut = size - keptBytes;
  const auto searchEnd = std::min(size, cut + kLineStartSearch);
  for (auto index = cut; index < searchEnd; ++index) {
    if (at(index) != '\n') continue;
    cut = index + 1;
    break;
  }
  while (cut < size && platform::isUtf8ContinuationByte(at(cut))) ++cut;
  const auto dropped = droppedBytes_ + (cut - markerBytes_);
  auto kept = droppedMarker(dropped);
  const auto markerBytes = kept.size();
  kept.reserve(markerBytes + size - cut);
  if (cut < held.size()) kept.append(held.substr(cut));
  kept.append(piece.substr(cut > held.size() ? cut - held.size() : 0));
  const auto lineFeeds = static_cast<std::size_t>(std::ranges::count(kept, '\n'));
  return {SharedText(kept), dropped, markerBytes, lineFeeds};
}

std::ostream& operator<<(std::ostream& stream, const ChatToolOutput& output) {
  return stream << output.view();
}

}  // namespace brivel::chat
