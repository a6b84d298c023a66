/*
 * Converts between JSONValue and the library's Json, and compares values. Both directions recurse
 * through arrays and objects; the depth is checked only on reading, in decodeValue.
 */
#include "agent/messages/json_value.hpp"

#include <fmt/format.h>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

bool operator==(const JSONValue& left, const JSONValue& right) {
  const auto* leftText = left.getIf<std::string>();
  const auto* rightText = right.getIf<std::string>();
  // Two strings are taken out first because the variant's own comparison would match them byte for
  // byte. Strings nested in arrays or objects come back through this operator, element by element;
  // object keys still match byte for byte.
  if (leftText != nullptr && rightText != nullptr) {
    return platform::textEquals(*leftText, *rightText);
  }
  return left.storage() == right.storage();
}

void to_json(Json& json, const JSONValue& value) {
  std::visit(
      [&json](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, JSONValue::Null>) {
          json = nullptr;
        } else if constexpr (std::is_same_v<T, JSONValue::Array>) {
          json = Json::array();
          for (const auto& element : payload) {
            Json encoded;
            to_json(encoded, element);
            json.push_back(std::move(encoded));
          }
        } else if constexpr (std::is_same_v<T, JSONValue::Object>) {
          json = Json::object();
          // json[key] creates the member and the recursion fills it in place.
          for (const auto& [key, element] : payload) to_json(json[key], element);
        } else {
          json = platform::encode(payload);
        }
      },
      value.storage());
}

namespace {

// `depth` counts the arrays and objects around `json`, so the recursion has a bound.
JSONValue decodeValue(const Json& json, std::size_t depth) {
  switch (json.type()) {
    case Json::value_t::null:
      return JSONValue();
    case Json::value_t::boolean:
      return JSONValue(json.get<bool>());
    case Json::value_t::number_integer:
      return JSONValue(json.get<int64_t>());
    case Json::value_t::number_unsigned: {
      const auto number = json.get<uint64_t>();
      // Parsed non-negative integers, even 5, arrive as unsigned. 9223372036854775807 still fits
      // and stays an integer; 9223372036854775808 becomes a double.
      if (number <= static_cast<uint64_t>(INT64_MAX)) {
        return JSONValue(static_cast<int64_t>(number));
      }
      // Precision can be lost here: 18446744073709551615 is rounded to 18446744073709551616.
      return JSONValue(json.get<double>());
    }
    case Json::value_t::number_float:
      return JSONValue(json.get<double>());
    case Json::value_t::string:
      return JSONValue(json.get<std::string>());
    case Json::value_t::array:
    case Json::value_t::object:
      // The outermost container has depth 0, so 256 nested containers pass and the 257th, at depth
      // 256, fails. Scalars are not limited.
      if (depth >= JSONValue::kMaxDepth) {
        throw platform::JsonDecodingError::dataCorrupted(
            fmt::format("The value nests deeper than {} levels.", JSONValue::kMaxDepth));
      }
      break;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      throw platform::JsonDecodingError::dataCorrupted("Unrecognised JSON value");
  }
  if (json.is_array()) {
    JSONValue::Array elements;
    elements.reserve(json.size());
    for (std::size_t index = 0; index < json.size(); ++index) {
      try {
        elements.push_back(decodeValue(json[index], depth + 1));
      } catch (const platform::JsonDecodingError& error) {
        // Each level adds its own index or key as the error travels outwards, so a failure in the
        // first element under "a" collects "[0]" and then "a".
        throw error.within("[" + std::to_string(index) + "]");
      }
    }
    return JSONValue(std::move(elements));
  }
  JSONValue::Object members;
  for (const auto& [key, member] : json.items()) {
    JSONValue decoded;
    try {
      decoded = decodeValue(member, depth + 1);
    } catch (const platform::JsonDecodingError& error) {
      throw error.within(key);
    }
    members.emplace(key, std::move(decoded));
  }
  return JSONValue(std::move(members));
}

}  // namespace

// The assignment happens only after the whole tree is decoded, so an error leaves `value`
// unchanged.
void from_json(const Json& json, JSONValue& value) { value = decodeValue(json, 0); }

}  // namespace brivel::agent
