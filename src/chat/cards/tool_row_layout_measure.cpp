// The card-measuring half of ToolRowLayout: header, body, links, artifact and height.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "chat/cards/tool_call_arguments.hpp"
#include "chat/cards/tool_card_metrics.hpp"
#include "chat/cards/tool_row_layout.hpp"
#include "chat/text/attributed_string.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/text_attributes.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/text/utf16_text.hpp"
#include "platform/unicode_text.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::chat {
namespace {

using Metrics = ToolCardMetrics;

constexpr std::string_view kHeaderEllipsis = "...";
constexpr std::string_view kFullOutputLabel = "Show full output";
constexpr std::string_view kCollapseLabel = "Collapse";
// Wide enough that a header fragment never wraps while it is measured.
constexpr double kSingleLineWidth = 100'000;
// The preview's first try: as many lines as the preview could hold at 10 points a line (output
// lines are taller), each at most a quarter of the width in bytes (no character is narrower
// than 4 points). A try that falls short doubles both.
constexpr std::size_t kFirstPreviewLines = 32;
constexpr double kNarrowestCharacter = 4;

bool isLive(const ChatToolActivity& activity) {
  return activity.state.which() == ChatToolState::Case::running && !activity.result;
}

ToolStatusKind toolStatusKind(const ChatToolState& state) {
  switch (state.which()) {
    case ChatToolState::Case::pending:
      return ToolStatusKind::pending;
    case ChatToolState::Case::running:
      return ToolStatusKind::running;
    case ChatToolState::Case::succeeded:
      return ToolStatusKind::success;
    case ChatToolState::Case::failed:
      return ToolStatusKind::failure;
  }
  return ToolStatusKind::running;
}

// The newline characters: LF, VT, FF, CR, NEL and the line and paragraph separators.
std::size_t newlineLengthAt(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte >= 0x0A && byte <= 0x0D) return 1;
  if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85)
    return 2;
  if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
      (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
       static_cast<unsigned char>(text[at + 2]) == 0xA9))
    return 3;
  return 0;
}

std::string_view trimNewlines(std::string_view text) {
  while (!text.empty()) {
    const auto length = newlineLengthAt(text, 0);
    if (length == 0) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t length = 0;
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
      if (newlineLengthAt(text, text.size() - back) == back) length = back;
    }
    if (length == 0) break;
    text.remove_suffix(length);
  }
  return text;
}

std::shared_ptr<const AttributedString> attributed(std::string_view text, const FontRequest& font,
                                                   std::optional<ParagraphStyle> style = {}) {
  return std::make_shared<const AttributedString>(
      toUtf16(text), TextAttributes{.font = font, .paragraphStyle = style});
}

// Every signed number ("+3", "-1") takes the added or removed tint; the rest the row's colour.
std::shared_ptr<const AttributedString> statusAttributedString(std::string_view text,
                                                               const FontRequest& font) {
  auto string = std::make_shared<AttributedString>(toUtf16(text), TextAttributes{.font = font});
  const auto& units = string->text();
  const auto isDigit = [&](std::size_t at) { return units[at] >= u'0' && units[at] <= u'9'; };
  for (std::size_t at = 0; at + 1 < units.size(); ++at) {
    if ((units[at] != u'+' && units[at] != u'-') || !isDigit(at + 1)) continue;
    auto end = at + 1;
    while (end < units.size() && isDigit(end)) ++end;
    const auto tint = units[at] == u'+' ? TextTint::added : TextTint::removed;
    string->addAttributes({static_cast<int>(at), static_cast<int>(end - at)},
                          [tint](TextAttributes& attributes) { attributes.tint = tint; });
    at = end - 1;
  }
  return string;
}

std::optional<EditDiffContent> toolDiffBody(const ChatToolActivity& activity,
                                            const ToolCallArguments& arguments, double width) {
  if (activity.state.which() != ChatToolState::Case::succeeded) return std::nullopt;
  const auto font = ChatTheme::Font::toolDiff();
  if (ToolRowLayout::isWriteTool(activity) && arguments.written) {
    // The card shows the end of a long file, each line under its number in the file.
    return EditDiffContent::addedOnly(arguments.written->view(), ToolRowLayout::kMaxOutputLines,
                                      ToolRowLayout::kMaxOutputBytes, width, font);
  }
  if (ToolRowLayout::isEditTool(activity) && activity.result) {
    return EditDiffContent::parseCompact(activity.result->view(), width, font);
  }
  return std::nullopt;
}

