/*
 * Pins the JSON form of agent commands in both directions and the errors given for JSON that is no
 * command. A command is an object with exactly one known case name as a key; members the reader
 * does not know are passed over and are not written back. The expected forms come from a fixture
 * for the valid commands and from literals in the tests for the rest. The tests on literals decode
 * through one helper that takes text, so a row can state its input as plain JSON.
 */
#include "agent/io/agent_command.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;

Json readCommandFixture(const std::string& name) {
  // A file that cannot be opened leaves the text empty, and it is the parser that then gets to
  // judge it.
  std::ifstream file(fixturesDirectory() + "/agent/commands/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return platform::parseJson(text.str());
}

AgentCommand readCommand(const char* text) {
  return platform::decode<AgentCommand>(platform::parseJson(text));
}

Model fixtureModel() {
  // Its headers stay unset, which the equality test below relies on.
  Model model;
  model.id = "gpt-5";
  model.name = "GPT-5";
  model.provider = "openai";
  model.reasoning = true;
  model.input = {"text", "image"};
  model.contextWindow = 400000;
  model.maxTokens = 128000;
  model.cost = {.input = 1.25, .output = 10, .cacheRead = 0.125, .cacheWrite = 0};
  return model;
}

AgentContent jpeg() {
  AgentMedia media;
  media.source = AgentMedia::Source::bytes({0xFF, 0xD8, 0xFF});
  media.mediaType = "image/jpeg";
  return AgentContent::image(media);
}

TEST(AgentCommand, EveryCaseWritesItsStoredForm) {
  const auto stored = readCommandFixture("commands.json");
  const struct {
    const char* name;
    AgentCommand command;
    AgentCommand::Kind kind;
  } cases[] = {
      {"prompt", AgentCommand::prompt({AgentContent::text("What changed in main.cpp?"), jpeg()}),
       AgentCommand::Kind::prompt},
      {"emptyPrompt", AgentCommand::prompt({}), AgentCommand::Kind::prompt},
      {"deliver",
       AgentCommand::deliver(
           {MailboxContent::Kind::job("7"), {AgentContent::text("Task 7 finished.")}}),
       AgentCommand::Kind::deliver},
      {"abort", AgentCommand::abort(), AgentCommand::Kind::abort},
      {"retry", AgentCommand::retry(RetryTarget::turn(TurnID("entry-12"))),
       AgentCommand::Kind::retry},
      {"compact", AgentCommand::compact(CompactRequest::manual("Keep the file names.")),
       AgentCommand::Kind::compact},
      {"setModel", AgentCommand::setModel(fixtureModel()), AgentCommand::Kind::setModel},
      {"setReasoning", AgentCommand::setReasoning(ReasoningLevel::high),
       AgentCommand::Kind::setReasoning},
      {"setTools", AgentCommand::setTools(ToolSelection{{"read", "bash"}}),
       AgentCommand::Kind::setTools},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row's name is its key in the fixture, so the two must be kept in step.
    const auto& json = stored.at(c.name);
    EXPECT_EQ(c.command.kind(), c.kind);
    // Encoding and decoding are each held against the fixture, not only against each other, so a
    // change made alike to both still fails.
    EXPECT_EQ(platform::encode(c.command), json);
    const auto decoded = platform::decode<AgentCommand>(json);
    EXPECT_EQ(decoded, c.command);
    EXPECT_EQ(decoded.kind(), c.kind);
  }
}

TEST(AgentCommand, DropsMembersItDoesNotRead) {
  // Unknown members may stand beside the case name, in its payload or deeper, before or after the
  // known ones. In the third row "_0" is unknown, because a prompt names its payload "content".
  const struct {
    const char* json;
    const char* written;
  } cases[] = {
      {R"({"abort":{"x":1},"note":1})", R"({"abort":{}})"},
      {R"({"note":1,"abort":{}})", R"({"abort":{}})"},
      {R"({"prompt":{"content":[],"_0":[1]}})", R"({"prompt":{"content":[]}})"},
      {R"({"setTools":{"_0":{"activeToolNames":["a"],"x":0},"y":0}})",
       R"({"setTools":{"_0":{"activeToolNames":["a"]}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(platform::dumpJson(platform::encode(readCommand(c.json))), c.written);
  }
}

TEST(AgentCommand, RefusesMalformedCommands) {
  // A path names the place of the failure. A key that is absent is itself part of it, as in
  // "prompt.content", while a wrong number of case names is reported at the object that should
  // hold the one name, which is the empty path at the top and "retry._0" further in. Null counts
  // as a value not found, not as a wrong type.
  const struct {
    const char* json;
    JsonDecodingError::Kind kind;
    const char* path;
    const char* description;  // null when the reader's own wording applies
  } cases[] = {
      {R"({})", JsonDecodingError::Kind::typeMismatch, "",
       "Invalid number of keys found, expected one."},
      {R"({"Abort":{}})", JsonDecodingError::Kind::typeMismatch, "",
       "Invalid number of keys found, expected one."},
      {R"({"abort":{},"compact":{"_0":{"automatic":{}}}})", JsonDecodingError::Kind::typeMismatch,
       "", "Invalid number of keys found, expected one."},
      {R"({"abort":null})", JsonDecodingError::Kind::valueNotFound, "abort", nullptr},
      {R"({"abort":true})", JsonDecodingError::Kind::typeMismatch, "abort", nullptr},
      {R"({"prompt":{"_0":[]}})", JsonDecodingError::Kind::keyNotFound, "prompt.content", nullptr},
      {R"({"setModel":{"content":{}}})", JsonDecodingError::Kind::keyNotFound, "setModel._0",
       nullptr},
      {R"({"setModel":{"_0":{"id":"m"}}})", JsonDecodingError::Kind::keyNotFound,
       "setModel._0.name", nullptr},
      {R"({"retry":{"_0":{}}})", JsonDecodingError::Kind::typeMismatch, "retry._0",
       "Invalid number of keys found, expected one."},
      {R"({"deliver":{"_0":{"kind":{"job":{"id":"1"}}}}})", JsonDecodingError::Kind::keyNotFound,
       "deliver._0.body", nullptr},
      {R"("abort")", JsonDecodingError::Kind::typeMismatch, "", nullptr},
      {R"(null)", JsonDecodingError::Kind::valueNotFound, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      (void)readCommand(c.json);
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.codingPath(), c.path);
      if (c.description != nullptr) {
        EXPECT_EQ(error.description(), c.description);
      }
    }
  }
  // Reasoning levels match their text exactly.
  EXPECT_THROW((void)readCommand(R"({"setReasoning":{"_0":"High"}})"), JsonDecodingError);
  EXPECT_EQ(readCommand(R"({"setReasoning":{"_0":"high"}})"),
            AgentCommand::setReasoning(ReasoningLevel::high));
}

TEST(AgentCommand, EqualityComparesCaseAndPayload) {
  const auto a = AgentContent::text("a");
  const auto b = AgentContent::text("b");
  EXPECT_EQ(AgentCommand::abort(), AgentCommand::abort());
  EXPECT_NE(AgentCommand::abort(), AgentCommand::prompt({}));
  EXPECT_EQ(AgentCommand::prompt({a, b}), AgentCommand::prompt({a, b}));
  // The order of the content is part of the payload.
  EXPECT_NE(AgentCommand::prompt({a, b}), AgentCommand::prompt({b, a}));
  EXPECT_NE(AgentCommand::setReasoning(ReasoningLevel::low),
            AgentCommand::setReasoning(ReasoningLevel::high));
  // An empty header map is not the same as no headers, though neither names a header.
  auto other = fixtureModel();
  other.headers = std::map<std::string, std::string>{};
  EXPECT_NE(AgentCommand::setModel(fixtureModel()), AgentCommand::setModel(other));
  EXPECT_NE(AgentCommand::compact(CompactRequest::manual()),
            AgentCommand::compact(CompactRequest::automatic()));
}

}  // namespace
}  // namespace brivel::agent
