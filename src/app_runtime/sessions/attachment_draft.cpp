/*
 * Produces what a prompt carries for an attached image: the image block, and a note on its size
 * when it was scaled down.
 */
#include "app_runtime/sessions/attachment_draft.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace brivel::runtime {
namespace {

// Sizes are finite pixel counts; anything else is written as 0 rather than overflowing.
int64_t wholePixels(double value) {
  // The largest int64_t rounds up to 2^63 as a double, which no longer fits the type, hence `>=`
  // below.
  constexpr auto kLimit = static_cast<double>(std::numeric_limits<int64_t>::max());
  if (!std::isfinite(value) || std::fabs(value) >= kLimit) return 0;
  return static_cast<int64_t>(value);
}

}  // namespace

std::optional<std::string> AttachmentDraft::resizeNote() const {
  // Sizes are compared before truncation, so 2000.4 against 2000.0 yields a note showing 2000
  // twice.
  if (!wasResized()) return std::nullopt;
  return fmt::format("[Image: original {}\u00d7{}, resized to {}\u00d7{} to fit limits]",
                     wholePixels(originalPixelSize.width), wholePixels(originalPixelSize.height),
                     wholePixels(resizedPixelSize.width), wholePixels(resizedPixelSize.height));
}

agent::ContentBlock AttachmentDraft::contentPart() const {
  return agent::ContentBlock::image(mediaType, data, std::nullopt);
}

}  // namespace brivel::runtime
