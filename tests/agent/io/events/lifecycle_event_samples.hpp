#pragma once

// Values and helpers shared by the lifecycle event tests. The sample values match the lines
// of tests/fixtures/agent/events/lifecycle/agent_events.jsonl.

#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/ai/model.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/messages/usage.hpp"
#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent {

// Failed expectations show an event as its JSON rather than as raw bytes.
inline void PrintTo(const AgentEvent& event, std::ostream* out) {
  try {
    *out << platform::dumpJson(platform::encode(event));
  } catch (const platform::JsonEncodingError& error) {
    *out << "<unencodable " << toString(event.which()) << ": " << error.what() << ">";
  }
}

}  // namespace brivel::agent

namespace brivel::agent::event_samples {

inline constexpr const char* kTurnId = "4C1F0B2E-9A7D-4E55-8B21-6D3A0F9C7E10";
inline constexpr const char* kLlmCallId = "a3f1c2d4-5e6f-4a7b-8c9d-0e1f2a3b4c5d";

/// The model with every optional field present.
inline Model sampleModel() {
  Model model;
  model.id = "gpt-5";
  model.name = "GPT-5";
  model.api = "openai-responses";
  model.provider = "openai";
  model.baseUrl = "https://api.openai.com/v1";
  model.reasoning = true;
  model.input = {"text", "image"};
  model.contextWindow = 400000;
  model.maxTokens = 128000;
  model.cost = {1.25, 10.5, 0.125, 0.5};
  model.headers = std::map<std::string, std::string>{{"X-Route", "blue"}};
  model.promptCaching = "auto";
  model.costReportedByServer = false;
  return model;
}

/// A second model, without headers or prompt caching.
inline Model otherModel() {
  Model model;
  model.id = "claude-x";
  model.name = "Claude X";
  model.api = "anthropic-messages";
  model.provider = "anthropic";
  model.baseUrl = "https://api.anthropic.com";
  model.reasoning = false;
  model.input = {"text"};
  model.contextWindow = 200000;
  model.maxTokens = 8192;
  model.cost = {3.5, 15.5, 0.25, 3.75};
  model.costReportedByServer = true;
  return model;
}

inline Usage sampleUsage() {
  Usage usage;
  usage.input = 1200;
  usage.output = 340;
  usage.cacheRead = 800;
  usage.cacheWrite = 0;
  usage.totalTokens = 2340;
  usage.cost = {0.0015, 0.0034, 0.0001, 0.0, 0.005};
  return usage;
}

/// The non-empty lines of a fixture file, parsed.
inline std::vector<Json> readJsonLines(const std::string& relativePath) {
  std::ifstream file(fixturesDirectory() + "/" + relativePath);
  EXPECT_TRUE(file.is_open()) << relativePath;
  std::vector<Json> lines;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty()) lines.push_back(platform::parseJson(line));
  }
  return lines;
}

template <class T>
T decodeText(const std::string& text) {
  return platform::decode<T>(platform::parseJson(text));
}

/// The decoding error of reading `text` as T; fails the test when reading succeeds.
template <class T>
platform::JsonDecodingError decodingErrorOf(const std::string& text) {
  try {
    (void)decodeText<T>(text);
  } catch (const platform::JsonDecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "expected a JsonDecodingError for " << text;
  return platform::JsonDecodingError::dataCorrupted("none");
}

/// One malformed document and the error it must give. A null path or description is not
/// checked; an empty path is the document's root.
struct DecodingFailureCase {
  std::string json;
  platform::JsonDecodingError::Kind kind;
  const char* codingPath = nullptr;
  const char* description = nullptr;
};

template <class T>
void expectDecodingFailures(const std::vector<DecodingFailureCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto error = decodingErrorOf<T>(c.json);
    EXPECT_EQ(error.kind(), c.kind) << error.what();
    if (c.codingPath != nullptr) {
      EXPECT_EQ(error.codingPath(), c.codingPath);
    }
    if (c.description != nullptr) {
      EXPECT_EQ(error.description(), c.description);
    }
  }
}

/// Decodes `text` as T, re-encodes it, and returns the written document.
template <class T>
Json reencode(const std::string& text) {
  return platform::encode(decodeText<T>(text));
}

inline constexpr const char* kKeyCountText = "Invalid number of keys found, expected one.";

}  // namespace brivel::agent::event_samples
