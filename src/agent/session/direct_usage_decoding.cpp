/*
 * Reads a usage object and the cost object nested in it, both at the caller's cursor. Members may
 * come in any order: they are gathered in optionals, and a value is built only when all are there.
 * A failed read may leave the cursor part way through the object, so a fallback must start again
 * from the text.
 */
#include "agent/session/direct_usage_decoding.hpp"

#include <cstdint>

#include "platform/json_cursor.hpp"

namespace brivel::agent {
namespace {

using platform::JsonCursor;

// The field's type picks the number's form: token counts are read as integers, amounts of cost as
// doubles.
template <class T>
bool readNumberOnce(JsonCursor& cursor, std::optional<T>& field) {
  if (field) return false;
  if constexpr (std::is_same_v<T, int64_t>) {
    field = cursor.readInteger();
  } else {
    field = cursor.readDouble();
  }
  return field.has_value();
}

std::optional<Usage::Cost> readUsageCost(JsonCursor& cursor) {
  std::optional<double> input;
  std::optional<double> output;
  std::optional<double> cacheRead;
  std::optional<double> cacheWrite;
  std::optional<double> total;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "input") return readNumberOnce(cursor, input);
    if (name == "output") return readNumberOnce(cursor, output);
    if (name == "cacheRead") return readNumberOnce(cursor, cacheRead);
    if (name == "cacheWrite") return readNumberOnce(cursor, cacheWrite);
    if (name == "total") return readNumberOnce(cursor, total);
    return false;
  });
  if (!isRead || !input || !output || !cacheRead || !cacheWrite || !total) return std::nullopt;
  // The values are matched to Cost's fields by position. All five are doubles, so a changed order
  // would compile and swap amounts.
  return Usage::Cost{*input, *output, *cacheRead, *cacheWrite, *total};
}

}  // namespace

std::optional<Usage> readUsageDirectly(JsonCursor& cursor) {
  std::optional<int64_t> input;
  std::optional<int64_t> output;
  std::optional<int64_t> cacheRead;
  std::optional<int64_t> cacheWrite;
  std::optional<int64_t> totalTokens;
  std::optional<Usage::Cost> cost;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "input") return readNumberOnce(cursor, input);
    if (name == "output") return readNumberOnce(cursor, output);
    if (name == "cacheRead") return readNumberOnce(cursor, cacheRead);
    if (name == "cacheWrite") return readNumberOnce(cursor, cacheWrite);
    if (name == "totalTokens") return readNumberOnce(cursor, totalTokens);
    // A second "cost" fails this condition and falls to the refusal below.
    if (name == "cost" && !cost) return (cost = readUsageCost(cursor)).has_value();
    return false;
  });
  // Presence is tested, not value, so a count of 0 passes.
  if (!isRead || !input || !output || !cacheRead || !cacheWrite || !totalTokens || !cost) {
    return std::nullopt;
  }
  Usage usage;
  usage.input = *input;
  usage.output = *output;
  usage.cacheRead = *cacheRead;
  usage.cacheWrite = *cacheWrite;
  usage.totalTokens = *totalTokens;
  usage.cost = *cost;
  return usage;
}

}  // namespace brivel::agent
