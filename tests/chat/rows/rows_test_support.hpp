#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/model/chat_content.hpp"
#include "chat/model/chat_message.hpp"
#include "chat/model/chat_timeline.hpp"
#include "chat/rows/chat_row.hpp"
#include "chat/rows/chat_row_change_set.hpp"
#include "chat/rows/chat_row_list.hpp"
#include "chat/rows/row_measurer.hpp"

// A measurer that lays nothing out and builders of timelines, so that the row pipeline's tests
// read as tables of messages, rows and change sets.
namespace brivel::chat::rows_testing {

/// Every plan becomes a spacer of the height `heightOf` gives (by default 30, the bottom tail
/// 14); counts what it measured.
class FakeMeasurer final : public RowMeasurer {
 public:
  using HeightOf = std::function<double(const RowPlan&, double width)>;

  FakeMeasurer() = default;
  explicit FakeMeasurer(HeightOf heightOf) : heightOf_(std::move(heightOf)) {}

  RowMeasure measure(const RowPlan& plan, double width) override {
    ++count;
    const auto height = heightOf_(plan, width);
    return {RowContent::Spacer{height}, height, {}};
  }

  static double defaultHeight(const RowPlan& plan, double) {
    return plan.getIf<RowPlan::BottomTail>() ? ChatRow::bottomTailHeight : 30;
  }

  int count = 0;

 private:
  HeightOf heightOf_ = defaultHeight;
};

inline ChatMessage message(const std::string& id, ChatRole role, std::vector<ChatContent> content,
                           int64_t timestamp = 0, bool isStreaming = false) {
  return ChatMessage::make(MessageID(id), role, std::move(content), timestamp, std::nullopt,
                           isStreaming);
}

inline ChatContent text(const std::string& id, const std::string& body) {
  return ChatContent::text(ChatContentID(id), body);
}

inline ChatContent tool(const std::string& id, const std::string& name) {
  ChatToolActivity activity;
  activity.id = ChatActivityID(id);
  activity.name = name;
  return ChatContent::tool(std::move(activity));
}

inline std::shared_ptr<const ChatTimeline> timeline(std::vector<ChatMessage> messages,
                                                    bool hasEarlier = false) {
  return std::make_shared<const ChatTimeline>(
      ChatTimeline::fromMessages(std::move(messages), hasEarlier, std::nullopt, {}));
}

/// `count` one-part user messages "m0", "m1", … on one day: count + 2 plans with the divider
/// and the tail.
inline std::vector<ChatMessage> messages(int count, const std::string& prefix = "m") {
  std::vector<ChatMessage> result;
  for (int index = 0; index < count; ++index) {
    const auto id = prefix + std::to_string(index);
    result.push_back(message(id, ChatRole::user, {text("c", "text " + id)}));
  }
  return result;
}

inline std::vector<std::string> ids(const ChatRowList& rows) {
  std::vector<std::string> result;
  for (const auto& row : rows) result.emplace_back(row->id.raw());
  return result;
}

}  // namespace brivel::chat::rows_testing