// The end of the first `lines` lines of `text`, and at most `bytes` bytes in, never inside a
// character.
std::size_t previewCut(std::string_view text, std::size_t lines, std::size_t bytes) {
  std::size_t cut = 0;
  for (std::size_t line = 0; line < lines && cut < text.size(); ++line) {
    const auto end = text.find('\n', cut);
    cut = end == std::string_view::npos ? text.size() : end + 1;
  }
  cut = std::min(cut, bytes);
  if (cut >= text.size()) return text.size();
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) --cut;
  return cut;
}

// A body's text laid out as far as the preview shows it, plus a line. Only the last line of a
// cut text can differ from the whole text's, so a cut whose last line starts at or below the
// preview's end shows exactly what the whole would, and tells that the body is cut.
ToolTextBody previewBody(const std::string& text, double width, TextLayoutCache& cache) {
  const auto font = ChatTheme::Font::toolOutput();
  const auto style = ChatTheme::Typography::compactOutput();
  const auto bytesPerLine =
      static_cast<std::size_t>(std::ceil(std::max(width, 1.0) / kNarrowestCharacter));
  for (auto lines = kFirstPreviewLines;; lines *= 2) {
    const auto cut = previewCut(text, lines, lines * bytesPerLine);
    if (cut >= text.size()) break;
    const std::string_view prefix(text.data(), cut);
    auto layout = cache.get(attributed(prefix, font, style), width);
    if (!layout.lines().empty() &&
        layout.lines().back().origin.y >= Metrics::maxBodyPreviewHeight) {
      return {std::move(layout), std::string(prefix)};
    }
  }
  return {cache.get(attributed(text, font, style), width), text};
}

std::optional<ToolBody> toolBody(const std::optional<std::string>& displayBody,
                                 std::optional<EditDiffContent> diffBody, double textLayoutWidth,
                                 TextLayoutCache& cache) {
  if (!displayBody) return std::nullopt;
  if (diffBody) return ToolBody::editDiff(std::move(*diffBody));
  return ToolBody::text(previewBody(*displayBody, textLayoutWidth, cache));
}

// Decided from the whole body text, not the part of it the preview lays out: a first line
// longer than the preview (minified JSON) followed by more lines is still a many-line output.
bool toolBodyShowsRail(const ChatToolActivity& activity, const std::optional<ToolBody>& body,
                       const std::optional<std::string>& displayBody) {
  if (!body || !body->textIf() || !displayBody) return false;
  if (isLive(activity)) return true;
  return displayBody->find('\n') != std::string::npos;
}

std::string artifactTitle(const ToolPresentation& presentation) {
  if (!presentation.target) return presentation.verb;
  const auto target = platform::trimWhitespace(*presentation.target);
  if (target.empty()) return presentation.verb;
  return presentation.verb + " " + std::string(target);
}

// The start of `text` no longer than `bytes`, never inside a scalar.
std::string_view utf8Head(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && platform::isUtf8ContinuationByte(text[bytes])) --bytes;
  return text.substr(0, bytes);
}

// The end of `text` no longer than `bytes`, never inside a scalar.
std::string_view utf8Tail(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  auto start = text.size() - bytes;
  while (start < text.size() && platform::isUtf8ContinuationByte(text[start])) ++start;
  return text.substr(start);
}

// The width of `text`, or `cap` when it is wider, from no more of it than `cap` can show.
double widthUpTo(std::string_view text, double cap, const FontRequest& font) {
  const auto reach =
      static_cast<std::size_t>(std::ceil(std::max(cap, 0.0) / Metrics::narrowestCharacter));
  const auto measured = platform::prefixGraphemes(
      utf8Head(text, (reach + 1) * Metrics::maxBytesPerShownCharacter), reach + 1);
  return std::min(ToolRowLayout::measuredWidth(measured, font), cap);
}

struct HeaderLayouts {
  TextLayout verb;
  std::optional<TextLayout> target;
  std::optional<TextLayout> status;
};

