/*
 * Checks compactJSONString against exact texts, one table row per value: an object's keys come out
 * sorted at each depth, arrays keep their order and no whitespace is written. Other rows cover
 * string escapes, number forms and values that have no JSON text.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "agent/messages/json_value.hpp"
#include "chat/model/compact_json_string.hpp"

namespace brivel::chat {
namespace {

using agent::JSONValue;

TEST(CompactJSONString, WritesSortedCompactJSON) {
  const struct {
    std::string name;
    JSONValue value;
    std::string text;
  } cases[] = {
      {"keys sorted at every depth",
       JSONValue::object({{"path", "p"},
                          {"command", JSONValue::object({{"b", 1}, {"a", JSONValue::array({2, 1})}})}}),
       R"({"command":{"a":[2,1],"b":1},"path":"p"})"},
      {"slash and non-ASCII unescaped", JSONValue("a/b é ✓"), R"("a/b é ✓")"},
      {"escapes", JSONValue(std::string("q\"\\\n\t\x01")), R"("q\"\\\n\t\u0001")"},
      {"whole double", JSONValue(2.0), "2"},
      {"shortest double", JSONValue(0.1), "0.1"},
      {"negative int", JSONValue(int64_t{-7}), "-7"},
      {"scalars", JSONValue::array({true, false, nullptr}), "[true,false,null]"},
      {"empty containers", JSONValue::array({JSONValue::Object{}, JSONValue::Array{}}), "[{},[]]"},
      {"not finite", JSONValue::object({{"x", std::numeric_limits<double>::infinity()}}), ""},
      {"not UTF-8", JSONValue(std::string("\xff")), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compactJSONString(c.value), c.text);
  }
}

}  // namespace
}  // namespace brivel::chat
