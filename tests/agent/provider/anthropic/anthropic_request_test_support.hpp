#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/messages/llm_message.hpp"
#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent::test {

// Conversation messages as the engine hands them to a request builder.
inline LLMMessage user(std::vector<ContentBlock> content) {
  return LLMMessage::user(UserMessage{.content = std::move(content)});
}

inline LLMMessage userLLMText(std::string text) {
  return user({ContentBlock::text(std::move(text))});
}

inline LLMMessage assistant(std::vector<AssistantContentBlock> content) {
  AssistantMessage message;
  message.content = std::move(content);
  message.api = "anthropic-messages";
  return LLMMessage::assistant(std::move(message));
}

inline AssistantContentBlock call(std::string id, std::string command) {
  return AssistantContentBlock::toolCall(AgentToolCallBlock{
      std::move(id), "bash", JSONValue::object({{"command", std::move(command)}}), std::nullopt});
}

inline LLMMessage toolResult(std::string callId, std::vector<ContentBlock> content,
                             bool isError = false) {
  ToolResultMessage message;
  message.toolCallId = std::move(callId);
  message.toolName = "bash";
  message.content = std::move(content);
  message.isError = isError;
  return LLMMessage::toolResult(std::move(message));
}

/// A request-side wire form from tests/fixtures/agent/anthropic/.
inline Json loadAnthropicRequestFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/anthropic/" + name);
  if (!file) throw std::runtime_error("missing fixture " + name);
  std::stringstream buffer;
  buffer << file.rdbuf();
  return platform::parseJson(buffer.str());
}

/// Compares two documents by value: the service reads keys by name, so member order is not
/// part of the wire form, while every key and value is.
inline void expectSameJson(const Json& actual, const Json& expected) {
  EXPECT_EQ(nlohmann::json::parse(actual.dump()), nlohmann::json::parse(expected.dump()))
      << "actual:   " << actual.dump() << "\nexpected: " << expected.dump();
}

/// The error that reading `json` as T throws; a test failure when it reads.
template <class T>
std::optional<platform::JsonDecodingError> anthropicDecodingError(const Json& json) {
  try {
    (void)platform::decode<T>(json);
  } catch (const platform::JsonDecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "read without error: " << json.dump();
  return std::nullopt;
}

}  // namespace brivel::agent::test
