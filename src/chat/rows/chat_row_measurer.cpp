#include "chat/rows/chat_row_measurer.hpp"

#include <chrono>
#include <ctime>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "chat/cards/tool_row_layout.hpp"
#include "chat/markdown/text_row_layout.hpp"
#include "chat/media/media_row_layout.hpp"
#include "chat/rows/chat_row.hpp"
#include "chat/text/attributed_string.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/font_request.hpp"
#include "chat/text/text_attributes.hpp"
#include "chat/text/utf16_text.hpp"
#include "platform/cancellation_error.hpp"

namespace brivel::chat {
namespace {

// Every image of the transcript is decoded for a 2x screen.
constexpr double kBackingScale = 2.0;

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01.
CivilDate civilDate(int64_t dayNumber) {
  const auto shifted = dayNumber + 719'468;
  const auto era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
  const auto dayOfEra = static_cast<unsigned>(shifted - era * 146'097);
  const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const auto monthIndex = (5 * dayOfYear + 2) / 153;
  const auto day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const auto month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const auto year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

int64_t wallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ChatRowMeasurer::ChatRowMeasurer(std::shared_ptr<TextLayoutCache> textCache,
                                 ChatMediaDisplayStore displayStore)
    : ChatRowMeasurer(ChatCalendar::local(), wallClockMs, std::move(displayStore),
                      std::move(textCache)) {}

ChatRowMeasurer::ChatRowMeasurer(ChatCalendar calendar, Clock clock,
                                 ChatMediaDisplayStore displayStore,
                                 std::shared_ptr<TextLayoutCache> textCache)
    : calendar_(std::move(calendar)),
      clock_(std::move(clock)),
      textCache_(textCache ? std::move(textCache) : std::make_shared<TextLayoutCache>()),
      displayStore_(std::move(displayStore)) {}

RowMeasure ChatRowMeasurer::measure(const RowPlan& plan, double width) {
  return measure(plan, width, std::nullopt);
}

RowMeasure ChatRowMeasurer::measureBottom(const RowPlan& plan, double width, double height) {
  return measure(plan, width, height);
}

RowMeasure ChatRowMeasurer::measure(const RowPlan& plan, double width,
                                    std::optional<double> bottomHeight) {
  if (stop_.stop_requested()) return {RowContent::Spacer{}, 0, {}};
  const auto label = [&](const std::string& title, const FontRequest& font) {
    // The label holds no colour: the view draws it in its own role's colour.
    const auto text =
        std::make_shared<const AttributedString>(toUtf16(title), TextAttributes{.font = font});
    return textCache_->get(text, width);
  };
  // A text row is the one that can be huge (a reply of megabytes takes seconds), so its layout
  // watches the stop itself; a stopped one gives the empty row a stopped step gives anyway.
  const auto text = [&](ChatRole role, std::string_view body, TextContentStyle style,
                        bool isStreaming) -> RowMeasure {
    try {
      auto measured = TextRowLayout::measure(role, body, style, isStreaming, width, *textCache_,
                                             renderCache_, stop_, bottomHeight);
      const bool isBottomOnly = measured.content.textLayout.shownFrom() > 0;
      return {std::move(measured.content), measured.height, measured.flags, isBottomOnly};
    } catch (const platform::CancellationError&) {
      return {RowContent::Spacer{}, 0, {}};
    }
  };
  return plan.visit(
      [&](const auto& value) -> RowMeasure {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, RowPlan::Text>) {
          return text(value.role, value.text.view(), TextContentStyle::body(), value.isStreaming);
        } else if constexpr (std::is_same_v<Case, RowPlan::Status>) {
          return text(ChatRole::system, value.text, TextContentStyle::statusLine(value.kind),
                      false);
        } else if constexpr (std::is_same_v<Case, RowPlan::Reasoning>) {
          return text(ChatRole::assistant, value.redacted ? std::string_view() : value.text.view(),
                      TextContentStyle::body(), value.isStreaming);
        } else if constexpr (std::is_same_v<Case, RowPlan::Media>) {
          // The box comes first from the part's own size; the image is then decoded for it.
          const ChatMediaTarget target{value.messageID, value.contentID};
          const auto box = MediaRowLayout::measuredDisplaySize(value.media, std::nullopt, width);
          const bool isNear = !heldMediaTargets_ || heldMediaTargets_->contains(target);
          auto asset = displayStore_.asset(value.media, box, kBackingScale,
                                           isNear ? std::optional(target) : std::nullopt);
          // A row far from the viewport keeps the image's sizes, so its height stays put, but
          // not its pixels.
          if (asset && !isNear) asset->image.reset();
          // Until its decode is in, the row says the preview is being prepared.
          auto media = value.media;
          rememberImageSize(target, media, asset);
          if (!asset && displayStore_.isDecoding(media, box, kBackingScale)) {
            media.state = ChatMediaState::decoding(*media.resource());
          }
          auto measured =
              MediaRowLayout::measure(target, media, std::move(asset), width, *textCache_);
          return {std::move(measured.content), measured.height, measured.flags};
        } else if constexpr (std::is_same_v<Case, RowPlan::ToolCard>) {
          auto card = ToolRowLayout::measure(value.activity, *toolArguments_.read(value.activity),
                                             value.isExpanded, width, *textCache_);
          return {std::move(card.content), card.height, card.flags};
        } else if constexpr (std::is_same_v<Case, RowPlan::DayDivider>) {
          auto title = dividerTitle(value.timestamp);
          auto layout = label(title, ChatTheme::Font::caption());
          return {DividerContent{std::move(title), std::move(layout)}, ChatRow::dividerHeight,
                  {ChatRowFlags::stickyCandidate}};
        } else if constexpr (std::is_same_v<Case, RowPlan::BranchControl>) {
          return {BranchContent{value.fork.baseMessageID, value.fork.activeBranchID,
                                value.fork.branchIDs},
                  ChatRow::branchControlHeight, {}};
        } else if constexpr (std::is_same_v<Case, RowPlan::HistoryHole>) {
          std::string title =
              value.edge == HistoryHoleEdge::top ? "Earlier messages" : "More on another branch";
          auto layout = label(title, ChatTheme::Font::toolHeader());
          return {HoleContent{value.edge, std::move(title), std::move(layout)},
                  ChatRow::holeHeight, {}};
        } else {
          return {RowContent::Spacer{ChatRow::bottomTailHeight}, ChatRow::bottomTailHeight, {}};
        }
      });
}

// A part whose bytes tell no size gets its box from the decode; once its decode is dropped
// (it left the viewport, or the shared cache made room) the size seen last keeps the box, so a
// row measured again at the same width keeps its height.
void ChatRowMeasurer::rememberImageSize(const ChatMediaTarget& target, ChatMedia& media,
                                        const std::optional<ChatMediaDisplayAsset>& asset) {
  const auto* available = media.state.getIf<ChatMediaState::Available>();
  if (media.intrinsicSize || !available) return;
  const auto resource = std::hash<ChatMediaResource>{}(available->resource);
  if (asset) {
    knownImageSizes_[target] = {resource, asset->pointSize};
    return;
  }
  const auto known = knownImageSizes_.find(target);
  if (known == knownImageSizes_.end() || known->second.resource != resource) return;
  const auto& size = known->second.size;
  media.intrinsicSize = ChatMediaIntrinsicSize{size.width, size.height};
}

void ChatRowMeasurer::stopOn(std::stop_token stop) { stop_ = std::move(stop); }

void ChatRowMeasurer::holdMediaPixels(const std::unordered_set<ChatMediaTarget>& targets) {
  heldMediaTargets_ = targets;
  displayStore_.keepDecodesFor(targets);
}

void ChatRowMeasurer::decodeMediaOffThread(std::function<void(MediaDecodeResult)> deliver) {
  displayStore_.decodeOffThread(std::move(deliver));
}

std::unordered_set<ChatMediaTarget> ChatRowMeasurer::acceptDecodedMedia(MediaDecodeResult result) {
  return displayStore_.accept(std::move(result));
}

std::string ChatRowMeasurer::dividerTitle(int64_t timestampMs) const {
  const auto days = calendar_.dayNumber(clock_()) - calendar_.dayNumber(timestampMs);
  if (days == 0) return "Today";
  if (days == 1) return "Yesterday";
  // The date of the calendar's day, so that the title names the day the divider stands for.
  const auto [year, month, day] = civilDate(calendar_.dayNumber(timestampMs));
  std::tm date{};
  date.tm_mon = static_cast<int>(month) - 1;
  char monthName[32];
  // Month names follow the process's time locale, which the application takes from the user.
  const auto length = std::strftime(monthName, sizeof monthName, "%b", &date);
  return std::string(monthName, length) + " " + std::to_string(day) + ", " + std::to_string(year);
}

}  // namespace brivel::chat
