#include "agent/messages/json_value_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/json_cursor.hpp"

namespace brivel::agent {
namespace {

using platform::JsonCursor;

// Far deeper than the arguments of any tool; what nests deeper goes the general way, which
// has the limits and their errors.
constexpr std::size_t kDirectDepthLimit = 32;

std::optional<JSONValue> readValue(JsonCursor& cursor, std::size_t depth);

std::optional<JSONValue> readNumber(JsonCursor& cursor) {
  // An integer that fits is one, as the general reader keeps it; any other number is a double.
  const auto start = cursor;
  if (const auto integer = cursor.readInteger()) return JSONValue(*integer);
  cursor = start;
  if (const auto real = cursor.readDouble()) return JSONValue(*real);
  return std::nullopt;
}

std::optional<JSONValue> readArray(JsonCursor& cursor, std::size_t depth) {
  JSONValue::Array elements;
  if (cursor.take(']')) return JSONValue(std::move(elements));
  do {
    auto element = readValue(cursor, depth + 1);
    if (!element) return std::nullopt;
    elements.push_back(std::move(*element));
  } while (cursor.take(','));
  if (!cursor.take(']')) return std::nullopt;
  return JSONValue(std::move(elements));
}

std::optional<JSONValue> readObject(JsonCursor& cursor, std::size_t depth) {
  JSONValue::Object members;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    auto member = readValue(cursor, depth + 1);
    // A repeated name keeps its last value in the general reader.
    return member && members.emplace(std::string(name), std::move(*member)).second;
  });
  if (!isRead) return std::nullopt;
  return JSONValue(std::move(members));
}

std::optional<JSONValue> readValue(JsonCursor& cursor, std::size_t depth) {
  if (depth > kDirectDepthLimit) return std::nullopt;
  if (cursor.readNull()) return JSONValue();
  if (const auto boolean = cursor.readBool()) return JSONValue(*boolean);
  if (cursor.take('[')) return readArray(cursor, depth);
  {
    // readObject takes the brace itself.
    auto probe = cursor;
    if (probe.take('{')) return readObject(cursor, depth);
  }
  {
    auto probe = cursor;
    if (probe.take('"')) {
      auto text = cursor.readString();
      if (!text) return std::nullopt;
      return JSONValue(std::move(*text));
    }
  }
  return readNumber(cursor);
}

}  // namespace

std::optional<JSONValue> readJSONValueDirectly(std::string_view text) {
  JsonCursor cursor(text);
  auto value = readValue(cursor, 0);
  if (!value || !cursor.isAtEnd()) return std::nullopt;
  return value;
}

}  // namespace brivel::agent
