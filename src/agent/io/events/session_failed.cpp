/*
 * Compares session failures and converts them to and from JSON, with both keys required on
 * reading.
 */
#include "agent/io/events/session_failed.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// The operation is free text and goes through platform::textEquals, while the failure brings its
// own equality; a defaulted operator would compare the operation's bytes.
bool operator==(const SessionFailed& left, const SessionFailed& right) {
  return platform::textEquals(left.operation, right.operation) && left.failure == right.failure;
}

void to_json(Json& json, const SessionFailed& payload) {
  json = Json::object();
  platform::set(json, "operation", payload.operation);
  platform::set(json, "failure", payload.failure);
}

void from_json(const Json& json, SessionFailed& payload) {
  platform::requireObject(json);
  payload.operation = platform::required<std::string>(json, "operation");
  payload.failure = platform::required<AgentFailure>(json, "failure");
}

}  // namespace brivel::agent
