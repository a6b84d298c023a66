/*
 * Checks what a tool, its calls, its results and its updates promise the agent loop. EchoTool
 * overrides only the required operations, so the values its tests read from the others are the
 * defaults of the base class. The value types are encoded, compared as exact text and decoded
 * again, which makes member order and omitted members part of the contract. Malformed input must
 * yield a decoding error whose kind, and where checked its path, says what was wrong.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/ai/tool.hpp"
#include "agent/errors/failure_test_support.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/loop/agent_tool_call.hpp"
#include "agent/messages/agent_tool_call_block.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Kind = platform::JsonDecodingError::Kind;

// Provides only what every tool must provide.
class EchoTool final : public AgentTool {
 public:
  [[nodiscard]] std::string name() const override { return "echo"; }
  [[nodiscard]] std::string label() const override { return "Echo"; }
  [[nodiscard]] std::string description() const override { return "Repeats its text."; }
  [[nodiscard]] JSONValue parameters() const override {
    return JSONValue::object({{"type", "object"},
                              {"properties", JSONValue::object({})},
                              {"required", JSONValue::array({})}});
  }
  // Reports one status through onUpdate before returning, so a caller has it by the time it holds
  // the result. The handler is called unchecked and must not be empty. The arguments come back as
  // details, which lets a test compare them with what it passed. The environment and the signal
  // are ignored.
  [[nodiscard]] AgentToolResult execute(
      const std::string& toolCallId, const JSONValue& args, const std::shared_ptr<ExecutionEnv>&,
      const AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>&) const override {
    onUpdate(AgentToolUpdate::status("echoing " + toolCallId));
    return {{ContentBlock::text("echo")}, args, std::nullopt};
  }
};

TEST(AgentTool, OptionalOperationsHaveNeutralDefaults) {
  const EchoTool tool;
  EXPECT_EQ(tool.executionMode(), std::nullopt);
  EXPECT_EQ(tool.promptSnippet(), "");
  EXPECT_TRUE(tool.promptGuidelines().empty());
  // The null member would expose a default that drops nulls while passing arguments through.
  const auto args = JSONValue::object({{"text", "hi"}, {"n", JSONValue(nullptr)}});
  EXPECT_EQ(tool.prepareArguments(args), args);
  EXPECT_EQ(tool.validate(args), args);
  // The schema asks for an object, yet null passes: the default validate returns its input without
  // checking it against parameters().
  EXPECT_EQ(tool.validate(JSONValue()), JSONValue());

  std::vector<std::string> statuses;
  const auto signal = std::make_shared<platform::CancellationSignal>();
  const auto result = tool.execute(
      "c1", args, nullptr,
      [&](AgentToolUpdate update) {
        // getIf gives a null pointer for another kind of update; dereferencing it unchecked relies
        // on EchoTool sending statuses only.
        statuses.push_back(update.getIf<AgentToolUpdate::Status>()->text);
      },
      signal);
  EXPECT_EQ(statuses, std::vector<std::string>{"echoing c1"});
  EXPECT_EQ(result.details, args);
}

TEST(AgentTool, ToolDefinitionCopiesNameDescriptionAndParameters) {
  const EchoTool tool;
  const auto definition = tool.definition();
  EXPECT_EQ(definition.name, "echo");
  EXPECT_EQ(definition.description, "Repeats its text.");
  EXPECT_EQ(definition.parameters, tool.parameters());
  EXPECT_EQ(definition, (Tool{"echo", "Repeats its text.", tool.parameters()}));
  // Differs from the tool's definition only in the case of the name, so equality must compare
  // names exactly.
  EXPECT_NE(definition, (Tool{"Echo", "Repeats its text.", tool.parameters()}));
}

TEST(AgentToolResult, JsonForm) {
  // The terminate member has three states: unset is left out of the JSON, while true and false are
  // both written. Null details are different, as they stay in the text as "details":null.
  const struct {
    AgentToolResult result;
    std::string json;
  } cases[] = {
      {{{}, JSONValue(), std::nullopt}, R"({"content":[],"details":null})"},
      {{{ContentBlock::text("ok")}, JSONValue::object({{"exitCode", 0}}), true},
       R"({"content":[{"type":"text","text":"ok"}],"details":{"exitCode":0},"terminate":true})"},
      {{{}, JSONValue::array({}), false}, R"({"content":[],"details":[],"terminate":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(platform::dumpJson(platform::encode(c.result)), c.json);
    EXPECT_EQ(platform::decode<AgentToolResult>(platform::parseJson(c.json)), c.result);
  }
  EXPECT_EQ(AgentToolResult{}.details, JSONValue());

  // A null terminate reads as unset and the unknown member x is ignored. A terminate of the wrong
  // type is still an error, as the next test shows.
  const auto lenient = platform::decode<AgentToolResult>(
      platform::parseJson(R"({"content":[],"details":null,"terminate":null,"x":1})"));
  EXPECT_EQ(lenient.terminate, std::nullopt);
}

TEST(AgentToolResult, MissingOrMistypedMembersFail) {
  // Null details are a value, but absent details are an error. The path names the member at fault
  // even when it is missing.
  const struct {
    std::string input;
    Kind kind;
    std::string codingPath;
  } cases[] = {
      {R"({"content":[]})", Kind::keyNotFound, "details"},
      {R"({"details":null})", Kind::keyNotFound, "content"},
      {R"({"content":[],"details":null,"terminate":"yes"})", Kind::typeMismatch, "terminate"},
      {R"({"content":{},"details":null})", Kind::typeMismatch, "content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto error = test::decodingError<AgentToolResult>(platform::parseJson(c.input));
    // Stops the test here, as the lines below dereference the error.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), c.kind) << error->what();
    EXPECT_EQ(error->codingPath(), c.codingPath);
  }
}

TEST(AgentToolResult, AbsentTerminateDiffersFromFalse) {
  // Without this distinction the round trip in JsonForm could turn an unset terminate into false
  // unnoticed.
  EXPECT_NE((AgentToolResult{{}, JSONValue(), std::nullopt}),
            (AgentToolResult{{}, JSONValue(), false}));
}

TEST(AgentToolCall, JsonFormAndNullArguments) {
  const AgentToolCall call{"c1", "read", JSONValue::object({{"path", "a.txt"}})};
  EXPECT_EQ(platform::dumpJson(platform::encode(call)),
            R"({"id":"c1","name":"read","arguments":{"path":"a.txt"}})");
  EXPECT_EQ(platform::decode<AgentToolCall>(platform::encode(call)), call);

  // As with the details of a result, null arguments are accepted and kept as null, whereas leaving
  // the member out fails below.
  const auto nullArguments = platform::decode<AgentToolCall>(
      platform::parseJson(R"({"id":"c1","name":"read","arguments":null,"extra":true})"));
  EXPECT_TRUE(nullArguments.arguments.isNull());

  const auto error =
      test::decodingError<AgentToolCall>(platform::parseJson(R"({"id":"c1","name":"read"})"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), Kind::keyNotFound);
  EXPECT_EQ(error->codingPath(), "arguments");
}

TEST(AgentToolCall, MadeFromBlockWithoutItsSignature) {
  // The fourth value has no place in an AgentToolCall; only the id, name and arguments carry over.
  const AgentToolCallBlock block{"c7", "bash", JSONValue::object({{"command", "ls"}}), "sig"};
  EXPECT_EQ(AgentToolCall::from(block),
            (AgentToolCall{"c7", "bash", JSONValue::object({{"command", "ls"}})}));
  EXPECT_NE(AgentToolCall::from(block), (AgentToolCall{"c7", "Bash", block.arguments}));
}

TEST(ToolExecutionMode, TextsAreExact) {
  for (const auto mode : {ToolExecutionMode::sequential, ToolExecutionMode::parallel}) {
    const auto json = platform::encode(mode);
    // The encoded mode is a bare JSON string holding the same text as toString.
    EXPECT_EQ(json, Json(std::string(toString(mode))));
    EXPECT_EQ(platform::decode<ToolExecutionMode>(json), mode);
  }
  // Unknown text gives an empty optional here, while decoding the same text below reports an
  // error.
  EXPECT_EQ(toolExecutionModeFromString("Sequential"), std::nullopt);
  // Wrong case, empty text, a number and null all fail; none falls back to a default mode.
  for (const auto* input : {R"("Sequential")", R"("")", R"(1)", R"(null)"}) {
    SCOPED_TRACE(input);
    EXPECT_TRUE(test::decodingError<ToolExecutionMode>(platform::parseJson(input)));
  }
}

TEST(AgentToolUpdate, CasesCarryTheirPayload) {
  const auto progress = AgentToolUpdate::progress(3, std::nullopt);
  ASSERT_EQ(progress.kind(), AgentToolUpdate::Kind::progress);
  EXPECT_EQ(progress.getIf<AgentToolUpdate::Progress>()->completed, 3);
  EXPECT_EQ(progress.getIf<AgentToolUpdate::Progress>()->total, std::nullopt);
  EXPECT_EQ(AgentToolUpdate::textDelta("a").getIf<AgentToolUpdate::TextDelta>()->text, "a");
  // Both cases carry text, but getIf goes by the case and returns null for a status asked for as a
  // text delta.
  EXPECT_EQ(AgentToolUpdate::status("s").getIf<AgentToolUpdate::TextDelta>(), nullptr);
}

}  // namespace
}  // namespace brivel::agent