// The verb keeps its width; the status takes a bounded share and the target the rest, both
// shortened in the middle.
HeaderLayouts toolHeaderLayouts(std::string_view verb, const std::optional<std::string>& target,
                                std::string_view statusText, double width, TextLayoutCache& cache) {
  const auto font = ChatTheme::Font::toolHeader();
  const double available = std::max(0.0, width);
  const auto verbText = platform::trimWhitespace(verb);
  std::optional<std::string> targetText;
  if (target) targetText = ToolRowLayout::normalizeToolHeaderFragment(*target);
  const auto status = platform::trimWhitespace(statusText);
  const bool hasTarget = targetText && !targetText->empty();
  const bool hasStatus = !status.empty();
  // An unknown tool's name is its verb, and may be as long as a sentence: it is shortened in the
  // middle as a target is, leaving the status the share it has beside a target, so that the
  // header stays one line.
  double verbMax = available;
  if (hasStatus) {
    verbMax -= widthUpTo(status, available * Metrics::statusShareBesideTarget, font) +
               Metrics::headerGap;
  }
  const auto clippedVerb = ToolRowLayout::clippedMiddle(verbText, verbMax, font);
  const double verbWidth = std::min(ToolRowLayout::measuredWidth(clippedVerb, font), available);

  double statusMax = 0;
  if (hasStatus) {
    const double base = std::max(0.0, available - (verbWidth + Metrics::headerGap));
    const double share = available * Metrics::statusShareBesideTarget;
    statusMax = hasTarget ? std::min(widthUpTo(status, share, font), base) : base;
  }
  std::optional<std::string> clippedStatus;
  if (hasStatus) clippedStatus = ToolRowLayout::clippedMiddle(status, statusMax, font);
  const double statusWidth = clippedStatus ? ToolRowLayout::measuredWidth(*clippedStatus, font) : 0;
  const double gaps = (hasTarget ? Metrics::headerGap : 0) + (hasStatus ? Metrics::headerGap : 0);
  const double targetMax = std::max(0.0, available - verbWidth - statusWidth - gaps);
  std::optional<std::string> clippedTarget;
  if (hasTarget) clippedTarget = ToolRowLayout::clippedMiddle(*targetText, targetMax, font);

  HeaderLayouts layouts{cache.get(attributed(clippedVerb, font), verbWidth), {}, {}};
  if (clippedTarget) layouts.target = cache.get(attributed(*clippedTarget, font), targetMax);
  if (clippedStatus) {
    layouts.status = cache.get(statusAttributedString(*clippedStatus, font), statusMax);
  }
  return layouts;
}

}  // namespace

ToolRowLayout::Measure ToolRowLayout::measure(const ChatToolActivity& activity, bool isExpanded,
                                              double width, TextLayoutCache& textCache) {
  return measure(activity, ToolCallArguments::read(activity), isExpanded, width, textCache);
}

ToolRowLayout::Measure ToolRowLayout::measure(const ChatToolActivity& activity,
                                              const ToolCallArguments& arguments, bool isExpanded,
                                              double width, TextLayoutCache& textCache) {
  const auto& presentation = arguments.presentation;
  const auto displayBody = toolBodyText(activity, isExpanded);
  const double textLayoutWidth = std::max(0.0, width - Metrics::bodyPaddingH - Metrics::bodyIndent);
  const double diffWidth = std::max(0.0, width - Metrics::bodyPaddingH);
  // Computed also for a collapsed card: a finished edit's status shows its counts.
  auto diffBody = toolDiffBody(activity, arguments, diffWidth);
  auto statusText = toolStatusText(activity, diffBody);
  auto body = toolBody(displayBody, std::move(diffBody), textLayoutWidth, textCache);
  auto artifact = toolArtifact(activity, body, arguments);
  auto header = toolHeaderLayouts(presentation.verb, presentation.target, statusText, width,
                                  textCache);

  ToolContent content;
  content.activityID = activity.id;
  content.verb = presentation.verb;
  content.target = presentation.target;
  content.statusText = std::move(statusText);
  content.statusKind = toolStatusKind(activity.state);
  content.isExpanded = isExpanded;
  content.showsBodyRail = toolBodyShowsRail(activity, body, displayBody);
  content.headerVerbLayout = std::move(header.verb);
  content.headerTargetLayout = std::move(header.target);
  content.headerStatusLayout = std::move(header.status);
  if (body) {
    const double height = body->size().height;
    content.bodyDisplayHeight = std::min(height, Metrics::maxBodyPreviewHeight);
    content.isBodyTruncated = height > Metrics::maxBodyPreviewHeight;
  }
  if (content.isBodyTruncated) {
    const auto font = ChatTheme::Font::toolOutput();
    if (artifact) {
      content.fullOutputLayout =
          textCache.get(attributed(kFullOutputLabel, font), Metrics::fullOutputLayoutWidth);
    }
    content.collapseLayout =
        textCache.get(attributed(kCollapseLabel, font), Metrics::collapseLayoutWidth);
  }
  content.body = std::move(body);
  content.artifact = std::move(artifact);
  content.cardHeight = Metrics::cardHeight(content.body.has_value(), content.bodyDisplayHeight,
                                           content.isBodyTruncated);
  const double height = content.cardHeight;
  return {std::move(content), height, {}};
}

