/*
 * Renders JSON values as short text by visiting the type a value holds and recursing into arrays
 * and objects. The result is for reading only: strings and keys are quoted but not escaped, so it
 * may not parse as JSON.
 */
#include "agent/compaction/json_value_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <variant>

namespace brivel::agent {

std::string shortestNumberText(double value) {
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room.
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), result.ptr);
  // std::to_chars writes 2.0 as 2, which would look like an integer, so .0 is added. 100000.0
  // comes out as 1e+05 and stays as it is. Infinity and NaN contain neither mark and need the
  // separate test to be left alone.
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string jsonValueToString(const JSONValue& value) {
  return std::visit(
      [](const auto& payload) -> std::string {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, bool>) {
          return payload ? "true" : "false";
        } else if constexpr (std::is_same_v<Payload, int64_t>) {
          return std::to_string(payload);
        } else if constexpr (std::is_same_v<Payload, double>) {
          return shortestNumberText(payload);
        } else if constexpr (std::is_same_v<Payload, std::string>) {
          return "\"" + payload + "\"";
        } else if constexpr (std::is_same_v<Payload, JSONValue::Array>) {
          std::string text = "[";
          for (std::size_t index = 0; index < payload.size(); ++index) {
            if (index > 0) text += ',';
            text += jsonValueToString(payload[index]);
          }
          return text + "]";
        } else if constexpr (std::is_same_v<Payload, JSONValue::Object>) {
          // std::map already holds the members in ascending key order.
          std::string text = "{";
          // An object with a = 1 and b = [true, 2.0] becomes {"a":1,"b":[true,2.0]}; an empty one
          // becomes {}.
          bool isFirst = true;
          for (const auto& member : payload) {
            if (!isFirst) text += ',';
            isFirst = false;
            text += "\"" + member.first + "\":" + jsonValueToString(member.second);
          }
          return text + "}";
        } else {
          return "null";
        }
      },
      value.storage());
}

}  // namespace brivel::agent
