/*
 * Writes a JSON value as text with no whitespace between tokens, by a recursive walk that appends
 * to one shared string. The first value that JSON cannot express ends the walk at every level, and
 * the caller gets an empty string, not a partial one. The recursion goes as deep as the value
 * nests.
 */
#include "chat/model/compact_json_string.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "agent/messages/json_value.hpp"
#include "platform/json_string_writer.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::chat {
namespace {

// False when the value holds something JSON cannot say.
bool write(const agent::JSONValue& value, std::string& out) {
  if (value.isNull()) {
    out += "null";
    return true;
  }
  if (const auto* flag = value.getIf<bool>()) {
    out += *flag ? "true" : "false";
    return true;
  }
  if (const auto* integer = value.getIf<int64_t>()) {
    out += std::to_string(*integer);
    return true;
  }
  if (const auto* number = value.getIf<double>()) {
    // JSON has no literal for NaN or infinity, which to_chars would spell as "nan" and "inf".
    if (!std::isfinite(*number)) return false;
    std::array<char, 32> buffer{};
    // The shortest form that reads back as the same double: 0.1 gives "0.1" and 2.0 gives "2",
    // without a fraction. It takes at most 24 characters, so the buffer cannot overflow.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *number);
    out.append(buffer.data(), written.ptr);
    return true;
  }
  if (const auto* text = value.getIf<std::string>()) {
    if (!platform::isValidUtf8(*text)) return false;
    platform::appendJsonString(out, *text, platform::JsonSolidus::plain);
    return true;
  }
  if (const auto* array = value.getIf<agent::JSONValue::Array>()) {
    out += '[';
    for (std::size_t index = 0; index < array->size(); ++index) {
      if (index > 0) out += ',';
      if (!write((*array)[index], out)) return false;
    }
    out += ']';
    return true;
  }
  // Objects keep their members in a std::map, which is already in ascending key order.
  const auto& object = *value.getIf<agent::JSONValue::Object>();
  out += '{';
  bool first = true;
  for (const auto& [key, member] : object) {
    if (!first) out += ',';
    first = false;
    if (!platform::isValidUtf8(key)) return false;
    platform::appendJsonString(out, key, platform::JsonSolidus::plain);
    out += ':';
    if (!write(member, out)) return false;
  }
  out += '}';
  return true;
}

}  // namespace

std::string compactJSONString(const agent::JSONValue& value) {
  std::string out;
  // After a failure out may hold an unclosed prefix, such as "[1," for an array of 1 and NaN, so
  // it is dropped.
  if (!write(value, out)) return {};
  return out;
}

}  // namespace brivel::chat
