/*
 * Tests the identifier types that wrap raw text and share one behaviour while staying distinct to
 * the compiler. Static assertions rule out mixing kinds, and the runtime tests cover coding as a
 * bare JSON string, refusal of other values, and equality and hashing by canonical text. Different
 * identifier types take turns in the tests.
 */
#include "agent/io/identifier.hpp"

#include <gtest/gtest.h>

#include <concepts>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "agent/io/agent_event_id.hpp"
#include "agent/io/agent_session_id.hpp"
#include "agent/io/compact_id.hpp"
#include "agent/io/content_block_id.hpp"
#include "agent/io/llm_call_id.hpp"
#include "agent/io/tool_call_id.hpp"
#include "agent/io/turn_id.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;

// Identifiers of different kinds must not compare or convert into one another.
static_assert(!std::is_convertible_v<TurnID, LLMCallID>);
// Turning a string into an identifier must be spelled out, so a plain text cannot slip into a
// parameter that expects a turn.
static_assert(!std::is_convertible_v<std::string, TurnID>);
static_assert(!std::equality_comparable_with<TurnID, LLMCallID>);

TEST(Identifier, CodesAsTheBareRawText) {
  // Empty text, outer spaces and separators must come back unchanged: nothing is trimmed or
  // validated.
  for (const char* raw : {"abc", "", " A ", "compact:E3B0C442", "x.block.3"}) {
    SCOPED_TRACE(raw);
    const AgentEventID id(raw);
    const auto json = platform::encode(id);
    EXPECT_EQ(json, Json(raw));
    const auto back = platform::decode<AgentEventID>(json);
    EXPECT_EQ(back.rawValue, raw);
    EXPECT_EQ(back, id);
  }
  EXPECT_NE(TurnID(" A "), TurnID("a"));
}

TEST(Identifier, RefusesEveryValueButAString) {
  const struct {
    const char* json;
    JsonDecodingError::Kind kind;
  } cases[] = {
      {"123", JsonDecodingError::Kind::typeMismatch},
      {"true", JsonDecodingError::Kind::typeMismatch},
      {"null", JsonDecodingError::Kind::valueNotFound},
      {R"(["abc"])", JsonDecodingError::Kind::typeMismatch},
      {R"({"rawValue":"abc"})", JsonDecodingError::Kind::typeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      (void)platform::decode<ToolCallID>(platform::parseJson(c.json));
      // Reached only when decoding did not throw. ADD_FAILURE records the failure without
      // throwing, so the handler below does not run for it.
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
    }
  }
  // Inside a record a null identifier is a missing value, a missing one a missing key.
  const auto object = platform::parseJson(R"({"turnId":null})");
  EXPECT_THROW((void)platform::required<TurnID>(object, "turnId"), JsonDecodingError);
  EXPECT_THROW((void)platform::required<TurnID>(object, "other"), JsonDecodingError);
}

TEST(Identifier, EqualsAndHashesByCanonicalText) {
  const TurnID decomposed("e\u0301");
  const TurnID composed("\u00e9");
  EXPECT_EQ(decomposed, composed);
  // Equal keys must hash alike, or the unordered set below could keep both spellings and report a
  // size of 2.
  EXPECT_EQ(std::hash<TurnID>{}(decomposed), std::hash<TurnID>{}(composed));
  const std::unordered_set<TurnID> turns = {decomposed, composed};
  EXPECT_EQ(turns.size(), 1U);

  const std::unordered_set<ToolCallID> calls = {ToolCallID("c1"), ToolCallID("c1"),
                                                ToolCallID("c2")};
  EXPECT_EQ(calls.size(), 2U);
  EXPECT_EQ(std::unordered_set<CompactID>{CompactID("compact:1")}.count(CompactID("compact:1")),
            1U);
  EXPECT_EQ(AgentSessionID("s"), AgentSessionID("s"));
  EXPECT_NE(ContentBlockID("c.block.0"), ContentBlockID("c.block.1"));
}

TEST(Identifier, CopiesAreIndependent) {
  LLMCallID original("m1");
  // Changing the copy's text must leave the original alone, so the two may not share storage.
  auto copy = original;
  copy.rawValue = "m1.llm";
  EXPECT_EQ(original.rawValue, "m1");
  EXPECT_NE(original, copy);
}

}  // namespace
}  // namespace brivel::agent
