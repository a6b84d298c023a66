/*
 * Fixes the JSON form of the payloads that report a changed model, reasoning level or tool list.
 * Accepted documents are decoded from literal text and compared with a built value, while encoded
 * values are dumped and compared as text, so key order and left-out keys count too. Refused
 * documents sit in tables of text, error kind and coding path, which expectDecodingFailures checks
 * for the named type.
 */
#include <string>

#include <gtest/gtest.h>

#include "agent/io/events/lifecycle_event_samples.hpp"
#include "agent/io/events/model_changed.hpp"
#include "agent/io/events/reasoning_changed.hpp"
#include "agent/io/events/tools_changed.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using namespace event_samples;  // NOLINT(google-build-using-namespace)
using Kind = platform::JsonDecodingError::Kind;

// Expected texts take the model part from the encoder itself, so comparisons built on this test
// the event around the model and say nothing about the model's own fields.
std::string modelJson(const Model& model) { return platform::dumpJson(platform::encode(model)); }

TEST(ModelChanged, AbsentFromIsLeftOut) {
  const ModelChanged withoutFrom{std::nullopt, sampleModel()};
  const auto json = platform::encode(withoutFrom);
  // ASSERT ends the test here on a wrong size, because begin().key() below needs an object with at
  // least one entry.
  ASSERT_EQ(json.size(), 1U);
  EXPECT_EQ(json.begin().key(), "to");
  // A missing "from" and a null one decode to the same value, and the unknown member "x" is passed
  // over.
  for (const auto& text : {R"({"to":)" + modelJson(sampleModel()) + "}",
                           R"({"from":null,"to":)" + modelJson(sampleModel()) + R"(,"x":1})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decodeText<ModelChanged>(text), withoutFrom);
  }
  const ModelChanged full{otherModel(), sampleModel()};
  EXPECT_EQ(platform::dumpJson(platform::encode(full)),
            R"({"from":)" + modelJson(otherModel()) + R"(,"to":)" + modelJson(sampleModel()) + "}");
  EXPECT_EQ(platform::decode<ModelChanged>(platform::encode(full)), full);
  EXPECT_NE(full, withoutFrom);
  EXPECT_NE(full, (ModelChanged{sampleModel(), otherModel()}));
}

TEST(ModelChanged, RefusesAMissingOrIncompleteModel) {
  // Erasing one key from a complete encoding keeps the rest of the document valid, so the error
  // can only concern that key. Its path includes the parent: "to.costReportedByServer".
  auto incomplete = platform::encode(sampleModel());
  incomplete.erase("costReportedByServer");
  expectDecodingFailures<ModelChanged>({
      {R"({"from":)" + modelJson(otherModel()) + "}", Kind::keyNotFound, "to"},
      {R"({"to":null})", Kind::valueNotFound, "to"},
      {R"({"to":)" + platform::dumpJson(incomplete) + "}", Kind::keyNotFound,
       "to.costReportedByServer"},
      {R"({"from":"gpt-5","to":)" + modelJson(sampleModel()) + "}", Kind::typeMismatch, "from"},
  });
}

TEST(ReasoningChanged, ReadsEveryLevelByItsExactText) {
  const struct {
    const char* text;
    ReasoningLevel level;
  } cases[] = {{"off", ReasoningLevel::off},
               {"low", ReasoningLevel::low},
               {"medium", ReasoningLevel::medium},
               {"high", ReasoningLevel::high},
               {"max", ReasoningLevel::max}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto json = std::string(R"({"level":")") + c.text + R"("})";
    EXPECT_EQ(decodeText<ReasoningChanged>(json), ReasoningChanged{c.level});
    EXPECT_EQ(platform::dumpJson(platform::encode(ReasoningChanged{c.level})), json);
  }
  EXPECT_EQ(decodeText<ReasoningChanged>(R"({"note":"x","level":"low"})"),
            ReasoningChanged{ReasoningLevel::low});
  // "Max" is a string but no level's exact text, which gives dataCorrupted; 3 is not a string at
  // all, which gives typeMismatch.
  expectDecodingFailures<ReasoningChanged>({
      {R"({"level":"Max"})", Kind::dataCorrupted, "level"},
      {R"({"level":3})", Kind::typeMismatch, "level"},
      {"{}", Kind::keyNotFound, "level"},
      {R"({"level":null})", Kind::valueNotFound, "level"},
  });
}

TEST(ToolsChanged, KeepsOrderAndRepeats) {
  const struct {
    const char* json;
    std::vector<std::string> names;
  } cases[] = {
      {R"({"activeToolNames":[]})", {}},
      {R"({"activeToolNames":["bash","read","bash"]})", {"bash", "read", "bash"}},
      {R"({"activeToolNames":["","no-such-tool"]})", {"", "no-such-tool"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto decoded = decodeText<ToolsChanged>(c.json);
    EXPECT_EQ(decoded, ToolsChanged{c.names});
    // The input doubles as the expected output, so nothing may be sorted, merged or dropped: both
    // "bash" entries return in their places.
    EXPECT_EQ(platform::dumpJson(platform::encode(decoded)), c.json);
  }
  EXPECT_NE((ToolsChanged{{"bash", "read"}}), (ToolsChanged{{"read", "bash"}}));
  EXPECT_NE((ToolsChanged{{"bash"}}), (ToolsChanged{{"bash", "bash"}}));
  // Element errors carry a zero-based index, so the number in second place is reported at
  // activeToolNames[1].
  expectDecodingFailures<ToolsChanged>({
      {"{}", Kind::keyNotFound, "activeToolNames"},
      {R"({"activeToolNames":null})", Kind::valueNotFound, "activeToolNames"},
      {R"({"activeToolNames":"bash"})", Kind::typeMismatch, "activeToolNames"},
      {R"({"activeToolNames":["bash",1]})", Kind::typeMismatch, "activeToolNames[1]"},
  });
}

}  // namespace
}  // namespace brivel::agent
