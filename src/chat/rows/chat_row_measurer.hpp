#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "chat/cards/tool_call_arguments_cache.hpp"
#include "chat/markdown/markdown_render_cache.hpp"
#include "chat/media/chat_media_display_store.hpp"
#include "chat/model/chat_calendar.hpp"
#include "chat/rows/row_measurer.hpp"
#include "chat/text/text_layout_cache.hpp"

namespace brivel::chat {

/// The transcript's own measurer: message parts and status lines through the text row layout,
/// day dividers and history holes as labels at the row width with fixed row heights, branch
/// controls and the bottom tail at fixed heights, media rows through the media row layout with
/// their display images. Owns the display store every row shares (over the display cache of
/// the app's transcripts, or one of its own), and the layout cache unless the render worker
/// shares its own.
/// Confined to the render engine's thread.
class ChatRowMeasurer final : public RowMeasurer {
 public:
  /// Milliseconds since the epoch; a day divider's title is decided against it when measured.
  using Clock = std::function<int64_t()>;

  /// The local calendar and the wall clock; a text layout cache of its own unless given one,
  /// which must then be used only on this measurer's thread.
  explicit ChatRowMeasurer(std::shared_ptr<TextLayoutCache> textCache = {},
                           ChatMediaDisplayStore displayStore = ChatMediaDisplayStore());
  ChatRowMeasurer(ChatCalendar calendar, Clock clock,
                  ChatMediaDisplayStore displayStore = ChatMediaDisplayStore(),
                  std::shared_ptr<TextLayoutCache> textCache = {});

  [[nodiscard]] RowMeasure measure(const RowPlan& plan, double width) override;
  /// A prompt cut to its bounds lays out only its last paragraphs (TextRowLayout::measure).
  [[nodiscard]] RowMeasure measureBottom(const RowPlan& plan, double width, double height) override;
  void stopOn(std::stop_token stop) override;
  void holdMediaPixels(const std::unordered_set<ChatMediaTarget>& targets) override;
  void decodeMediaOffThread(std::function<void(MediaDecodeResult)> deliver) override;
  std::unordered_set<ChatMediaTarget> acceptDecodedMedia(MediaDecodeResult result) override;

  /// "Today" and "Yesterday" by the calendar; an older day as its medium date, such as
  /// "Mar 5, 2026", the day the calendar counts the moment in.
  [[nodiscard]] std::string dividerTitle(int64_t timestampMs) const;

  [[nodiscard]] TextLayoutCache& textCache() noexcept { return *textCache_; }

 private:
  [[nodiscard]] RowMeasure measure(const RowPlan& plan, double width,
                                   std::optional<double> bottomHeight);
  void rememberImageSize(const ChatMediaTarget& target, ChatMedia& media,
                         const std::optional<ChatMediaDisplayAsset>& asset);

  ChatCalendar calendar_;
  Clock clock_;
  // Shared with the other measurers of the render worker, when it gave one.
  std::shared_ptr<TextLayoutCache> textCache_;
  MarkdownRenderCache renderCache_;
  ToolCallArgumentsCache toolArguments_;
  ChatMediaDisplayStore displayStore_;
  std::optional<std::unordered_set<ChatMediaTarget>> heldMediaTargets_;  // none: every target
  // The natural size of each part's image as its last decode gave it, by the hash of the part's
  // resource: a part whose bytes tell no size keeps its box when its decode is dropped.
  struct KnownImageSize {
    std::size_t resource = 0;
    SizeF size;
  };
  std::unordered_map<ChatMediaTarget, KnownImageSize> knownImageSizes_;
  std::stop_token stop_;
};

}  // namespace brivel::chat
