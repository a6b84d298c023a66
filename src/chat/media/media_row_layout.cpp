#include "chat/media/media_row_layout.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "chat/text/attributed_string.hpp"
#include "chat/text/text_attributes.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/text/utf16_text.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::chat {
namespace {

constexpr std::string_view kCaptionEllipsis = "\u2026";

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
  // A caption is a name: one line, however many lines or bytes the name holds.
  const auto line = platform::clippedLine(*text, maxCaptionCharacters, maxCaptionBytes, kCaptionEllipsis);
  if (line.empty()) return std::nullopt;
  const auto captionString = [](std::string_view shown) {
    return std::make_shared<const AttributedString>(toUtf16(shown),
                                                    TextAttributes{.font = captionFont()});
  };
  auto layout = textCache.get(captionString(line), width);
  if (layout.lines().size() <= 1) return layout;
  // Too wide for the box: as many characters as fit on one line, then the ellipsis.
  const auto whole = line.ends_with(kCaptionEllipsis) ? line.substr(0, line.size() - kCaptionEllipsis.size()) : line;
  std::size_t low = 0;
  std::size_t high = platform::countGraphemes(whole);
  while (low < high) {
    const auto middle = (low + high + 1) / 2;
    const auto candidate = std::string(platform::prefixGraphemes(whole, middle)) + std::string(kCaptionEllipsis);
    if (TextLayout(captionString(candidate), width).lines().size() <= 1) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return textCache.get(
      captionString(std::string(platform::prefixGraphemes(whole, low)) + std::string(kCaptionEllipsis)),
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
