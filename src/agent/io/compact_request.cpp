/*
 * Compares compaction requests and converts them to and from case-keyed JSON, where only the
 * manual case carries a payload.
 */
#include "agent/io/compact_request.hpp"

#include <array>
#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

constexpr std::array<std::string_view, 2> kRequestCases = {"automatic", "manual"};

}  // namespace

bool operator==(const CompactRequest& left, const CompactRequest& right) {
  return left.kind_ == right.kind_ && platform::textEquals(left.instructions_, right.instructions_);
}

void to_json(Json& json, const CompactRequest& request) {
  if (request.kind() == CompactRequest::Kind::automatic) {
    json = platform::encodeCaseKeyed("automatic");
    return;
  }
  // The object is built even without instructions, so such a request still reads back as manual
  // rather than automatic.
  auto payload = Json::object();
  platform::setIfPresent(payload, "instructions", request.instructions());
  json = platform::encodeCaseKeyed("manual", std::move(payload));
}

void from_json(const Json& json, CompactRequest& request) {
  const auto member = platform::decodeCaseKeyed(json, kRequestCases);
  if (member.name == "automatic") {
    request = CompactRequest::automatic();
    return;
  }
  try {
    request =
        CompactRequest::manual(platform::optional<std::string>(member.payload, "instructions"));
  } catch (const platform::JsonDecodingError& error) {
    // Adds the case name to the error, because the inner lookup is given just the `instructions`
    // key; `request` keeps its old value.
    throw error.within(member.name);
  }
}

}  // namespace brivel::agent
