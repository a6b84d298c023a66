#include "agent/messages/compaction_summary_message.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

using platform::textEquals;

bool operator==(const CompactionSummaryMessage& left, const CompactionSummaryMessage& right) {
  return textEquals(left.summary, right.summary) &&
         left.tokensBefore == right.tokensBefore && left.timestamp == right.timestamp &&
         textEquals(left.messageId, right.messageId);
}

void to_json(Json& json, const CompactionSummaryMessage& message) {
  json = Json::object();
  platform::set(json, "role", std::string("compactionSummary"));
  platform::set(json, "summary", message.summary);
  platform::set(json, "tokensBefore", message.tokensBefore);
  platform::set(json, "timestamp", message.timestamp);
}

void from_json(const Json& json, CompactionSummaryMessage& message) {
  platform::requireObject(json);
  message.summary = platform::required<std::string>(json, "summary");
  message.tokensBefore = platform::required<int64_t>(json, "tokensBefore");
  message.timestamp = platform::required<int64_t>(json, "timestamp");
  // messageId stays the fresh one every new record is made with: drawing a second would only
  // waste it. Decoding always fills a newly made record.
}

}  // namespace brivel::agent
