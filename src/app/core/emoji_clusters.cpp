#include "app/core/emoji_clusters.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <utility>

namespace brivel::app {
namespace {

constexpr char32_t kTextSelector = U'\uFE0E';
constexpr char32_t kEmojiSelector = U'\uFE0F';

// The characters of the Basic Multilingual Plane that show as an emoji by default
// (Emoji_Presentation), first and last of each run.
constexpr std::array<std::pair<char32_t, char32_t>, 38> kPresentedAsEmoji{{
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF},
}};

bool isPictograph(char32_t code) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(code))->boundclass ==
         UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

bool isPresentedAsEmoji(char32_t code) {
  // Before the first run: what most text holds.
  if (code < kPresentedAsEmoji.front().first) return false;
  if (std::ranges::any_of(kPresentedAsEmoji, [code](const auto& run) {
        return code >= run.first && code <= run.second;
      })) {
    return true;
  }
  // Past the enclosed ideographs, the pictographs of the emoji blocks and the skin tones.
  return code >= 0x1F300 && (isPictograph(code) || (code >= 0x1F3FB && code <= 0x1F3FF));
}

bool isSkinTone(char32_t code) { return code >= 0x1F3FB && code <= 0x1F3FF; }

// What is known of a cluster so far.
struct Cluster {
  std::size_t start = 0;
  char32_t first = 0;
  bool emoji = false;
  bool text = false;
};

}  // namespace

std::pair<char32_t, std::size_t> codePointAt(std::u16string_view text, std::size_t index) {
  const auto unit = text[index];
  if (unit >= 0xD800 && unit < 0xDC00 && index + 1 < text.size() && text[index + 1] >= 0xDC00 &&
      text[index + 1] < 0xE000) {
    return {0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                (static_cast<char32_t>(text[index + 1]) - 0xDC00),
            2};
  }
  return {unit, 1};
}

std::vector<TextSpan> emojiClusters(std::u16string_view text) {
  std::vector<TextSpan> clusters;
  Cluster cluster;
  const auto close = [&](std::size_t end) {
    if (end > cluster.start && cluster.emoji && !cluster.text) {
      clusters.push_back({cluster.start, end - cluster.start});
    }
  };
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [code, units] = codePointAt(text, at);
    const auto value = static_cast<utf8proc_int32_t>(code);
    // Between two printable ASCII characters the rules part clusters without a look-up; the
    // state they would leave is the class of the one before, which a fresh state takes from it.
    const bool asciiPair = isPrintableAscii(previous) && isPrintableAscii(value);
    if (asciiPair) state = UTF8PROC_BOUNDCLASS_START;
    if (asciiPair || previous < 0 || utf8proc_grapheme_break_stateful(previous, value, &state)) {
      close(at);
      cluster = {at, code, isPresentedAsEmoji(code), false};
    } else if (code == kTextSelector) {
      cluster.text = true;
    } else if (code == kEmojiSelector || isSkinTone(code) || isPictograph(code)) {
      // Within a cluster, a pictograph follows a joiner after another.
      cluster.emoji = cluster.emoji || isPictograph(cluster.first);
    }
    previous = value;
    at += units;
  }
  close(text.size());
  return clusters;
}

}  // namespace brivel::app
