/*
 * Builds, compares and codes the piece of content that a delta carries, stored under the name of
 * its case.
 */
#include "agent/io/events/content_delta_value.hpp"

#include <array>
#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// The case names accepted on reading; the name must match the one to_json writes.
constexpr std::array<std::string_view, 1> kContentDeltaValueCaseNames{"text"};

}  // namespace

ContentDeltaValue ContentDeltaValue::text(std::string text) {
  return ContentDeltaValue(std::move(text));
}

bool operator==(const ContentDeltaValue& left, const ContentDeltaValue& right) {
  return platform::textEquals(left.text_, right.text_);
}

void to_json(Json& json, const ContentDeltaValue& value) {
  // textIf returns the address of a member here, never null, so it is dereferenced without a
  // check.
  json = platform::encodePayload("text", *value.textIf());
}

void from_json(const Json& json, ContentDeltaValue& value) {
  // For {"text":{"_0":"Hi"}} the member found is "text" and its payload "Hi" becomes the value.
  const auto member = platform::decodeCaseKeyed(json, kContentDeltaValueCaseNames);
  value = ContentDeltaValue::text(platform::requiredPayload<std::string>(member));
}

}  // namespace brivel::agent
