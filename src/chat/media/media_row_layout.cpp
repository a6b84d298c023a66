#include "chat/media/media_row_layout.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "chat/text/attributed_string.hpp"
#include "chat/text/text_attributes.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/text/utf16_text.hpp"

namespace brivel::chat {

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
  const auto string = std::make_shared<const AttributedString>(
      toUtf16(*text), TextAttributes{.font = captionFont()});
  return textCache.get(string, width);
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
