/*
 * Checks how the values that accompany commands (delivery mode, retry target, compaction request
 * and tool selection) are written to JSON, read back and compared. Accepted values go through a
 * helper that compares them with a fixture member in both directions. Rejected texts go through a
 * second helper that pins the error kind and the coding path, plus the message where one is given.
 * The tests share these helpers and the constants but no mutable state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_set>

#include "agent/io/command_delivery.hpp"
#include "agent/io/compact_request.hpp"
#include "agent/io/retry_target.hpp"
#include "agent/io/tool_selection.hpp"
#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;

Json readArgumentsFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/commands/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return platform::parseJson(text.str());
}

// Encoding and decoding are each compared with the same fixture member. A plain round trip would
// still pass if the writer and the reader were wrong in the same way, for example if both used a
// misspelt key.
template <class T>
void expectStoredForm(const Json& stored, const char* name, const T& value) {
  SCOPED_TRACE(name);
  const auto& json = stored.at(name);
  EXPECT_EQ(platform::encode(value), json);
  EXPECT_EQ(platform::decode<T>(json), value);
}

// Only JsonDecodingError is caught, so another exception type escapes and fails the whole test. A
// decode that succeeds is recorded as a non-fatal failure, which lets the later calls in the same
// test still run. Leaving out the description means the message goes unchecked; kind and path are
// always compared.
template <class T>
void expectDecodeError(const char* text, JsonDecodingError::Kind kind, const char* path,
                       const char* description = nullptr) {
  SCOPED_TRACE(text);
  try {
    (void)platform::decode<T>(platform::parseJson(text));
    ADD_FAILURE() << "decoded";
  } catch (const JsonDecodingError& error) {
    EXPECT_EQ(error.kind(), kind);
    EXPECT_EQ(error.codingPath(), path);
    if (description != nullptr) {
      EXPECT_EQ(error.description(), description);
    }
  }
}

// The same message covers no recognised key and more than one, so the tests expect it for both {}
// and an object naming two cases.
constexpr auto kKeyCount = "Invalid number of keys found, expected one.";
constexpr auto kTypeMismatch = JsonDecodingError::Kind::typeMismatch;
constexpr auto kKeyNotFound = JsonDecodingError::Kind::keyNotFound;
constexpr auto kValueNotFound = JsonDecodingError::Kind::valueNotFound;

TEST(CommandDelivery, EveryModeWritesItsStoredForm) {
  const auto stored = readArgumentsFixture("command_delivery.json");
  expectStoredForm(stored, "interrupt", CommandDelivery::interrupt);
  expectStoredForm(stored, "enqueue", CommandDelivery::enqueue);
  expectStoredForm(stored, "passive", CommandDelivery::passive);
}

TEST(CommandDelivery, ReadsOnlyCaseKeyedObjects) {
  // Unrecognised members do not count towards the one expected key: "note" is skipped and
  // "interrupt" remains as the single case.
  EXPECT_EQ(platform::decode<CommandDelivery>(platform::parseJson(R"({"interrupt":{},"note":1})")),
            CommandDelivery::interrupt);
  // The case body has to be an object, but its members are not interpreted, so {"x":true} is
  // accepted.
  EXPECT_EQ(platform::decode<CommandDelivery>(platform::parseJson(R"({"enqueue":{"x":true}})")),
            CommandDelivery::enqueue);
  expectDecodeError<CommandDelivery>(R"({})", kTypeMismatch, "", kKeyCount);
  expectDecodeError<CommandDelivery>(R"({"interrupt":{},"passive":{}})", kTypeMismatch, "",
                                     kKeyCount);
  // Keys match case-sensitively. "Interrupt" is merely an unknown member, which leaves zero
  // recognised keys.
  expectDecodeError<CommandDelivery>(R"({"Interrupt":{}})", kTypeMismatch, "", kKeyCount);
  expectDecodeError<CommandDelivery>(R"("interrupt")", kTypeMismatch, "");
  // Once the case key is found, the error path moves from the root to that key. Null and a wrongly
  // typed body give different kinds.
  expectDecodeError<CommandDelivery>(R"({"passive":null})", kValueNotFound, "passive");
  expectDecodeError<CommandDelivery>(R"({"passive":"x"})", kTypeMismatch, "passive");
}

TEST(CommandDelivery, HashesByCase) {
  // Enqueue is listed twice, so four insertions must leave three elements. That needs equal values
  // to hash alike and the three cases to compare as different.
  const std::unordered_set<CommandDelivery> modes = {
      CommandDelivery::interrupt, CommandDelivery::enqueue, CommandDelivery::passive,
      CommandDelivery::enqueue};
  EXPECT_EQ(modes.size(), 3U);
}

TEST(CommandArguments, EveryValueWritesItsStoredForm) {
  const auto stored = readArgumentsFixture("command_arguments.json");
  expectStoredForm(stored, "retryLastUserTurn", RetryTarget::lastUserTurn());
  expectStoredForm(stored, "retryTurn",
                   RetryTarget::turn(TurnID("0b6c1f7e-2d1a-4c39-9a57-3f1f5e0c9d21")));
  expectStoredForm(stored, "retryTurnEmpty", RetryTarget::turn(TurnID("")));
  expectStoredForm(stored, "retryEvent", RetryTarget::event(AgentEventID("e-42")));
  expectStoredForm(stored, "compactAutomatic", CompactRequest::automatic());
  expectStoredForm(stored, "compactManual", CompactRequest::manual("Keep the file names."));
  // Empty instructions and no instructions have separate fixture members, since the two must stay
  // distinguishable after storage.
  expectStoredForm(stored, "compactManualEmpty", CompactRequest::manual(""));
  expectStoredForm(stored, "compactManualNone", CompactRequest::manual());
  // The list is stored as given: the order is kept and the second "b" is not merged with the
  // first.
  expectStoredForm(stored, "toolsRepeated", ToolSelection{{"b", "a", "b"}});
  expectStoredForm(stored, "toolsNone", ToolSelection{});
}

TEST(CommandArguments, NullInstructionsReadAsNone) {
  // An explicit null reads the same as a missing key, and writing drops the key. The text
  // therefore changes from {"manual":{"instructions":null}} to {"manual":{}} while the value stays
  // equal.
  const auto request =
      platform::decode<CompactRequest>(platform::parseJson(R"({"manual":{"instructions":null}})"));
  EXPECT_EQ(request, CompactRequest::manual());
  EXPECT_EQ(platform::dumpJson(platform::encode(request)), R"({"manual":{}})");
}

TEST(CommandArguments, RefusesMalformedArguments) {
  expectDecodeError<RetryTarget>(R"({"turn":{}})", kKeyNotFound, "turn._0");
  expectDecodeError<RetryTarget>(R"({"event":{"_0":null}})", kValueNotFound, "event._0");
  expectDecodeError<RetryTarget>(R"({"turn":{"_0":5}})", kTypeMismatch, "turn._0");
  // Both payloads are valid on their own, but two recognised cases make the envelope ambiguous, so
  // the error sits at the root with an empty path.
  expectDecodeError<RetryTarget>(R"({"turn":{"_0":"t"},"event":{"_0":"e"}})", kTypeMismatch, "",
                                 kKeyCount);
  expectDecodeError<RetryTarget>(R"({"LastUserTurn":{}})", kTypeMismatch, "", kKeyCount);
  expectDecodeError<CompactRequest>(R"({"manual":{"instructions":1}})", kTypeMismatch,
                                    "manual.instructions");
  expectDecodeError<CompactRequest>(R"({"automatic":{},"manual":{}})", kTypeMismatch, "",
                                    kKeyCount);
  expectDecodeError<CompactRequest>(R"({"manual":[]})", kTypeMismatch, "manual");
  // A missing list is an error and not an empty selection.
  expectDecodeError<ToolSelection>(R"({})", kKeyNotFound, "activeToolNames");
  expectDecodeError<ToolSelection>(R"({"activeToolNames":null})", kValueNotFound,
                                   "activeToolNames");
  // The path carries the zero-based index of the bad element: "a" at 0 is fine, the number at 1 is
  // reported.
  expectDecodeError<ToolSelection>(R"({"activeToolNames":["a",1]})", kTypeMismatch,
                                   "activeToolNames[1]");
  expectDecodeError<ToolSelection>(R"({"activeToolNames":"a"})", kTypeMismatch, "activeToolNames");
}

TEST(CommandArguments, EqualityKeepsCasesAndAbsenceApart) {
  EXPECT_NE(CompactRequest::manual(), CompactRequest::automatic());
  EXPECT_NE(CompactRequest::manual(""), CompactRequest::manual());
  EXPECT_NE(CompactRequest::manual(""), CompactRequest::automatic());
  // The first string uses the single code point U+00E9, the second a plain e followed by the
  // combining accent U+0301. They must compare equal although their UTF-8 bytes differ, so a
  // bytewise comparison would break this.
  EXPECT_EQ(CompactRequest::manual("r\u00e9sum\u00e9"),
            CompactRequest::manual("re\u0301sume\u0301"));
  // The identifier text is the same, so only the case tells the two values apart.
  EXPECT_NE(RetryTarget::turn(TurnID("x")), RetryTarget::event(AgentEventID("x")));
  EXPECT_EQ(RetryTarget::turn(TurnID("x")), RetryTarget::turn(TurnID("x")));
  EXPECT_NE(RetryTarget::turn(TurnID("")), RetryTarget::lastUserTurn());
  EXPECT_NE((ToolSelection{{"a", "b"}}), (ToolSelection{{"b", "a"}}));
  EXPECT_NE((ToolSelection{{"a"}}), (ToolSelection{{"a", "a"}}));
}

}  // namespace
}  // namespace brivel::agent
