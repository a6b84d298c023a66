#include "chat/media/media_row_layout.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <utf8proc.h>

#include "chat/text/attributed_string.hpp"
#include "chat/text/text_attributes.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/text/utf16_text.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::chat {
namespace {

constexpr std::string_view kCaptionEllipsis = "\u2026";
// What is read of a caption's characters at most, one by one. Runs of characters that draw
// nothing are passed over apart, scalar by scalar, wherever they stand and however long.
constexpr std::size_t kMaxCaptionReadBytes = 64 * 1024;
// The longest piece a caption is cut into: a cluster of more code points is split by the text
// engine anyway (kMaxJoinedCodePoints of at most 4 bytes each).
constexpr std::size_t kMaxCutPieceBytes = 64;

struct Scalar {
  utf8proc_int32_t codePoint = 0;
  std::size_t length = 0;
};

// The first scalar of the non-empty `text`; an invalid byte reads as U+FFFD, one byte long.
Scalar firstScalar(std::string_view text) {
  utf8proc_int32_t codePoint = 0;
  const auto length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                       static_cast<utf8proc_ssize_t>(std::min<std::size_t>(text.size(), 4)),
                       &codePoint);
  if (length <= 0) return {0xFFFD, 1};
  return {codePoint, static_cast<std::size_t>(length)};
}

// The mandatory line breaks, besides CR, LF and CR LF: the text engine breaks a paragraph at a
// line feed or a carriage return only, so the rest are given to it as line feeds.
bool isLineBreak(utf8proc_int32_t codePoint) {
  return codePoint == '\n' || codePoint == '\r' || codePoint == 0x0B || codePoint == 0x0C ||
         codePoint == 0x85 || codePoint == 0x2028 || codePoint == 0x2029;
}

// A scalar that draws nothing and joins nothing after it into a character that draws: a
// control, a format character or a filler that stands alone or only extends what comes before
// it. Left out on its own, it leaves the characters around it as they were.
bool isUndrawnAlone(std::string_view scalar, utf8proc_int32_t codePoint) {
  switch (utf8proc_get_property(codePoint)->boundclass) {
    case UTF8PROC_BOUNDCLASS_CONTROL:
    case UTF8PROC_BOUNDCLASS_EXTEND:
    case UTF8PROC_BOUNDCLASS_ZWJ:
      return platform::drawsNothing(scalar);
    default:
      return false;
  }
}

// `character` without the scalars that draw nothing at its end past its first
// kMaxCutPieceBytes: a letter followed by a kilobyte of joiners shows as the letter, not as the
// start of a cut caption.
std::string_view withoutLongUndrawnTail(std::string_view character) {
  while (character.size() > kMaxCutPieceBytes) {
    auto start = character.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(character[start]) & 0xC0U) == 0x80U) --start;
    const auto last = character.substr(start);
    if (!isUndrawnAlone(last, firstScalar(last).codePoint)) break;
    character = character.substr(0, start);
  }
  return character;
}

// The caption as it is laid out: what draws of it, with the white space between and a line feed
// for each run of line breaks, up to the last line that can show, cut before the character that
// would pass maxCaptionBytes; what draws nothing is left out, and white space and line breaks
// before the first character that draws or after the last take no room and no line. Reads no more of
// the characters than the bounds show, so a hostile name costs no more than an ordinary one
// besides one pass over what draws nothing.
struct BoundedCaption {
  std::string text;
  bool isCut = false;
};

BoundedCaption boundedCaption(std::string_view text) {
  BoundedCaption bounded;
  // The white space, or the line break, since the last character that draws: it counts only
  // once another one follows. Held up to the byte bound, past which that one could not be kept.
  std::string pending;
  std::size_t pendingBytes = 0;
  bool hasBreak = false;
  std::size_t lines = 1;
  std::size_t read = 0;
  while (!text.empty()) {
    const auto scalar = firstScalar(text);
    const auto first = text.substr(0, scalar.length);
    if (isLineBreak(scalar.codePoint)) {
      text.remove_prefix(text.starts_with("\r\n") ? 2 : scalar.length);
      // A run of them breaks the line once, white space around them dropped: blank lines would
      // only take the place of what draws.
      if (bounded.text.empty()) continue;
      pending.clear();
      pending.push_back('\n');
      pendingBytes = 1;
      hasBreak = true;
      continue;
    }
    if (isUndrawnAlone(first, scalar.codePoint)) {
      text.remove_prefix(scalar.length);
      continue;
    }
    // White space is held only as far as the byte bound, so it costs no reading either. Taken a
    // scalar at a time: what draws nothing after it then goes as it does anywhere else.
    if (platform::trimWhitespace(first).empty()) {
      text.remove_prefix(scalar.length);
      if (bounded.text.empty() || hasBreak) continue;
      pendingBytes += first.size();
      if (pendingBytes <= MediaRowLayout::maxCaptionBytes) pending += first;
      continue;
    }
    if (read >= kMaxCaptionReadBytes) {
      bounded.isCut = true;
      break;
    }
    const auto length = platform::firstGraphemeLength(text, MediaRowLayout::maxCaptionBytes);
    auto character = text.substr(0, length);
    text.remove_prefix(length);
    // A cluster that draws nothing (a filler, a run of marks that draw nothing) is passed over
    // as the scalars above are: the bound is on what shows.
    if (platform::drawsNothing(character)) continue;
    read += length;
    character = withoutLongUndrawnTail(character);
    if ((hasBreak && lines == MediaRowLayout::maxCaptionLines) ||
        bounded.text.size() + pendingBytes + character.size() > MediaRowLayout::maxCaptionBytes) {
      bounded.isCut = true;
      break;
    }
    if (hasBreak) ++lines;
    bounded.text += pending;
    bounded.text += character;
    pending.clear();
    pendingBytes = 0;
    hasBreak = false;
  }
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
  const auto whole = captionString(bounded.isCut ? cutWithEllipsis(bounded.text, bounded.text.size())
                                                 : bounded.text);
  // Looked up as the caption shown, cut or whole, under the whole text: one entry of the cache
  // per caption and width, so a caption measured again at its width lays nothing out however
  // many texts came between, for as long as its one entry stays.
  return textCache.getCut(whole, width, maxCaptionLines, [&](double cutWidth) {
    auto layout = textCache.trial(whole, cutWidth);
    if (fits(layout)) return layout;
    // More lines than show at this width: as much as fits them with the ellipsis after it,
    // found by trying cuts.
    const auto places = cutPlaces(bounded.text);
    std::size_t low = 0;
    std::size_t high = places.size();
    while (low < high) {
      const auto middle = (low + high + 1) / 2;
      const auto tried = textCache.trial(
          captionString(cutWithEllipsis(bounded.text, places[middle - 1])), cutWidth);
      if (fits(tried)) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    return textCache.trial(
        captionString(cutWithEllipsis(bounded.text, low == 0 ? 0 : places[low - 1])), cutWidth);
  });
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
