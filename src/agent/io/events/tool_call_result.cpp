/*
 * Builds, inspects and converts a tool result that is either content or a failure. The factories
 * fill a variant, and kind() with the two pointer accessors reads it back. In JSON the case name
 * selects the payload, so writer and reader share the same name constants.
 */
#include "agent/io/events/tool_call_result.hpp"

#include <array>
#include <string_view>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kSuccess = "success";
constexpr std::string_view kFailure = "failure";
// The case names the reader accepts; a new case must be added here as well as to both converters.
constexpr std::array<std::string_view, 2> kToolCallResultCaseNames{kSuccess, kFailure};

}  // namespace

ToolCallResult ToolCallResult::success(std::vector<AgentContent> content) {
  return ToolCallResult(Success{std::move(content)});
}

ToolCallResult ToolCallResult::failure(AgentFailure failure) {
  return ToolCallResult(Failure{std::move(failure)});
}

ToolCallResult::Kind ToolCallResult::kind() const noexcept {
  // A default-constructed result holds the first alternative, Success, and so reports success.
  return std::holds_alternative<Failure>(storage_) ? Kind::failure : Kind::success;
}

const std::vector<AgentContent>* ToolCallResult::contentIf() const noexcept {
  const auto* payload = std::get_if<Success>(&storage_);
  return payload == nullptr ? nullptr : &payload->content;
}

const AgentFailure* ToolCallResult::failureIf() const noexcept {
  const auto* payload = std::get_if<Failure>(&storage_);
  return payload == nullptr ? nullptr : &payload->failure;
}

bool operator==(const ToolCallResult& left, const ToolCallResult& right) {
  return left.storage_ == right.storage_;
}

void to_json(Json& json, const ToolCallResult& result) {
  switch (result.kind()) {
    case ToolCallResult::Kind::success: {
      // The content list sits inside an object under "content", whereas a failure's payload is the
      // AgentFailure itself. The reader relies on this difference.
      auto payload = Json::object();
      platform::set(payload, "content", *result.contentIf());
      json = platform::encodeCaseKeyed(kSuccess, std::move(payload));
      return;
    }
    case ToolCallResult::Kind::failure:
      json = platform::encodePayload(kFailure, *result.failureIf());
      return;
  }
}

void from_json(const Json& json, ToolCallResult& result) {
  const auto member = platform::decodeCaseKeyed(json, kToolCallResultCaseNames);
  // Whatever is not a failure is read as a success below, which holds only while the name list has
  // these two entries.
  if (member.name == kFailure) {
    result = ToolCallResult::failure(platform::requiredPayload<AgentFailure>(member));
    return;
  }
  try {
    result = ToolCallResult::success(
        platform::required<std::vector<AgentContent>>(member.payload, "content"));
  } catch (const platform::JsonDecodingError& error) {
    // This read starts from the bare payload, so the case name is added to the error here; the
    // failure branch hands over the whole member instead.
    throw error.within(member.name);
  }
}

}  // namespace brivel::agent