std::optional<std::string> ToolRowLayout::toolBodyText(const ChatToolActivity& activity,
                                                       bool isExpanded) {
  if (!isExpanded) return std::nullopt;
  const bool live = isLive(activity);
  const std::string_view source =
      live ? activity.liveOutput.view()
           : (activity.result ? activity.result->view() : activity.liveOutput.view());
  const auto trimmed = trimNewlines(source);
  if (platform::trimWhitespace(trimmed).empty()) return std::nullopt;
  if (live) {
    // The card is measured at every fragment, so only the end is read: when the last lines all
    // lie within the byte bound's reach, clamping the whole would keep them as they are, and
    // the tail of the bytes gives the same lines. (A text of fewer breaks comes back whole, as
    // long as the part looked at, which tells that they were not all found there.)
    const auto reach = trimmed.substr(trimmed.size() - std::min(trimmed.size(), kMaxOutputBytes));
    auto tail = tailLines(reach, Metrics::liveTailLineCount);
    if (tail.size() < reach.size()) return tail;
    return tailLines(clampToolOutput(std::string(trimmed)), Metrics::liveTailLineCount);
  }
  return clampToolOutput(std::string(trimmed));
}

std::shared_ptr<const ChatArtifact> ToolRowLayout::toolArtifact(
    const ChatToolActivity& activity, const std::optional<ToolBody>& body,
    const ToolCallArguments& arguments) {
  if (!body) return nullptr;
  const auto& presentation = arguments.presentation;
  if (isLive(activity) && body->textIf()) return liveArtifact(activity, presentation);
  const bool isWritten = body->editDiffIf() && isWriteTool(activity) && arguments.written;
  // A written file is shown as the text it is: as a diff, its lines that start with "-" or "+"
  // (a markdown list) would read as changes.
  auto style = body->editDiffIf() && !isWritten ? ChatArtifactStyle::diff : ChatArtifactStyle::text;
  const SharedText source = isWritten ? *arguments.written
                            : activity.result ? *activity.result
                                              : activity.liveOutput.text();
  const auto whole = source.view();
  const auto content = trimNewlines(whole);
  if (platform::trimWhitespace(content).empty()) return nullptr;
  const auto offset = static_cast<std::size_t>(content.data() - whole.data());
  return std::make_shared<const ChatArtifact>(
      ChatArtifact{"tool-" + activity.id.raw(), artifactTitle(presentation),
                   artifactSubtitle(content), source.substr(offset, content.size()), style});
}

// The running tool's output as it is kept, shared rather than copied, and described from the
// line feeds the output counted as it grew: its card is measured at every fragment.
std::shared_ptr<const ChatArtifact> ToolRowLayout::liveArtifact(
    const ChatToolActivity& activity, const ToolPresentation& presentation) {
  const auto& output = activity.liveOutput;
  const auto whole = output.view();
  const auto content = trimNewlines(whole);
  if (platform::trimWhitespace(content).empty()) return nullptr;
  const auto offset = static_cast<std::size_t>(content.data() - whole.data());
  const auto trimmedLineFeeds =
      std::ranges::count(whole.substr(0, offset), '\n') +
      std::ranges::count(whole.substr(offset + content.size()), '\n');
  const auto lines = output.lineFeedCount() - static_cast<std::size_t>(trimmedLineFeeds);
  return std::make_shared<const ChatArtifact>(
      ChatArtifact{"tool-" + activity.id.raw(), artifactTitle(presentation),
                   artifactSubtitle(1 + lines, content.size()),
                   output.text().substr(offset, content.size()), ChatArtifactStyle::text});
}

