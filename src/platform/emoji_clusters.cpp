#include "platform/emoji_clusters.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "platform/utf16_code_point.hpp"

namespace brivel::platform {
namespace {

constexpr char32_t kTextSelector = U'\uFE0E';
constexpr char32_t kEmojiSelector = U'\uFE0F';
constexpr char32_t kEnclosingKeycap = U'\u20E3';

// The characters below U+1F300 that show as an emoji by default (Emoji_Presentation), and the
// letters and ideographs of the enclosed blocks that show as text by default (U+1F170,
// U+1F171, U+1F17E, U+1F17F, U+1F202, U+1F237) but that only the emoji font draws: first and
// last of each run, in order.
constexpr std::array<std::pair<char32_t, char32_t>, 45> kPresentedAsEmoji{{
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F170, 0x1F171},
    {0x1F17E, 0x1F17F}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF},
    {0x1F201, 0x1F202}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F}, {0x1F232, 0x1F23A},
    {0x1F250, 0x1F251},
}};

bool isPictograph(char32_t code) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(code))->boundclass ==
         UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

bool isSkinTone(char32_t code) { return code >= 0x1F3FB && code <= 0x1F3FF; }

bool isPresentedAsEmoji(char32_t code) {
  if (code >= 0x1F300) return isPictograph(code) || isSkinTone(code);
  // The last run that starts at or before `code`, found among the runs in order.
  const auto after =
      std::ranges::upper_bound(kPresentedAsEmoji, code, {}, &std::pair<char32_t, char32_t>::first);
  return after != kPresentedAsEmoji.begin() && code <= std::prev(after)->second;
}

bool isKeycapBase(char32_t code) {
  return (code >= U'0' && code <= U'9') || code == U'#' || code == U'*';
}

// What is known of a cluster so far.
struct Cluster {
  std::size_t start = 0;
  char32_t first = 0;
  bool emoji = false;
  bool text = false;
};

}  // namespace

std::vector<EmojiCluster> emojiClusters(std::u16string_view text) {
  std::vector<EmojiCluster> clusters;
  Cluster cluster;
  const auto close = [&](std::size_t end) {
    if (end > cluster.start && cluster.emoji && !cluster.text) {
      clusters.push_back({cluster.start, end - cluster.start});
    }
    cluster = {};
  };
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Below U+0300 no character joins the one before it, so one that another such follows is a
    // cluster alone, and alone none of them is an emoji: prose and code pass here without the
    // cluster rules.
    if (text[at] < 0x300 && (at + 1 == text.size() || text[at + 1] < 0x300)) {
      close(at);
      previous = -1;
      state = 0;
      ++at;
      continue;
    }
    const auto [code, units] = codePointAt(text, at);
    const auto value = static_cast<utf8proc_int32_t>(code);
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, value, &state)) {
      close(at);
      cluster = {at, code, isPresentedAsEmoji(code), false};
    } else if (code == kTextSelector) {
      cluster.text = true;
    } else if (code == kEnclosingKeycap) {
      const auto before = at - cluster.start;
      cluster.emoji =
          cluster.emoji || (isKeycapBase(cluster.first) &&
                            (before == 1 || (before == 2 && text[at - 1] == kEmojiSelector)));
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

}  // namespace brivel::platform
