#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "chat/model/chat_timeline_reducer.hpp"
#include "chat/rows/chat_frame.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/rows/rows_test_support.hpp"

// An engine over the fake measurer whose frames are collected, and a one-line description of a
// frame, so that the engine's tests read as tables of events and frames.
namespace brivel::chat::rows_testing {

/// Collects the frames an engine hands to its sink, on any thread.
class FrameLog {
 public:
  void add(ChatFrame frame) {
    std::scoped_lock lock(mutex_);
    frames_.push_back(std::move(frame));
  }
  /// The frames collected since the last call.
  std::vector<ChatFrame> take() {
    std::scoped_lock lock(mutex_);
    return std::exchange(frames_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<ChatFrame> frames_;
};

/// Tool cards are 90 high when expanded and 30 when collapsed; every other row 30, the tail 14.
inline double cardHeights(const RowPlan& plan, double width) {
  if (const auto* card = plan.getIf<RowPlan::ToolCard>()) return card->isExpanded ? 90 : 30;
  return FakeMeasurer::defaultHeight(plan, width);
}

struct EngineFixture {
  explicit EngineFixture(double viewportHeight = 0) {
    if (viewportHeight != 0) engine->setViewportHeight(viewportHeight);
  }
  /// Every operation queued so far has run.
  std::vector<ChatFrame> frames() {
    engine->flush().get();
    return log->take();
  }

  std::shared_ptr<FrameLog> log = std::make_shared<FrameLog>();
  int64_t now = 1000;
  std::unique_ptr<ChatRenderEngine> engine = std::make_unique<ChatRenderEngine>(
      1000, 4, [log = log](ChatFrame frame) { log->add(std::move(frame)); },
      std::make_unique<FakeMeasurer>(cardHeights), ChatTimelineReducer([this] { return now++; }),
      ChatCalendar::fixedOffset({}));
};

/// "full", "none" or "+[inserted] -[removed]", then " u[updated]" with "^" on a row whose height
/// changed; the updates of one frame joined by " | ".
inline std::string describe(const ChatFrame& frame) {
  const auto list = [](const std::vector<int>& values) {
    std::string text;
    for (const auto value : values) text += (text.empty() ? "" : ",") + std::to_string(value);
    return "[" + text + "]";
  };
  std::string result;
  for (const auto& update : frame.updates) {
    if (!result.empty()) result += " | ";
    if (!update.table) {
      result += "none";
    } else if (std::holds_alternative<ChatTableUpdate::Full>(update.table->value)) {
      result += "full";
    } else {
      const auto& change = std::get<ChatTableUpdate::Incremental>(update.table->value);
      result += "+" + list(change.inserted) + " -" + list(change.removed);
    }
    if (update.rows.empty()) continue;
    std::string rows;
    for (const auto& row : update.rows) {
      rows += (rows.empty() ? "" : ",") + std::to_string(row.semanticIndex) +
              (row.heightChanged ? "^" : "");
    }
    result += " u[" + rows + "]";
  }
  return result;
}

/// Applies a frame as the list view does: table change, then row replacements.
inline void apply(const ChatFrame& frame, std::vector<ChatRowSnapshotPtr>& rows) {
  for (const auto& update : frame.updates) {
    if (update.table) rows = update.table->rows().toVector();
    for (const auto& row : update.rows) {
      rows.at(static_cast<std::size_t>(row.semanticIndex)) = row.newSnapshot;
    }
  }
}

inline std::string joinedIDs(const std::vector<ChatRowSnapshotPtr>& rows) {
  std::string result;
  for (const auto& row : rows) result += (result.empty() ? "" : " ") + std::string(row->id.raw());
  return result;
}

}  // namespace brivel::chat::rows_testing