std::string ToolRowLayout::artifactSubtitle(std::string_view content) {
  return artifactSubtitle(1 + static_cast<std::size_t>(std::ranges::count(content, '\n')),
                          content.size());
}

std::string ToolRowLayout::artifactSubtitle(std::size_t lines, std::size_t bytes) {
  std::string size;
  constexpr std::size_t kKilobyte = 1024;
  constexpr std::size_t kMegabyte = 1024 * 1024;
  // Never through the C locale: a decimal comma would follow the user's locale.
  if (bytes < kKilobyte) {
    size = std::to_string(bytes) + " B";
  } else if (bytes < kMegabyte) {
    size = fmt::format("{:.1f} KB", static_cast<double>(bytes) / kKilobyte);
  } else {
    size = fmt::format("{:.1f} MB", static_cast<double>(bytes) / kMegabyte);
  }
  return std::to_string(lines) + " lines, " + size;
}

std::string ToolRowLayout::normalizeToolHeaderFragment(std::string_view text) {
  return platform::collapseWhitespace(text);
}

std::string ToolRowLayout::middleEllipsis(std::string_view text, int keeping,
                                          std::string_view ellipsis) {
  if (keeping <= 0) return std::string(ellipsis);
  const auto count = platform::countGraphemes(text);
  const auto kept = static_cast<std::size_t>(keeping);
  if (kept >= count) return std::string(text);
  const auto front = platform::graphemePrefixLength(text, (kept + 1) / 2);
  const auto back = platform::graphemePrefixLength(text, count - kept / 2);
  return std::string(text.substr(0, front)) + std::string(ellipsis) +
         std::string(text.substr(back));
}

std::string ToolRowLayout::clippedMiddle(std::string_view text, double maxWidth,
                                         const FontRequest& font) {
  if (maxWidth <= 0) return {};
  // No more than `reach` characters can show at either end, so a longer text is measured as its
  // two ends alone: a header costs what it can show, whatever it holds.
  const auto reach = static_cast<std::size_t>(std::ceil(maxWidth / Metrics::narrowestCharacter));
  // One character can be megabytes long (a letter under endless marks), so the ends are held
  // to a length in bytes too.
  const auto endBytes = reach * Metrics::maxBytesPerShownCharacter;
  std::string_view shown = text;
  std::string ends;
  auto count = platform::countGraphemes(
      platform::prefixGraphemes(utf8Head(text, 2 * endBytes + 1), 2 * reach + 1));
  const bool isCut = count > 2 * reach || text.size() > 2 * endBytes;
  if (isCut) {
    const auto tailBytes = utf8Tail(text, endBytes);
    const auto tailCount = platform::countGraphemes(tailBytes);
    const auto headBytes = utf8Head(text, endBytes);
    // As many characters at each end, so that the ellipsis goes where the cut is.
    const auto kept = std::min({reach, tailCount, platform::countGraphemes(headBytes)});
    ends = std::string(platform::prefixGraphemes(headBytes, kept)) +
           std::string(tailBytes.substr(platform::graphemePrefixLength(tailBytes, tailCount - kept)));
    shown = ends;
    count = platform::countGraphemes(ends);
  } else if (measuredWidth(text, font) <= maxWidth) {
    return std::string(text);
  }
  if (measuredWidth(kHeaderEllipsis, font) > maxWidth) return {};
  int low = 0;
  // Keeping every character of the two ends would drop the middle without a mark.
  int high = static_cast<int>(count) - (isCut ? 1 : 0);
  std::string best(kHeaderEllipsis);
  while (low <= high) {
    const int middle = (low + high) / 2;
    auto candidate = middleEllipsis(shown, middle, kHeaderEllipsis);
    if (measuredWidth(candidate, font) <= maxWidth) {
      best = std::move(candidate);
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return best;
}

double ToolRowLayout::measuredWidth(std::string_view text, const FontRequest& font) {
  if (text.empty()) return 0;
  const TextLayout layout(attributed(text, font), kSingleLineWidth);
  double width = 0;
  for (const auto& line : layout.lines()) width = std::max(width, line.origin.x + line.width);
  return std::ceil(width);
}

}  // namespace brivel::chat
