#include "chat/media/media_row_layout.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat/text/attributed_string.hpp"
#include "chat/text/text_attributes.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/text/utf16_text.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::chat {
namespace {

constexpr std::string_view kCaptionEllipsis = "\u2026";
// What is read of a caption at most, characters that draw nothing included.
constexpr std::size_t kMaxCaptionReadBytes = 64 * 1024;
// The longest piece a caption is cut into: a cluster of more code points is split by the text
// engine anyway (kMaxJoinedCodePoints of at most 4 bytes each).
constexpr std::size_t kMaxCutPieceBytes = 64;

// The caption as it is laid out: its own line breaks kept (as line feeds), up to the last line
// that can show, the characters that draw nothing left out, cut before the character that
// would pass maxCaptionBytes. Reads no further than the bounds show, so a hostile name costs
// no more than an ordinary one.
struct BoundedCaption {
  std::string text;
  bool isCut = false;
};

BoundedCaption boundedCaption(std::string_view text) {
  auto read = std::min(text.size(), kMaxCaptionReadBytes);
  while (read > 0 && read < text.size() &&
         (static_cast<unsigned char>(text[read]) & 0xC0U) == 0x80U) {
    --read;
  }
  BoundedCaption bounded{{}, read < text.size()};
  auto rest = text.substr(0, read);
  std::size_t lines = 1;
  while (!rest.empty()) {
    const auto length = platform::firstGraphemeLength(rest, MediaRowLayout::maxCaptionBytes);
    const auto character = rest.substr(0, length);
    const bool isBreak = character == "\n" || character == "\r\n" || character == "\r";
    if (!isBreak && platform::drawsNothing(character)) {
      rest.remove_prefix(length);
      continue;
    }
    const auto shown = isBreak ? std::string_view("\n") : character;
    if ((isBreak && lines == MediaRowLayout::maxCaptionLines) ||
        bounded.text.size() + shown.size() > MediaRowLayout::maxCaptionBytes) {
      bounded.isCut = true;
      break;
    }
    if (isBreak) ++lines;
    bounded.text += shown;
    rest.remove_prefix(length);
  }
  // White space left at either end by what draws nothing is not shown either.
  bounded.text = std::string(platform::trimWhitespace(bounded.text));
  return bounded;
}

// `text` cut after its first `end` bytes, with the ellipsis after what is left of it but its
// trailing white space and line breaks.
std::string cutWithEllipsis(std::string_view text, std::size_t end) {
  auto kept = platform::trimWhitespace(text.substr(0, end));
  return std::string(kept) + std::string(kCaptionEllipsis);
}

// Where `text` may be cut: after each user-perceived character, a long one in pieces.
std::vector<std::size_t> cutPlaces(std::string_view text) {
  std::vector<std::size_t> places;
  for (std::size_t at = 0; at < text.size();) {
    at += platform::firstGraphemeLength(text.substr(at), kMaxCutPieceBytes);
    places.push_back(at);
  }
  return places;
}

}  // namespace

SizeF MediaRowLayout::displaySize(const std::optional<ChatMediaDisplayAsset>& asset,
                                  const std::optional<ChatMediaIntrinsicSize>& intrinsic,
                                  double width) {
  const double available = std::isnan(width) ? 0 : std::max(0.0, width);
  if (available <= 0) return {0, placeholderHeight};
  SizeF source;
  if (intrinsic) {
    source = {intrinsic->width, intrinsic->height};
  } else if (asset) {
    source = asset->pointSize;
  } else {
    return {available, placeholderHeight};
  }
  if (!(source.width > 0) || !(source.height > 0)) return {available, placeholderHeight};
  double scale = std::min(available / source.width, maxImageHeight / source.height);
  if (!std::isfinite(scale) || scale <= 0) scale = 1;
  double boxWidth = std::floor(source.width * scale);
  double boxHeight = std::floor(source.height * scale);
  if (boxHeight < minImageHeight) {
    const double up =
        std::min(available / std::max(boxWidth, 1.0), minImageHeight / std::max(boxHeight, 1.0));
    boxWidth = std::floor(boxWidth * up);
    boxHeight = std::floor(boxHeight * up);
  }
  return {std::max(1.0, boxWidth), std::max(1.0, boxHeight)};
}

SizeF MediaRowLayout::measuredDisplaySize(const ChatMedia& media,
                                          const std::optional<ChatMediaDisplayAsset>& displayAsset,
                                          double width) {
  return displaySize(displayAsset, media.intrinsicSize, width);
}

std::optional<TextLayout> MediaRowLayout::captionLayout(const ChatMedia& media, double width,
                                                        TextLayoutCache& textCache) {
  const auto text = media.captionText();
  if (!text || !(width > 0)) return std::nullopt;
  // A caption wraps at the box's width, to a few lines: a name of any length or shape shows its
  // start and "…".
  const auto bounded = boundedCaption(*text);
  if (bounded.text.empty()) return std::nullopt;
  const auto captionString = [](std::string_view shown) {
    return std::make_shared<const AttributedString>(toUtf16(shown),
                                                    TextAttributes{.font = captionFont()});
  };
  const auto fits = [](const TextLayout& layout) {
    return layout.lines().size() <= maxCaptionLines;
  };
  const auto whole =
      bounded.isCut ? cutWithEllipsis(bounded.text, bounded.text.size()) : bounded.text;
  auto layout = textCache.get(captionString(whole), width);
  if (fits(layout)) return layout;
  // More lines than show at this width: as much as fits them with the ellipsis after it.
  const auto places = cutPlaces(bounded.text);
  std::size_t low = 0;
  std::size_t high = places.size();
  while (low < high) {
    const auto middle = (low + high + 1) / 2;
    if (fits(TextLayout(captionString(cutWithEllipsis(bounded.text, places[middle - 1])), width))) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return textCache.get(captionString(cutWithEllipsis(bounded.text, low == 0 ? 0 : places[low - 1])),
                       width);
}

MediaRowLayout::Measured MediaRowLayout::measure(
    const ChatMediaTarget& target, const ChatMedia& media,
    const std::optional<ChatMediaDisplayAsset>& displayAsset, double width,
    TextLayoutCache& textCache) {
  const auto box = displaySize(displayAsset, media.intrinsicSize, width);
  auto caption = captionLayout(media, box.width, textCache);
  const auto intrinsic =
      media.intrinsicSize.value_or(ChatMediaIntrinsicSize{box.width, box.height});
  double height = box.height;
  if (caption) height += captionTopGap + caption->size().height;
  return {MediaContent{target, media, intrinsic, displayAsset, box, std::move(caption)},
          height,
          {ChatRowFlags::anchorable}};
}

}  // namespace brivel::chat
