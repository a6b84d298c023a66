/*
 * Writes and reads stored JSON documents in one fixed form, so that the order in which members
 * were added does not change the bytes. Encoding sorts, dumps and then escapes slashes in the
 * finished text; dates are checked more strictly than the ISO 8601 parser alone would do.
 */
#include "agent/session/session_document_coding.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/iso8601.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Recurses through arrays as well as objects, since an object inside an array needs sorting too;
// array elements keep their order.
Json sortedKeys(const Json& value) {
  if (value.is_array()) {
    auto array = Json::array();
    for (const auto& element : value) array.push_back(sortedKeys(element));
    return array;
  }
  if (!value.is_object()) return value;
  std::vector<std::pair<std::string, const Json*>> members;
  members.reserve(value.size());
  for (const auto& [key, member] : value.items()) members.emplace_back(key, &member);
  // Compares bytes, not letters by locale, so "Z" sorts before "a".
  std::sort(members.begin(), members.end(),
            [](const auto& left, const auto& right) { return left.first < right.first; });
  auto object = Json::object();
  for (const auto& [key, member] : members) object[key] = sortedKeys(*member);
  return object;
}

}  // namespace

std::string encodeSessionDocument(const Json& document) {
  const auto compact = platform::dumpJson(sortedKeys(document));
  // Compact JSON has no "/" outside strings, so escaping every one escapes exactly those in
  // strings.
  std::string escaped;
  escaped.reserve(compact.size() + 16);
  for (const char character : compact) {
    if (character == '/') escaped += '\\';
    escaped += character;
  }
  return escaped;
}

Json parseSessionDocument(std::string_view text) { return platform::parseJson(text); }

int64_t requiredDocumentDate(const Json& object, std::string_view key) {
  const auto text = platform::required<std::string>(object, key);
  // Whole seconds only: "2025-03-14T09:15:02" is 19 characters, and a fraction would follow.
  constexpr std::size_t kSecondsEnd = 19;
  // Index 19 is the character right after the seconds: "2025-03-14T09:15:02.5Z" has a dot there
  // and is refused before parsing, while "2025-03-14T09:15:02Z" goes on to the parser.
  const bool hasFraction = text.size() > kSecondsEnd && text[kSecondsEnd] == '.';
  const auto parsed = hasFraction ? std::nullopt : platform::parseIso8601(text);
  if (!parsed) {
    throw platform::JsonDecodingError::dataCorrupted(
              "Expected date string to be ISO8601-formatted.")
        .within(key);
  }
  return *parsed;
}

}  // namespace brivel::agent
