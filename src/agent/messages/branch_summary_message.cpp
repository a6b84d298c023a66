#include "agent/messages/branch_summary_message.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

using platform::textEquals;

bool operator==(const BranchSummaryMessage& left, const BranchSummaryMessage& right) {
  return textEquals(left.summary, right.summary) &&
         textEquals(left.fromId, right.fromId) &&
         left.timestamp == right.timestamp &&
         textEquals(left.messageId, right.messageId);
}

void to_json(Json& json, const BranchSummaryMessage& message) {
  json = Json::object();
  platform::set(json, "role", std::string("branchSummary"));
  platform::set(json, "summary", message.summary);
  platform::set(json, "fromId", message.fromId);
  platform::set(json, "timestamp", message.timestamp);
}

void from_json(const Json& json, BranchSummaryMessage& message) {
  platform::requireObject(json);
  message.summary = platform::required<std::string>(json, "summary");
  message.fromId = platform::required<std::string>(json, "fromId");
  message.timestamp = platform::required<int64_t>(json, "timestamp");
  // messageId stays the fresh one every new record is made with: drawing a second would only
  // waste it. Decoding always fills a newly made record.
}

}  // namespace brivel::agent
